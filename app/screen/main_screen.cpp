#include "app/screen/main_screen.h"

#include <utility>

#include <QCoreApplication>
#include <QTimer>

#include "engine/engine.h"
#include "engine/player_channel.h"
#include "plugins/api/connectivity.h"
#include "plugins/api/tray_icon.h"
#include "app/common/app_log.h"
#include "app/common/system_tray.h"

namespace app {

namespace {

constexpr const char *kAppTitle = "Orvane Radio";
constexpr const char *kTrayIconPath = ":/Kestrune/App/assets/orv_icon.ico";

} // namespace

MainScreen::Links MainScreen::Links::fromEngine()
{
    Links links;
    if (auto *engine = engine::Engine::instance()) {
        links.requests = engine->platformMessenger();
        links.calls = engine->uiMessenger();
    }
    links.tray = plugins::TrayIcon::get();
    links.connectivity = plugins::Connectivity::get();
    links.windowManager = plugins::WindowManager::get();
    links.leaveApplication = [] {
        // Queued, so the caller finishes first; the host then tears down in its own order.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    };
    return links;
}

MainScreen::MainScreen(QObject *parent)
    : MainScreen(Links::fromEngine(), parent)
{
}

MainScreen::MainScreen(Links links, QObject *parent)
    : QObject(parent)
    , m_links(std::move(links))
    , m_catalogue(new StationCatalogue(this))
    , m_playback(new PlaybackController(m_catalogue, m_links.requests, m_links.calls, this))
    , m_account(new VipAccount(this))
{
    // The catalogue's configuration brings the default picture of the album art.
    connect(m_catalogue, &StationCatalogue::configLoaded, m_playback,
            [this] { m_playback->nowPlaying()->setDefaultAlbumArt(m_catalogue->configHolder()->defaultAlbum()); });
    // Login and logout switch the station that plays between its streams.
    connect(m_account, &VipAccount::isVipChanged, m_playback, [this] { m_playback->setVip(m_account->isVip()); });
    connect(m_account, &VipAccount::reselectRequested, m_playback, &PlaybackController::reselectCurrentStation);
    // What the controllers ask of the view.
    connect(m_catalogue, &StationCatalogue::drawerOpenRequested, this, &MainScreen::drawerOpenRequested);
    connect(m_playback, &PlaybackController::drawerCloseRequested, this, &MainScreen::drawerCloseRequested);
    connect(m_playback, &PlaybackController::toastRequested, this, &MainScreen::toastRequested);
    connect(m_account, &VipAccount::toastRequested, this, &MainScreen::toastRequested);
    connect(m_account, &VipAccount::alertRequested, this, &MainScreen::alertRequested);
    connect(m_account, &VipAccount::loginDialogRequested, this, &MainScreen::loginDialogRequested);
}

MainScreen::~MainScreen()
{
    if (m_started && m_links.windowManager)
        m_links.windowManager->removeListener(this);
}

void MainScreen::startUp()
{
    if (m_started)
        return;
    m_started = true;
    if (m_links.windowManager)
        m_links.windowManager->addListener(this);
    initSystemTray();
    checkInternetConnection();
    m_playback->loadNetworkPreference();
    m_catalogue->fetchConfig();
    m_account->loadUser();
    // The receiver channel first, then the player channel: a notification can only follow a
    // playStart from this screen, so both are in place before the engine could call.
    engine::MethodChannel(m_links.calls, player_channel::kReceiver, this)
        .setMethodCallHandler([this](const engine::MethodCall &call, const engine::MethodChannel::Result &result) {
            method(call, result);
        });
    m_playback->start();
}

// ---------------------------------------------------------------- window and tray

void MainScreen::initSystemTray()
{
    plugins::TrayIcon *tray = m_links.tray;
    if (!tray) {
        qCWarning(lcApp) << "initSystemTray: no notification-area plug-in";
        return;
    }
    if (auto status = tray->initAppWindow(); !status) {
        qCWarning(lcApp) << "initSystemTray:" << status.error();
        return;
    }
    setSystemTrayIcon(tray);
    const QString title = QString::fromLatin1(kAppTitle);
    if (auto status = tray->create(title, QString::fromLatin1(kTrayIconPath), title); !status) {
        qCWarning(lcApp) << "initSystemTray:" << status.error();
        return;
    }
    m_trayIconCreated = true;
    QObject::connect(tray, &plugins::TrayIcon::iconEvent, this, [tray](const QString &eventName) {
        // A plain line, as every icon event is written to the diagnostic output.
        std::printf("eventName: %s\n", qPrintable(eventName));
        std::fflush(stdout);
        if (eventName == QLatin1String("click"))
            tray->showAppWindow();
        else if (eventName == QLatin1String("right-click"))
            tray->popUpContextMenu();
    });
}

void MainScreen::onWindowEvent(plugins::WindowEvent event)
{
    if (event == plugins::WindowEvent::Minimize)
        onWindowMinimize();
}

void MainScreen::onWindowMinimize()
{
    // Hidden, the window comes back only through the icon: without one showing (no
    // notification area, as on a stock GNOME desktop, or no icon made) it stays minimised.
    if (!m_trayIconCreated || !m_links.tray || !m_links.tray->isAvailable())
        return;
    if (m_links.windowManager)
        m_links.windowManager->hide();
}

void MainScreen::confirmExit()
{
    emit confirmExitRequested();
}

void MainScreen::exitConfirmed()
{
    if (m_links.leaveApplication)
        m_links.leaveApplication();
    // Closing the window shuts the engine down and deletes this screen, so it must not happen
    // inside the view's button handler that called us.
    QPointer<plugins::WindowManager> windowManager = m_links.windowManager;
    QTimer::singleShot(0, windowManager, [windowManager] {
        if (windowManager)
            windowManager->close(); // an error reply changes nothing
    });
}

void MainScreen::alert(const QString &title, const QString &text)
{
    emit alertRequested(title, text);
}

void MainScreen::toast(const QString &text)
{
    emit toastRequested(text, true);
}

void MainScreen::showAppVersion()
{
    alert(QStringLiteral("App Version"), QStringLiteral("Tamso 3.0"));
}

void MainScreen::returnToRadioPanel()
{
    setPanelIndex(0);
    m_playback->followEngineOnRadioPanel();
}

void MainScreen::selectPanel(int index)
{
    if (index < 0 || index > 3)
        return;
    setPanelIndex(index);
}

void MainScreen::method(const engine::MethodCall &call, const engine::MethodChannel::Result &result)
{
    if (call.method == player_channel::receiver::kCloseMe) {
        confirmExit();
    } else if (call.method == player_channel::receiver::kLost) {
        alert(QStringLiteral("Notification"), QStringLiteral("Lost Internet Connection"));
    } else {
        result.notImplemented();
        return;
    }
    result.success();
}

// ---------------------------------------------------------------- connectivity

void MainScreen::checkInternetConnection()
{
    if (!m_links.connectivity) {
        qCWarning(lcApp) << "checkInternetConnection: no connectivity plug-in";
        return;
    }
    QPointer<MainScreen> self(this);
    m_links.connectivity->checkConnectivity([self](const plugins::Status &status, plugins::Connectivity::Kind kind) {
        if (!self)
            return;
        if (!status) {
            qCWarning(lcApp) << "checkInternetConnection:" << status.error();
            return;
        }
        if (kind == plugins::Connectivity::Kind::None)
            self->showNoInternetDialog();
    });
}

void MainScreen::showNoInternetDialog()
{
    emit noInternetDialogRequested();
}

void MainScreen::noInternetAcknowledged()
{
    if (m_links.leaveApplication)
        m_links.leaveApplication();
    // The engine answers close with "not implemented"; nobody is told.
    engine::MethodChannel(m_links.requests, player_channel::kPlayer, this).invokeMethod("close", nullptr, [](const engine::MethodReply &) {});
}

void MainScreen::setPanelIndex(int index)
{
    if (m_panelIndex == index)
        return;
    m_panelIndex = index;
    emit panelIndexChanged();
}

} // namespace app
