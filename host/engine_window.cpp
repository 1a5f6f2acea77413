#include "engine_window.h"

#include <cstdio>

#include <QCoreApplication>
#include <QEvent>

#include "engine/messenger.h"
#include "startup_trace.h"
#include "plugins/qt/registration.h"
#include "plugins/qt/registration_desktop.h"
#include "plugins/api/desktop_notifications.h"
#include "plugins/api/media_controls.h"
#include "plugins/api/sleep_monitor.h"
#include "plugins/api/connectivity.h"
#include "plugins/api/screen.h"
#include "plugins/api/tray_icon.h"
#include "plugins/api/url_launcher.h"
#include "plugins/api/web_view.h"
#include "plugins/api/window_manager.h"

namespace host {

EngineWindow::EngineWindow(engine::EngineProject project, PlayerHooks player)
    : m_project(std::move(project))
    , m_player(std::move(player))
{
    m_playerThread.setObjectName(QStringLiteral("kestrune.player"));
}

EngineWindow::~EngineWindow()
{
    // Also when the event loop ended while the window was still open (a signal, a failed
    // start of the UI module): the engine goes before the audio library on every path.
    OnDestroy();
}

void EngineWindow::RegisterPlatformPlugins(engine::Engine *engine)
{
    auto registrar = [engine](const char *name) { return engine ? engine->registrarForPlugin(QString::fromLatin1(name)) : nullptr; };
    plugins::registerConnectivityPlugin(registrar(plugins::Connectivity::kRegistrationName));
    plugins::registerScreenPlugin(registrar(plugins::Screen::kRegistrationName));
    plugins::registerTrayIconPlugin(registrar(plugins::TrayIcon::kRegistrationName));
    plugins::registerUrlLauncherPlugin(registrar(plugins::UrlLauncher::kRegistrationName));
    plugins::registerWebViewPlugin(registrar(plugins::WebView::kRegistrationName));
    plugins::registerWindowManagerPlugin(registrar(plugins::WindowManager::kRegistrationName));
    // The desktop's media controls, notifications and sleep/wake come after the six.
    plugins::registerMediaControlsPlugin(registrar(plugins::MediaControls::kRegistrationName));
    plugins::registerDesktopNotificationsPlugin(registrar(plugins::DesktopNotifications::kRegistrationName));
    plugins::registerSleepMonitorPlugin(registrar(plugins::SleepMonitor::kRegistrationName));
}

bool EngineWindow::OnCreate()
{
    if (!TopLevelWindow::OnCreate())
        return false;
    StartupTrace::mark("native window created");

    // The result is not looked at: a missing sound device shows when a stream is started.
    m_player.audioStart();
    m_audioStarted = true;
    StartupTrace::mark("audio started");

    const QRect area = ClientArea();
    m_engine.reset();
    QString error;
    m_engine = engine::Engine::create(m_project, area.width(), area.height(), &error);
    if (!m_engine || !m_engine->view()) {
        std::fprintf(stderr, "kestrune: cannot start the UI: %s\n", qPrintable(error));
        return false;
    }
    StartupTrace::mark("UI engine created");
    QObject::connect(m_engine.get(), &engine::Engine::runFailed, m_engine.get(), [](const QString &reason) {
        std::fprintf(stderr, "kestrune: cannot start the UI: %s\n", qPrintable(reason));
        QCoreApplication::exit(1);
    });

    // Leaving the application from QML closes the window the orderly way. The engine is the
    // sender and goes away in the handler, so the handler runs in the window's context.
    QObject::connect(m_engine.get(), &engine::Engine::quitRequested, window(), [this](int exitCode) {
        Destroy();
        QCoreApplication::exit(exitCode);
    }, Qt::QueuedConnection);

    RegisterPlatformPlugins(m_engine.get());
    StartupTrace::mark("plug-ins registered");
    SetContentItem(m_engine->view());

    m_playerContext = std::make_unique<QObject>();
    m_playerContext->setObjectName(QStringLiteral("kestrune.playerContext"));
    m_playerContext->moveToThread(&m_playerThread);
    m_playerThread.start();
    m_player.initChannels(m_engine->platformMessenger(), m_engine->uiMessenger(), m_playerContext.get());
    m_connectionWatch = std::make_unique<ConnectionWatch>(m_engine->plugin<plugins::Connectivity>(),
                                                          m_engine->platformMessenger(), m_engine->uiMessenger());

    m_engine->setNextFrameCallback([this] { Show(); });
    // Once more, so a frame follows the callback even if the engine had drawn one already.
    m_engine->forceRedraw();
    return true;
}

void EngineWindow::stopPlayerThread()
{
    if (m_playerThread.isRunning()) {
        m_playerThread.quit();
        m_playerThread.wait();
    }
    m_playerContext.reset();
}

void EngineWindow::OnDestroy()
{
    m_connectionWatch.reset();
    // In this order: no channel message, reply or notification is delivered any more; a
    // stream creation still connecting gives up; the player thread ends, so nothing running
    // there can reach the engine's objects; then the engine goes, and the audio library last.
    if (m_engine) {
        m_engine->platformMessenger()->shutdown();
        m_engine->uiMessenger()->shutdown();
    }
    if (m_audioStarted && m_player.audioCancel)
        m_player.audioCancel();
    stopPlayerThread();
    if (m_engine)
        std::exchange(m_engine, nullptr).reset();
    if (m_audioStarted) {
        m_audioStarted = false;
        m_player.audioStop();
    }
    TopLevelWindow::OnDestroy();
}

bool EngineWindow::HandleMessage(QEvent *event)
{
    if (m_engine && m_engine->handleTopLevelWindowEvent(event))
        return true;
    if (m_engine && (event->type() == QEvent::ApplicationFontChange || event->type() == QEvent::FontChange))
        m_engine->reloadSystemFonts();
    return TopLevelWindow::HandleMessage(event);
}

} // namespace host
