# The Debian package: `cpack -G DEB` in the build folder (scripts/package does it). The
# dependencies on shared libraries are found by dpkg-shlibdeps from the binaries themselves;
# what the binaries only load at run time (the QML modules the views import, Qt's platform
# plug-ins) is listed here by hand.
set(CPACK_PACKAGE_NAME kestrune)
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_CONTACT "Velmora <player@velmora.radio>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Orvane Radio desktop player")
set(CPACK_PACKAGE_DESCRIPTION "The desktop player of Orvane Radio: the stations, the song on air with its cover, charts, last played songs and news.")
# The program's version (top CMakeLists.txt) with the package's own revision after the "-".
set(CPACK_PACKAGE_VERSION ${KESTRUNE_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program's own shared libraries, beside it in the package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS lib)
# The audio library opens FFmpeg and SDL2 itself (dlopen), so dpkg-shlibdeps does not see
# them: their packages are named after the major versions this build was made with.
find_package(PkgConfig REQUIRED)
set(_runtime_libs)
foreach(_lib IN ITEMS libavformat libavcodec libavutil libswresample)
  pkg_check_modules(_pc_${_lib} QUIET ${_lib})
  if(_pc_${_lib}_VERSION MATCHES "^([0-9]+)\\.")
    list(APPEND _runtime_libs "${_lib}${CMAKE_MATCH_1}")
  endif()
endforeach()
list(APPEND _runtime_libs libsdl2-2.0-0)
list(JOIN _runtime_libs ", " _runtime_libs)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "${_runtime_libs}, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-templates, qml6-module-qtquick-window, qml6-module-qtqml, qml6-module-qtqml-models, qml6-module-qtqml-workerscript, qml6-module-qtwebengine, qt6-qpa-plugins, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, fonts-roboto-unhinted")

# Installing and packaging take what scripts/build built; they do not build the tests and
# benchmarks first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON CACHE BOOL "install and cpack do not build all first" FORCE)

include(CPack)
