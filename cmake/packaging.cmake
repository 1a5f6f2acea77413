# The Debian package: `cpack -G DEB` in the build folder (scripts/package does it, then checks
# the result with lintian). The layout is the installed one (top CMakeLists.txt): the program
# in /usr/bin, its private libraries and UI module in /usr/lib/kestrune, found through RUNPATHs
# relative to each binary, so the package needs no ldconfig trigger. The dependencies on shared
# libraries are found by dpkg-shlibdeps from the binaries themselves; what the binaries only
# load at run time (the QML modules the views import, Qt's platform plug-ins, the libraries the
# audio library opens, the symbol font) is listed here by hand. desktop/CMakeLists.txt installs
# the copyright file, the changelog and the manual page.
set(CPACK_PACKAGE_NAME kestrune)
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_CONTACT "Velmora <player@velmora.radio>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://velmora.radio/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Orvane Radio desktop player")
# The extended description, below the summary: lines of at most 80 characters, dpkg shows
# them as written.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The desktop player of Orvane Radio: pick a station from the list and listen,
see the song on air with its cover, the charts, the songs played last and the
news. The desktop's media keys and player controls (MPRIS) work with it, it can
announce each new song and reconnect a stream that dropped, and it lives in the
notification area when its window is hidden.")
# The program's version (top CMakeLists.txt) with the package's own revision after the "-".
set(CPACK_PACKAGE_VERSION ${KESTRUNE_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KESTRUNE_DEB_REVISION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Stripped; the debugging symbols are left out of the package.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program's private libraries, for dpkg-shlibdeps (it runs in the package's root).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "usr/${KESTRUNE_INSTALL_LIBDIR}")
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
# TagLib (the recordings' tags) is linked; dpkg-shlibdeps finds it too, named here so the
# dependency does not hang on that.
list(APPEND _runtime_libs libtag1v5)
list(JOIN _runtime_libs ", " _runtime_libs)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "${_runtime_libs}, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-templates, qml6-module-qtquick-window, qml6-module-qtqml, qml6-module-qtqml-models, qml6-module-qtqml-workerscript, qml6-module-qtwebengine, qt6-qpa-plugins, ca-certificates, fonts-material-design-icons-iconfont")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, fonts-roboto-unhinted")

# No ldconfig calls for the private libraries (see the script).
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/deb-without-ldconfig.cmake)

# Installing and packaging take what scripts/build built; they do not build the tests and
# benchmarks first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON CACHE BOOL "install and cpack do not build all first" FORCE)

include(CPack)
