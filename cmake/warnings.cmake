# Project-wide compiler flags: warnings on everywhere, -Werror in CI, optional sanitizers.
add_compile_options(-Wall -Wextra -Wpedantic -Wno-unused-parameter)
if(KESTRUNE_WERROR)
  add_compile_options(-Werror)
endif()

if(KESTRUNE_SANITIZE)
  # Without the vptr check: it reports the standard library's shared-pointer control blocks
  # made inside one shared library (libengine) as objects of the wrong type, since their type
  # information exists once per shared object; every other UBSan check stays on.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined -fno-sanitize=vptr)
endif()

if(KESTRUNE_TSAN)
  # Qt, SDL, FFmpeg and libcurl are not instrumented: what they synchronise inside themselves
  # is unseen, so scripts/tsan-suppressions.txt names those libraries (never our code).
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Adds a GoogleTest executable registered with CTest under one label (unit, integration, e2e).
#   kestrune_add_test(NAME name LABEL label SOURCES ... LIBS ... [ENV VAR=value ...] [TIMEOUT s]
#                     [LOCKS resource ...])
# LOCKS names shared resources: tests holding the same one never run at the same time (the
# session's radio service, whose answers a test may reshape through its control interface).
function(kestrune_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS;ENV;LOCKS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT})
  if(T_LOCKS)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
  endif()
  if(T_ENV)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
endfunction()
