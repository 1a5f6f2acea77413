# The radio panel: billboard carousel, heading and blog headlines: its controller and reader (C++) and its view, added to the Kestrune.App module.
set_source_files_properties(qml/RadioPanel.qml PROPERTIES QT_RESOURCE_ALIAS RadioPanel.qml)
qt_target_qml_sources(app_core QML_FILES qml/RadioPanel.qml)
