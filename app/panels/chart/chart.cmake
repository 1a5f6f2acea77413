# The charts panel: its controller and reader (C++) and its view, added to the Kestrune.App module.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
# The module's type registration includes the headers by their bare names.
target_include_directories(app_core PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_sources(app_core PRIVATE
  panels/chart/chart.h panels/chart/chart.cpp
  panels/chart/chart_reader.h panels/chart/chart_reader.cpp)
target_link_libraries(app_core PRIVATE PkgConfig::GUMBO)
set(_qml_files)
foreach(_qml IN ITEMS ChartsPanel)
  set_source_files_properties(panels/chart/${_qml}.qml PROPERTIES QT_RESOURCE_ALIAS ${_qml}.qml)
  list(APPEND _qml_files panels/chart/${_qml}.qml)
endforeach()
qt_target_qml_sources(app_core QML_FILES ${_qml_files})
