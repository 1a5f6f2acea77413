#pragma once

// The UI engine: one QML engine, the view that shows the UI module, the messenger, the
// registry of platform plug-ins, and the next-frame callback.
//
// Contract with the UI module (`app`)
// ------------------------------------
// * Location. The host builds an EngineProject from the data folder it finds relative to the
//   executable's own folder (QCoreApplication::applicationDirPath()), trying in order
//   (host::DataDirCandidates in host/entry.h):
//     1. `data` beside the executable: the build tree (build/bin/kestrune, build/bin/data) and
//        a Windows install (kestrune.exe with data\ beside it);
//     2. `../lib/kestrune`: an install by the file-system hierarchy, from `cmake --install` into
//        any prefix or the Debian package (/usr/bin/kestrune, /usr/lib/kestrune).
//   The first that holds the module's qmldir wins; when none does, the first that exists is
//   named in the error.
//   The QML import path is <data folder>/qml; the UI module is the QML module `Kestrune.App`
//   built as a plug-in library (qt_add_qml_module with PLUGIN_TARGET equal to the backing
//   target), so it lives in <data folder>/qml/Kestrune/App/ with its qmldir, its .so and its
//   .qmltypes. The module must contain a type `Main` whose root is an Item (not a Window):
//   the engine instantiates it inside the host's window, sized to the window's content area.
//   In CMake:
//     qt_add_library(app MODULE)
//     qt_add_qml_module(app URI Kestrune.App VERSION 1.0 PLUGIN_TARGET app
//         OUTPUT_DIRECTORY ${KESTRUNE_DATA_DIR}/qml/Kestrune/App QML_FILES Main.qml ...)
//   and installed into ${KESTRUNE_INSTALL_DATADIR}/qml/Kestrune/App, its INSTALL_RPATH
//   reaching ${KESTRUNE_INSTALL_LIBDIR} from there through $ORIGIN. The shared libraries
//   `engine` and `kestrune_plugin_api` are private to the program: build/lib in the build tree,
//   lib/kestrune installed; every binary finds them through its RUNPATH relative to itself
//   ($ORIGIN/../lib/kestrune for bin/kestrune). QML files and assets are compiled into the
//   module's resources; a file that must be read from disk at run time goes under
//   ${KESTRUNE_DATA_DIR} and is installed by its area under ${KESTRUNE_INSTALL_DATADIR}, where
//   the plug-ins resolve relative asset paths (PluginRegistrar::assetDir()).
//   A QML file of the module sees the module's C++ types (QML_ELEMENT) only after
//   `import Kestrune.App`: with the module loaded as a plug-in, the implicit import of the
//   file's own folder does not bring them in.
// * Start. `Main` is instantiated on the event loop turn after the host has registered the
//   platform plug-ins and installed the player channel, so `Component.onCompleted` of Main
//   (or of a C++ object it creates) may use both right away. The window is still hidden then;
//   the host shows it after the first frame, and app code may size, title, show and hide it
//   through the window-manager plug-in at any time.
// * Arguments. The arguments after the program name, in order, are
//   Engine::instance()->entryArguments() in C++ and `Engine.entryArguments` in QML after
//   `import Kestrune.Engine`.
// * Channels. A channel has two ends: calls sent from the UI end reach the handler installed
//   at the host end and the other way round, so the UI's handler of "velmora.radio/player"
//   (notifications) and the player engine's handler of the same name (requests) live side
//   by side. App code uses engine::EngineChannel::forUi(name, context) (engine_channel.h)
//   for "velmora.radio/player" and "velmora.radio/receiver": invokeMethod sends to the host,
//   setMethodCallHandler answers the host. The two messengers behind the ends are
//   uiMessenger() (UI handlers) and platformMessenger() (host handlers).
// * Plug-ins. Engine::instance()->plugin<T>() returns the registered plug-in of interface T
//   (plugins/api/*.h, each with its registration name), or null when none was registered.
//   Each interface also has a static T::get() that does the same. Hold them in QPointer:
//   they are deleted when the engine shuts down, after the UI module's objects.
// * Network. The engine sets no network access manager factory and no URL interceptor of its
//   own: the module's plug-in may install both on the engine that imports it
//   (QQmlEngineExtensionPlugin::initializeEngine), which happens while the entry is compiled,
//   before any item of the module loads anything.
// * Linking. The module links the shared library `engine` and `kestrune_plugin_api` only.
// * Style. The host picks no Quick Controls style; the module brings its own
//   qtquickcontrols2.conf at the resource root (qt_add_resources with PREFIX "/"), which is
//   read when Main first imports QtQuick.Controls.
// * Shut-down. Closing the window (its close button, or WindowManager::close()) or Qt.quit()
//   in QML shuts the engine down: channels stop delivering, the root item and QML engine are deleted, then the
//   plug-ins. Nothing runs after that.
//
// Thread rules: an Engine is created, used and destroyed on the main thread only.

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>

