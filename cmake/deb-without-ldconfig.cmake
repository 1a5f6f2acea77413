# Run by CPack after it built the Debian package (CPACK_POST_BUILD_SCRIPTS). CPack gives a
# package maintainer scripts that run ldconfig whenever a shared library lies in a folder just
# under /usr/lib, private folders included. The program's libraries are private
# (/usr/lib/kestrune, outside the linker's search path, found through RUNPATHs), so there is
# nothing for ldconfig to do, and Debian's libc-bin trigger runs it anyway where it is needed.
# Scripts that hold exactly CPack's ldconfig call are taken out; anything else stays.
foreach(_deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT _deb MATCHES "\\.deb$")
    continue()
  endif()
  set(_dir "${_deb}.unpacked")
  file(REMOVE_RECURSE "${_dir}")
  execute_process(COMMAND dpkg-deb -R "${_deb}" "${_dir}" COMMAND_ERROR_IS_FATAL ANY)
  set(_changed FALSE)
  foreach(_script IN ITEMS postinst postrm)
    set(_path "${_dir}/DEBIAN/${_script}")
    if(EXISTS "${_path}")
      file(READ "${_path}" _text)
      if(_text MATCHES "^#!/bin/sh\n\nset -e\n\nif \\[ \"\\$1\" = \"(configure|remove)\" \\]; then\n\tldconfig\nfi\n$")
        file(REMOVE "${_path}")
        set(_changed TRUE)
      endif()
    endif()
  endforeach()
  if(_changed)
    execute_process(COMMAND dpkg-deb --root-owner-group -b "${_dir}" "${_deb}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE "${_dir}")
endforeach()
