# LLVM's linker where the machine has it: the test executables link against most of Qt, and
# the default linker spends several times as long on each of them (a full build links about
# 130 executables and libraries). The result is the same program.
option(KESTRUNE_LLD "Link with ld.lld when it is installed" ON)
if(KESTRUNE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" KESTRUNE_HAVE_LLD)
  if(KESTRUNE_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