#include "engine_project.h"
#include "plugin_registrar.h"

class QEvent;
class QQmlComponent;
class QQmlEngine;

namespace engine {

class Messenger;

class Engine : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList entryArguments READ entryArguments CONSTANT)
public:
    // Creates the engine and its view at the given size and loads the UI module. Returns
    // null with a one-line reason in error when the module is missing or does not load; the
    // reason names what is missing and where it was looked for.
    static std::unique_ptr<Engine> create(const EngineProject &project, int width, int height, QString *error);

    // The one live engine of the process, or null.
    static Engine *instance();

    ~Engine() override;

    const EngineProject &project() const { return m_project; }
    QStringList entryArguments() const { return m_project.entryArguments; }
    // Handlers of the host side (player engine, plug-ins) are installed here; the UI sends
    // its calls through it.
    Messenger *platformMessenger() const { return m_platformMessenger.get(); }
    // Handlers of the UI module are installed here; the host sends its calls through it.
    Messenger *uiMessenger() const { return m_uiMessenger.get(); }
    QQmlEngine *qmlEngine() const { return m_qmlEngine.get(); }

    // The view: a focus scope item that holds the UI module's root item and keeps it at its
    // own size. The host places it into its window.
    QQuickItem *view() const { return m_view; }
    // The root object of the UI module once it runs; null before.
    QObject *rootObject() const { return m_root; }

    // The registrar a plug-in registers with; one per registration name, owned by the engine.
    PluginRegistrar *registrarForPlugin(const QString &name);
    QObject *plugin(const QString &name) const;
    template <typename T>
    T *plugin() const { return qobject_cast<T *>(plugin(QString::fromLatin1(T::kRegistrationName))); }

    // Calls callback once after the next frame of the view has been drawn, then forgets it.
    // A frame of a window that is not exposed (still hidden) is drawn off screen.
    void setNextFrameCallback(std::function<void()> callback);
    // Asks for one more frame, also when nothing changed. For a hidden window the off-screen
    // frame waits until the events queued before have run; if one of them shows the window,
    // the render loop draws that frame on screen instead.
    void forceRedraw();

    // Offers an event of the top-level window to the plug-ins' filters, in registration order.
    // Returns true when one of them consumed it.
    bool handleTopLevelWindowEvent(QEvent *event);

    // The system fonts changed: re-render with the new ones.
    void reloadSystemFonts();

signals:
    void frameDrawn();
    // The UI module's entry object is created (its Component.onCompleted handlers have run).
    void moduleStarted();
    // The UI module could not be started; the host ends the program.
    void runFailed(const QString &reason);
    // The UI module asked to leave the application (Qt.quit(): code 0, Qt.exit(code)).
    // Emitted on the next event-loop turn, never inside the QML call.
    void quitRequested(int exitCode);

private:
    friend class PluginRegistrar;

    explicit Engine(const EngineProject &project);
    bool load(int width, int height, QString *error);
    void run();
    void watchWindow();
    void onFrameDrawn();
    void drawOffscreenFrame();
    bool event(QEvent *event) override;

    EngineProject m_project;
    std::unique_ptr<Messenger> m_platformMessenger;
    std::unique_ptr<Messenger> m_uiMessenger;
    std::unique_ptr<QQmlEngine> m_qmlEngine;
    QQmlComponent *m_component = nullptr; // owned by m_qmlEngine
    QPointer<QQuickItem> m_view;          // owned by this engine; placed into the window by the host
    QPointer<QObject> m_root;
    QPointer<QQuickWindow> m_window;      // the window m_view is in, watched for frames
    QMetaObject::Connection m_frameConnection;
    std::function<void()> m_nextFrame;
    bool m_offscreenFrameQueued = false;

    std::map<QString, std::unique_ptr<PluginRegistrar>> m_registrars;
    std::vector<std::pair<QString, QObject *>> m_plugins; // registration order; owned
    std::vector<PluginRegistrar::WindowEventFilter> m_windowEventFilters;
};

} // namespace engine
