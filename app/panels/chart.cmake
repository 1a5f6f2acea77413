# The charts panel: its controller and reader (C++) and its view, added to the Kestrune.App module.
set_source_files_properties(qml/ChartsPanel.qml PROPERTIES QT_RESOURCE_ALIAS ChartsPanel.qml)
qt_target_qml_sources(app_core QML_FILES qml/ChartsPanel.qml)
