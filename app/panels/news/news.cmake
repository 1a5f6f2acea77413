# The news panel: its controller (C++) and its view, added to the Kestrune.App module.
# NewsPage.qml imports Qt WebEngine. It is loaded by address from NewsPanel.qml once the page
# is to be shown, and must never be used as a type: a type reference would load the web
# engine with the main screen.
set_source_files_properties(panels/news/NewsPanel.qml PROPERTIES QT_RESOURCE_ALIAS NewsPanel.qml)
set_source_files_properties(panels/news/NewsPage.qml PROPERTIES QT_RESOURCE_ALIAS NewsPage.qml)
target_sources(app_core PRIVATE panels/news/news.h panels/news/news.cpp)
qt_target_qml_sources(app_core QML_FILES panels/news/NewsPanel.qml panels/news/NewsPage.qml)
# The generated type registrations include the panel's header by its bare name.
target_include_directories(app_core PRIVATE ${CMAKE_CURRENT_LIST_DIR})
