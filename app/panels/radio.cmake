# The radio panel: billboard carousel, heading and blog headlines: its controller and reader (C++) and its view, added to the Kestrune.App module.
target_sources(app_core PRIVATE
  panels/radio_billboard.h panels/radio_billboard.cpp
  panels/radio_state.h panels/radio_state.cpp
  panels/blog_headline.h panels/blog_headline.cpp)
set(_radio_qml)
foreach(_qml IN ITEMS RadioPanel RadioBillboard RadioHeading HeadlineCard)
  set_source_files_properties(qml/${_qml}.qml PROPERTIES QT_RESOURCE_ALIAS ${_qml}.qml)
  list(APPEND _radio_qml qml/${_qml}.qml)
endforeach()
qt_target_qml_sources(app_core QML_FILES ${_radio_qml})
# The generated type registrations include the panel's header by its bare name.
target_include_directories(app_core PRIVATE ${CMAKE_CURRENT_LIST_DIR})
