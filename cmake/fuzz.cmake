# The libFuzzer build (-DFUZZ=ON, clang): every library of the tree is compiled with coverage
# and the sanitizers, so the fuzzers see the branches of the readers themselves and not only
# of their own small entry files; the targets add libFuzzer's main when they link.
# Undefined behaviour stops the run (it would otherwise print and go on, and the input would
# never be kept as a crash).
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "FUZZ=ON needs clang (CC=clang-14 CXX=clang++-14)")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)

# Adds a libFuzzer executable. Its seeds live in SEEDS (a folder in the source tree), which
# scripts/fuzz passes to it after the generated corpus.
#   kestrune_add_fuzzer(NAME name SOURCES ... LIBS ... SEEDS dir)
function(kestrune_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;SEEDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_include_directories(${F_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY KESTRUNE_FUZZERS "${F_NAME}=${F_SEEDS}")
endfunction()

# Writes the list of targets and their seed folders for scripts/fuzz, one "name=dir" a line.
function(kestrune_write_fuzzer_list)
  get_property(_fuzzers GLOBAL PROPERTY KESTRUNE_FUZZERS)
  list(JOIN _fuzzers "\n" _lines)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzzers.txt "${_lines}\n")
endfunction()
