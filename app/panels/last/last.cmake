# The last-played panel: its controller and reader (C++) and its view, added to the Kestrune.App module.
# The module's type registration includes the headers by their bare names.
target_include_directories(app_core PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_sources(app_core PRIVATE
  panels/last/last.h panels/last/last.cpp
  panels/last/last_reader.h panels/last/last_reader.cpp)
set(_qml_files)
foreach(_qml IN ITEMS LastPlayedPanel)
  set_source_files_properties(panels/last/${_qml}.qml PROPERTIES QT_RESOURCE_ALIAS ${_qml}.qml)
  list(APPEND _qml_files panels/last/${_qml}.qml)
endforeach()
qt_target_qml_sources(app_core QML_FILES ${_qml_files})
