#include "app/screen/main_screen.h"

#include <memory>
#include <utility>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>

#include "engine/engine.h"
#include "plugins/api/connectivity.h"
#include "plugins/api/tray_icon.h"
#include "app/common/preference_store.h"
#include "app/panels/radio/radio_panel_link.h"
#include "app/stations/station_rules.h"

Q_LOGGING_CATEGORY(lcMainScreen, "kestrune.app")

namespace app {

namespace {

QPointer<plugins::TrayIcon> g_trayIcon;

constexpr const char *kAppTitle = "Orvane Radio";
constexpr const char *kTrayIconPath = ":/Kestrune/App/assets/orv_icon.ico";

} // namespace

plugins::TrayIcon *systemTrayIcon()
{
    return g_trayIcon;
}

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
    , m_endpoints(ServiceEndpoints::current())
    , m_configHolder(ConfigSingleton::instance())
{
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
    loadNetworkPreference();
    fetchConfig();
    loadUser();
    // The receiver channel first, then the player channel: a notification can only follow a
    // playStart from this screen, so both are in place before the engine could call.
    engine::MethodChannel(m_links.calls, player_channel::kReceiver, this)
        .setMethodCallHandler([this](const engine::MethodCall &call, const engine::MethodChannel::Result &result) {
            method(call, result);
        });
    engine::MethodChannel(m_links.calls, player_channel::kPlayer, this)
        .setMethodCallHandler([this](const engine::MethodCall &call, const engine::MethodChannel::Result &result) {
            handleMethod(call, result);
        });
}

// ---------------------------------------------------------------- window and tray

void MainScreen::initSystemTray()
{
    plugins::TrayIcon *tray = m_links.tray;
    if (!tray) {
        qCWarning(lcMainScreen) << "initSystemTray: no notification-area plug-in";
        return;
    }
    if (auto status = tray->initAppWindow(); !status) {
        qCWarning(lcMainScreen) << "initSystemTray:" << status.error();
        return;
    }
    g_trayIcon = tray;
    const QString title = QString::fromLatin1(kAppTitle);
    if (auto status = tray->create(title, QString::fromLatin1(kTrayIconPath), title); !status) {
        qCWarning(lcMainScreen) << "initSystemTray:" << status.error();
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

// ---------------------------------------------------------------- configuration and catalogue

void MainScreen::fetchConfig()
{
    m_configHolder->fetchConfig(this, [this](const QString &error) {
        if (!error.isEmpty()) {
            qCWarning(lcMainScreen) << "fetchConfig:" << error;
            return;
        }
        const auto &config = m_configHolder->config();
        if (!config)
            return;
        if (m_stationsUrl != config->stationsPath) {
            m_stationsUrl = config->stationsPath;
            emit stationsUrlChanged();
        }
        m_albumArtUrl = config->defaultAlbum;
        emit albumArtChanged();
        fetchStations(true, [](const QString &error) {
            if (!error.isEmpty())
                qCWarning(lcMainScreen) << "fetchStations:" << error;
        });
    });
}

void MainScreen::fetchStations(bool drawer, Done done)
{
    m_http.get(QUrl(m_stationsUrl), this, [this, drawer, done = std::move(done)](const HttpResponse &response) {
        auto report = [&](const QString &error) {
            if (done)
                done(error);
        };
        if (response.status != 200) {
            report(response.status == 0 ? response.error : QStringLiteral("Failed to load stations"));
            return;
        }
        QString text, error;
        Json document;
        if (!decodeBody(response.body, response.contentType, text, &error) || !parseJson(text, document, &error)) {
            report(error);
            return;
        }
        if (!document.is_object()) {
            report(QStringLiteral("The station list is not a JSON object"));
            return;
        }
        m_stations.setDocument(std::move(document));
        if (drawer)
            emit drawerOpenRequested();
        report({});
    });
}

// ---------------------------------------------------------------- selection and playback

engine::MethodChannel MainScreen::playerRequests() const
{
    return engine::MethodChannel(m_links.requests, player_channel::kPlayer, const_cast<MainScreen *>(this));
}

void MainScreen::stationSelect(int row)
{
    stationSelect(m_stations.record(row));
}

void MainScreen::stationSelect(const Json &station, Chooser chooser)
{
    // The listener chose: whatever the attempts were after is dropped, even if this record
    // turns out unusable.
    cancelReconnecting();
    QString error;
    auto selection = stationSelection(station, m_isVip, m_networkPreference, &error);
    if (!selection) {
        qCWarning(lcMainScreen) << "stationSelect:" << error;
        return;
    }
    if (m_currentStationId != selection->id) {
        m_currentStationId = selection->id;
        emit currentStationIdChanged();
    }
    if (chooser == Chooser::Listener)
        emit drawerCloseRequested();

    if (!selection->historyPath) {
        qCWarning(lcMainScreen) << "stationSelect: the station's meta is not text";
        return;
    }
    if (m_historyPath != *selection->historyPath) {
        m_historyPath = *selection->historyPath;
        emit historyPathChanged();
    }
    tellRadioPanel(station);
    sendPlayStart(std::move(selection->playStart),
                  [this, name = selection->name](const engine::MethodReply &reply) { onPlayStartAnswer(name, reply); });
}

void MainScreen::sendPlayStart(engine::Value arguments, StartAnswer answer)
{
    if (m_startsOut >= 2) {
        if (m_waitingStart) {
            m_waitingStart->answer(engine::MethodReply::error(player_channel::error::kStreamCreationCancelled, player_channel::error::kStreamCreationCancelledText));
        }
        m_waitingStart = WaitingStart{std::move(arguments), std::move(answer)};
        return;
    }
    ++m_startsOut;
    const quint64 serial = ++m_startsSent;
    playerRequests().invokeMethod(player_channel::request::kPlayStart, arguments, [this, serial, answer = std::move(answer)](const engine::MethodReply &reply) {
        --m_startsOut;
        const auto toggle = std::exchange(m_toggleWhileStarting, std::nullopt);
        m_startLeftPaused = toggle && toggle->start == serial && !toggle->playing;
        if (toggle && toggle->start > serial)
            m_toggleWhileStarting = toggle; // for a newer start
        answer(reply);
        m_startLeftPaused = false;
        onPlayStartSettled();
    });
}

void MainScreen::onPlayStartSettled()
{
    if (m_waitingStart && m_startsOut < 2) {
        WaitingStart next = *std::exchange(m_waitingStart, std::nullopt);
        sendPlayStart(std::move(next.arguments), std::move(next.answer));
    }
}

void MainScreen::onPlayStartAnswer(const QString &stationName, const engine::MethodReply &reply)
{
    // Replaced by a newer choice: that one's answer speaks for what plays.
    if (reply.kind == engine::MethodReply::Kind::Error && reply.errorCode == player_channel::error::kStreamCreationCancelled)
        return;
    // The engine sets its own playing state with its answer, so the button follows it here: a
    // new stream plays, and a stream that could not be created leaves nothing playing (the
    // old one is freed first). A request the engine refused changed nothing there.
    if (reply.kind == engine::MethodReply::Kind::Success) {
        setPlaying(!m_startLeftPaused);
        return;
    }
    if (reply.kind == engine::MethodReply::Kind::Error) {
        if (reply.errorCode == player_channel::error::kStreamCreationFailed)
            setPlaying(false);
        qCWarning(lcMainScreen).noquote() << "playStart:" << QString::fromStdString(reply.errorCode) << "-"
                                          << QString::fromStdString(reply.errorMessage);
    } else {
        qCWarning(lcMainScreen) << "playStart: the player engine does not implement it";
    }
    emit toastRequested(QStringLiteral("Could not play ") + stationName, false);
}

void MainScreen::playerPlay()
{
    if (m_reconnecting) {
        stopReconnecting();
        return;
    }
    const quint64 start = m_startsSent;
    playerRequests().invokeMethod(player_channel::request::kPlayToggle, nullptr, [this, start](const engine::MethodReply &reply) {
        if (reply.kind != engine::MethodReply::Kind::Success || !reply.value.isBool())
            return;
        setPlaying(reply.value.toBool());
        // Answered before the start it was sent behind: the engine paused (or resumed) the
        // stream still connecting, and the start's answer must not undo it here.
        if (m_startsOut > 0 && start == m_startsSent)
            m_toggleWhileStarting = ToggleWhileStarting{start, reply.value.toBool()};
    });
}

void MainScreen::playerMute()
{
    playerRequests().invokeMethod(player_channel::request::kPlayerMute, nullptr, [this](const engine::MethodReply &reply) {
        if (reply.kind == engine::MethodReply::Kind::Success && reply.value.isBool())
            setMuted(reply.value.toBool());
    });
}

void MainScreen::askPlayback(std::function<void(std::optional<Playback>)> done)
{
    // Sent back to back: the engine answers in order, and nothing from this thread comes
    // between them, so both answers speak of the same stream.
    auto present = std::make_shared<std::optional<bool>>();
    playerRequests().invokeMethod(player_channel::request::kIsPlaying, nullptr, [present](const engine::MethodReply &reply) {
        if (reply.kind == engine::MethodReply::Kind::Success && reply.value.isBool())
            *present = reply.value.toBool();
        else if (reply.kind == engine::MethodReply::Kind::Success)
            qCWarning(lcMainScreen) << "isPlaying: the answer is not a boolean";
    });
    playerRequests().invokeMethod(player_channel::request::kIsStreamPaused, nullptr, [present, done = std::move(done)](const engine::MethodReply &reply) {
        if (!present->has_value()) {
            done(std::nullopt);
            return;
        }
        if (!**present) {
            done(Playback::None);
            return;
        }
        // An engine that cannot tell has no paused streams to tell of.
        const bool paused = reply.kind == engine::MethodReply::Kind::Success && reply.value.isBool() && reply.value.toBool();
        done(paused ? Playback::Paused : Playback::Playing);
    });
}

void MainScreen::isPlaying(std::function<void(bool)> done)
{
    askPlayback([this, done = std::move(done)](std::optional<Playback> state) {
        if (!state) {
            done(false);
            return;
        }
        const bool playing = *state == Playback::Playing;
        setPlaying(playing);
        done(playing);
    });
}

void MainScreen::returnToRadioPanel()
{
    setPanelIndex(0);
    askPlayback([this](std::optional<Playback> state) {
        if (!state)
            return;
        // A paused stream shows the play symbol, yet it is still the station on the panel.
        setPlaying(*state == Playback::Playing);
        // A station still connecting is the panel's station too.
        if (*state == Playback::None && m_startsOut == 0)
            return;
        fetchStations(false, [this](const QString &error) {
            if (!error.isEmpty()) {
                qCWarning(lcMainScreen) << "fetchStations:" << error;
                return;
            }
            if (const Json *station = currentStationRecord())
                tellRadioPanel(*station);
        });
    });
}

void MainScreen::selectPanel(int index)
{
    if (index < 0 || index > 3)
        return;
    setPanelIndex(index);
}

void MainScreen::reselectCurrentStation()
{
    if (m_currentStationId == -1)
        return;
    // Attempts under way pick the new address with their next try.
    if (m_reconnecting)
        return;
    // The drawer closes now, as for any selection, not once the engine has answered: by then
    // the listener may have opened it again.
    emit drawerCloseRequested();
    // Only a station that plays, or is on its way: a paused or stopped one stays as the
    // listener left it (a new playStart would start it).
    askPlayback([this](std::optional<Playback> state) {
        if (state != Playback::Playing && m_startsOut == 0)
            return;
        if (const Json *station = currentStationRecord())
            stationSelect(Json(*station), Chooser::Program); // a copy: the catalogue may be replaced meanwhile
    });
}

const Json *MainScreen::currentStationRecord() const
{
    if (m_currentStationId == -1)
        return nullptr;
    for (int row = 0; row < m_stations.count(); ++row) {
        const Json &station = m_stations.record(row);
        if (!station.is_object())
            continue;
        const auto id = station.find("id");
        if (id != station.end() && id->is_number_integer() && id->get<std::int64_t>() == m_currentStationId)
            return &station;
    }
    return nullptr;
}

void MainScreen::tellRadioPanel(const Json &station)
{
    if (auto *panel = qobject_cast<RadioPanelLink *>(m_radioPanel.data()))
        panel->updateBillboardData(station);
}

void MainScreen::setRadioPanelKey(QObject *panel)
{
    if (m_radioPanel == panel)
        return;
    m_radioPanel = panel;
    emit radioPanelKeyChanged();
}

// ---------------------------------------------------------------- the engine's calls

void MainScreen::handleMethod(const engine::MethodCall &call, const engine::MethodChannel::Result &result)
{
    const std::string &name = call.method;
    if (name == player_channel::notification::kPlayBtn) {
        setPlaying(false);
    } else if (name == player_channel::notification::kStopBtn) {
        setPlaying(true);
    } else if (name == player_channel::notification::kUpdateMeta) {
        const engine::Value *artist = call.argument.isMap() ? call.argument.toMap().find(player_channel::key::kArtist) : nullptr;
        const engine::Value *title = call.argument.isMap() ? call.argument.toMap().find(player_channel::key::kTitle) : nullptr;
        if (!artist || !title || !artist->isString() || !title->isString()) {
            result.error(player_channel::error::kInvalidArguments, player_channel::error::kExpectedSong);
            return;
        }
        m_artist = QString::fromStdString(artist->toString());
        m_title = QString::fromStdString(title->toString());
        // The tooltip first: a listener of songChanged may add to it.
        if (g_trayIcon)
            g_trayIcon->setToolTip(songTooltip(m_artist, m_title));
        emit songChanged();
        updateAlbumImage();
    } else if (name == player_channel::notification::kStreamEnded) {
        onStreamEnded(call.argument);
    } else if (name == player_channel::notification::kRecordStopped) {
        const engine::Value *text = call.argument.isMap() ? call.argument.toMap().find(player_channel::key::kText) : nullptr;
        emit recordStopped(text && text->isString() ? QString::fromStdString(text->toString()) : QString());
    } else if (name == player_channel::notification::kIsPaused) {
        const engine::Value *paused = call.argument.isMap() ? call.argument.toMap().find(player_channel::key::kIsPaused) : nullptr;
        if (!paused || !paused->isBool()) {
            result.error(player_channel::error::kInvalidArguments, player_channel::error::kExpectedIsPaused);
            return;
        }
        setMuted(paused->toBool());
    } else {
        result.notImplemented();
        return;
    }
    result.success();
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

// ---------------------------------------------------------------- now playing

void MainScreen::updateAlbumImage()
{
    const QString candidate = m_endpoints.playerHost + QStringLiteral("/meta/cache/") + songKey(m_artist, m_title) +
                              QStringLiteral(".jpg");
    const QString fallback = m_endpoints.playerHost + QStringLiteral("/meta/cache/default.jpg");
    // Lookups are neither cancelled nor ordered: the one that ends last decides the image.
    checkImage(candidate, [this, candidate] { setAlbumArt(candidate); }, [this, fallback] { setAlbumArt(fallback); });
}

void MainScreen::checkImage(const QString &url, std::function<void()> found, std::function<void()> missing)
{
    m_http.head(QUrl(url), this, [found = std::move(found), missing = std::move(missing)](const HttpResponse &response) {
        if (response.status == 200)
            found();
        else
            missing();
    });
}

void MainScreen::setAlbumArt(const QString &url)
{
    m_albumArtUrl = url;
    ++m_albumArtKey; // a new identity: the tile loads and fades in again, even for the same address
    emit albumArtChanged();
}

QByteArray MainScreen::placeholderPng()
{
    static const unsigned char bytes[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00,
        0x00, 0x00, 0x0a, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01,
        0x0d, 0x0a, 0x2d, 0xb4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    return QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

QString MainScreen::placeholderImage() const
{
    static const QString url = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(placeholderPng().toBase64());
    return url;
}

// ---------------------------------------------------------------- connectivity and preference

void MainScreen::checkInternetConnection()
{
    if (!m_links.connectivity) {
        qCWarning(lcMainScreen) << "checkInternetConnection: no connectivity plug-in";
        return;
    }
    QPointer<MainScreen> self(this);
    m_links.connectivity->checkConnectivity([self](const plugins::Status &status, plugins::Connectivity::Kind kind) {
        if (!self)
            return;
        if (!status) {
            qCWarning(lcMainScreen) << "checkInternetConnection:" << status.error();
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
    playerRequests().invokeMethod("close", nullptr, [](const engine::MethodReply &) {});
}

void MainScreen::loadNetworkPreference()
{
    const auto store = openPreferenceStore();
    if (store->status() != QSettings::NoError) {
        qCWarning(lcMainScreen) << "loadNetworkPreference: the preference store cannot be read";
        return;
    }
    const QVariant stored = store->value(QStringLiteral("networkPreference"));
    if (!stored.isValid())
        m_networkPreference = QStringLiteral("both");
    else if (stored.typeId() == QMetaType::QString)
        m_networkPreference = stored.toString();
    else {
        // A list or other non-text value cannot travel as the preference; it stays unread.
        qCWarning(lcMainScreen) << "loadNetworkPreference: the stored networkPreference is not text";
        return;
    }
    emit networkPreferenceChanged();
}

// ---------------------------------------------------------------- field setters

void MainScreen::setPlaying(bool playing)
{
    emit playbackReported(playing);
    if (m_playing == playing)
        return;
    m_playing = playing;
    emit playingChanged();
}

void MainScreen::setMuted(bool muted)
{
    if (m_muted == muted)
        return;
    m_muted = muted;
    emit mutedChanged();
}

void MainScreen::setPanelIndex(int index)
{
    if (m_panelIndex == index)
        return;
    m_panelIndex = index;
    emit panelIndexChanged();
}

} // namespace app
