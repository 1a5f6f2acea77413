# The news panel: its controller and reader (C++) and its view, added to the Kestrune.App module.
set_source_files_properties(qml/NewsPanel.qml PROPERTIES QT_RESOURCE_ALIAS NewsPanel.qml)
qt_target_qml_sources(app_core QML_FILES qml/NewsPanel.qml)
