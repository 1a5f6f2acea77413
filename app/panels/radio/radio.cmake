# The radio panel: billboard carousel, heading and blog headlines: its controller and reader (C++) and its view, added to the Kestrune.App module.
target_sources(app_core PRIVATE
  panels/radio/radio_billboard.h panels/radio/radio_billboard.cpp
  panels/radio/radio_state.h panels/radio/radio_state.cpp
  panels/radio/blog_headline.h panels/radio/blog_headline.cpp)
set(_radio_qml)
foreach(_qml IN ITEMS RadioPanel RadioBillboard RadioHeading HeadlineCard)
  set_source_files_properties(panels/radio/${_qml}.qml PROPERTIES QT_RESOURCE_ALIAS ${_qml}.qml)
  list(APPEND _radio_qml panels/radio/${_qml}.qml)
endforeach()
qt_target_qml_sources(app_core QML_FILES ${_radio_qml})
# The generated type registrations include the panel's header by its bare name.
target_include_directories(app_core PRIVATE ${CMAKE_CURRENT_LIST_DIR})
