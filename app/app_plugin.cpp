// The plug-in that the QML engine loads for `import Kestrune.App`: it registers the module's
// types (kept in the static library app_core) and gives the importing engine the module's
// network gate for pictures, before anything of the module runs.

#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>

#include "app/common/picture_gate.h"

extern void qml_register_types_Kestrune_App();
Q_GHS_KEEP_REFERENCE(qml_register_types_Kestrune_App)

class Kestrune_AppPlugin : public QQmlEngineExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlEngineExtensionInterface_iid)

public:
    explicit Kestrune_AppPlugin(QObject *parent = nullptr)
        : QQmlEngineExtensionPlugin(parent)
    {
        // Keeps the registration (and with it the whole module) linked into the plug-in.
        volatile auto registration = &qml_register_types_Kestrune_App;
        Q_UNUSED(registration)
    }

    void initializeEngine(QQmlEngine *engine, const char *uri) override
    {
        Q_UNUSED(uri)
        app::PictureGate::standard().install(engine);
    }
};

#include "app_plugin.moc"
