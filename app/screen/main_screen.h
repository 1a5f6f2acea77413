#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "engine/method_channel.h"
#include "engine/player_channel.h"
#include "app/common/http_client.h"
#include "app/common/json_value.h"
#include "app/stations/orvane_config.h"
#include "plugins/api/window_manager.h"
#include "app/common/service_endpoints.h"
#include "app/stations/station_list_model.h"

namespace plugins {
class Connectivity;
class TrayIcon;
} // namespace plugins

namespace app {

// The pauses between reconnect attempts: the first, doubled per attempt up to the longest; and
// how long a stream must play before a new drop starts again from the first pause (a server
// that drops every second is then tried ever more rarely, not every second for ever).
struct ReconnectTiming {
    int firstDelayMs = 1000;
    int longestDelayMs = 30000;
    int steadyPlayMs = 30000;
};

// The main screen's state and logic: start-up, the station catalogue, station selection and
// playback control over the player channel, now playing and album art, the connectivity
// check and the network preference. The QML view reads the fields as properties, calls the
// invokable operations, and shows the dialogs, drawer moves and snack messages this object
// asks for through its signals.
//
// Thread rules: UI thread only. Requests to the player engine are answered asynchronously;
// their replies and the engine's own calls arrive on this thread.
class MainScreen : public QObject, public QQmlParserStatus, public plugins::WindowListener {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(int panelIndex READ panelIndex NOTIFY panelIndexChanged)
    Q_PROPERTY(app::StationListModel *stations READ stations CONSTANT)
    Q_PROPERTY(QString historyPath READ historyPath NOTIFY historyPathChanged)
    Q_PROPERTY(app::ConfigSingleton *configHolder READ configHolder CONSTANT)
    Q_PROPERTY(QObject *radioPanelKey READ radioPanelKey WRITE setRadioPanelKey NOTIFY radioPanelKeyChanged)
    Q_PROPERTY(QVariant vipUser READ vipUser NOTIFY vipUserChanged)
    Q_PROPERTY(QVariant loginUser READ loginUser NOTIFY loginUserChanged)
    Q_PROPERTY(bool isVip READ isVip NOTIFY isVipChanged)
    Q_PROPERTY(qint64 currentStationId READ currentStationId NOTIFY currentStationIdChanged)
    Q_PROPERTY(QString stationsUrl READ stationsUrl NOTIFY stationsUrlChanged)
    Q_PROPERTY(QString albumArtUrl READ albumArtUrl NOTIFY albumArtChanged)
    Q_PROPERTY(int albumArtKey READ albumArtKey NOTIFY albumArtChanged)
    Q_PROPERTY(QString placeholderImage READ placeholderImage CONSTANT)
    Q_PROPERTY(QVariant networkPreference READ networkPreference NOTIFY networkPreferenceChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY mutedChanged)
    Q_PROPERTY(QString artist READ artist NOTIFY songChanged)
    Q_PROPERTY(QString title READ title NOTIFY songChanged)
    Q_PROPERTY(bool reconnecting READ reconnecting NOTIFY reconnectingChanged)

public:
    // What the screen talks to. By default everything comes from the running engine; tests
    // put their own messengers and fake plug-ins in before start-up.
    struct Links {
        // Requests to the player engine go out here (its handler is installed on it).
        QPointer<engine::Messenger> requests;
        // The engine's calls into the module arrive here (handleMethod and method).
        QPointer<engine::Messenger> calls;
        QPointer<plugins::TrayIcon> tray;
        QPointer<plugins::Connectivity> connectivity;
        QPointer<plugins::WindowManager> windowManager;
        // Leaves the application (ends the event loop); the window is closed separately.
        std::function<void()> leaveApplication;

        static Links fromEngine();
    };

    explicit MainScreen(QObject *parent = nullptr);
    MainScreen(Links links, QObject *parent = nullptr);
    ~MainScreen() override;

    // Start-up, in order: window events, the tray icon, connectivity, network preference,
    // configuration (then stations, then the drawer), the remembered login, and the two
    // channel handlers. Runs once; QML runs it when the screen's object is complete.
    Q_INVOKABLE void startUp();

    // --- configuration and catalogue
    void fetchConfig();
    using Done = std::function<void(const QString &error)>; // empty error: success
    void fetchStations(bool drawer = true, Done done = {});

    // --- station selection and playback control
    // The station of the catalogue's row: the drawer, its keys and the desktop's media controls.
    Q_INVOKABLE void stationSelect(int row);
    // Every selection ends here (rows, the re-selection after login and logout): it ends a
    // reconnect run, and the latest one wins (see sendPlayStart). A listener's choice closes
    // the drawer; a re-selection the program makes closes it when it decides to look (see
    // reselectCurrentStation), not when the engine's answer comes.
    enum class Chooser { Listener, Program };
    void stationSelect(const Json &station, Chooser chooser = Chooser::Listener);
    Q_INVOKABLE void playerPlay();
    Q_INVOKABLE void playerMute();
    // What the engine holds: no stream (or a stalled or stopped one), one that plays, one the
    // listener paused.
    enum class Playback { None, Playing, Paused };
    // Asks the engine; nullopt when it gives no usable answer. The engine's isPlaying counts a
    // paused stream as playing, so isStreamPaused goes along with it.
    void askPlayback(std::function<void(std::optional<Playback>)> done);
    // Whether sound comes: true only for a stream that plays, not for a paused one. Stored in
    // playing; false (and playing unchanged) when the engine gives no usable answer.
    void isPlaying(std::function<void(bool)> done);
    // The radio navigation button: panel 0 and the play/stop button as the engine has it;
    // then, while the engine holds a playing or paused stream, the catalogue is reloaded and
    // the radio panel is handed the current station again.
    Q_INVOKABLE void returnToRadioPanel();
    // The other navigation buttons: 1 last played, 2 charts, 3 news.
    Q_INVOKABLE void selectPanel(int index);
    // After login and logout: the station that plays switches between its url1 and vip1
    // streams.
    void reselectCurrentStation();

    // The player channel's handler for the engine's calls, and the receiver channel's.
    void handleMethod(const engine::MethodCall &call, const engine::MethodChannel::Result &result);
    void method(const engine::MethodCall &call, const engine::MethodChannel::Result &result);

    // --- now playing
    void updateAlbumImage();
    void checkImage(const QString &url, std::function<void()> found, std::function<void()> missing);

    // --- connectivity and preference
    void checkInternetConnection();
    void showNoInternetDialog();
    void loadNetworkPreference();
    // OK of the "No Internet Connection" dialog.
    Q_INVOKABLE void noInternetAcknowledged();

    // --- dialogs and window
    Q_INVOKABLE void confirmExit();
    // "Yes" of the exit confirmation.
    Q_INVOKABLE void exitConfirmed();
    Q_INVOKABLE void alert(const QString &title, const QString &text);
    Q_INVOKABLE void toast(const QString &text);
    // The information button of the top bar.
    Q_INVOKABLE void showAppVersion();
    // --- VIP account
    // The Login / Logout entry of the drawer: the login dialog when nobody is logged in,
    // else logout.
    Q_INVOKABLE void loginLogout();
    // Start-up: the remembered login is greeted at once and checked in the background.
    void loadUser();
    // Checks loginUser and loginPass with the VIP host.
    void vipAuth();
    // Reads the remembered login and asks the view for the login dialog.
    void vipOn();
    // Forgets the login and returns to the url1 streams.
    void vipOff();
    // "OK" of the login dialog with the two fields' texts (also when empty). "Cancel" changes
    // nothing and needs no call.
    Q_INVOKABLE void loginAccepted(const QString &user, const QString &password);
    void onWindowMinimize();

    // --- reconnecting (main_screen_reconnect.cpp), while the listener's setting is on
    // The engine's streamEnded: a playing stream ran out because its server or the network
    // went away. Starts the attempts unless the engine plays (a late notice of a stream
    // that was replaced) or an attempt is under way.
    void onStreamEnded(const engine::Value &argument);
    // The machine is about to sleep / has woken: a station that played before is started
    // again at once after waking (its connection rarely survives).
    void aboutToSleep();
    void resumedFromSleep();
    // The listener stops while reconnecting (the play/stop button): no more attempts.
    Q_INVOKABLE void stopReconnecting();
    bool reconnecting() const { return m_reconnecting; }
    // For tests, which cannot wait half a minute per step.
    void setReconnectTiming(const ReconnectTiming &timing) { m_reconnectTiming = timing; }
    // The pause before attempt number attempt (0-based) since the pauses last started over:
    // 1, 2, 4 … seconds, at most 30.
    static int reconnectDelayMs(int attempt, const ReconnectTiming &timing = {});
    // The pause before the attempt now planned; -1 while none is.
    int plannedReconnectDelayMs() const;

    // --- fields
    int panelIndex() const { return m_panelIndex; }
    StationListModel *stations() { return &m_stations; }
    QString historyPath() const { return m_historyPath; }
    ConfigSingleton *configHolder() const { return m_configHolder; }
    QObject *radioPanelKey() const { return m_radioPanel; }
    void setRadioPanelKey(QObject *panel);
    QVariant vipUser() const { return nullable(m_vipUser); }
    QVariant loginUser() const { return nullable(m_loginUser); }
    const std::optional<QString> &loginPass() const { return m_loginPass; }
    bool isVip() const { return m_isVip; }
    qint64 currentStationId() const { return m_currentStationId; }
    QString stationsUrl() const { return m_stationsUrl; }
    QString albumArtUrl() const { return m_albumArtUrl; }
    int albumArtKey() const { return m_albumArtKey; }
    QString placeholderImage() const;
    QVariant networkPreference() const { return nullable(m_networkPreference); }
    bool playing() const { return m_playing; }
    bool muted() const { return m_muted; }
    QString artist() const { return m_artist; }
    QString title() const { return m_title; }

    // The 67-byte PNG of one fully transparent pixel.
    static QByteArray placeholderPng();

    // QQmlParserStatus
    void classBegin() override {}
    void componentComplete() override { startUp(); }

signals:
    void panelIndexChanged();
    void historyPathChanged();
    void radioPanelKeyChanged();
    void vipUserChanged();
    void loginUserChanged();
    void isVipChanged();
    void currentStationIdChanged();
    void stationsUrlChanged();
    void albumArtChanged();
    void networkPreferenceChanged();
    void playingChanged();
    void mutedChanged();
    void songChanged();
    void reconnectingChanged();
    // The engine's word on whether the stream plays: every playToggle and isPlaying answer,
    // playBtn and stopBtn, a started playStart (true) and a stream started again. Unlike
    // playingChanged it also comes when the value stays the same.
    void playbackReported(bool playing);

    // Requests to the view. The view owns the drawer, the dialogs and the snack bar.
    void drawerOpenRequested();  // open right after the next frame has been drawn
    void drawerCloseRequested(); // close when open
    void alertRequested(const QString &title, const QString &text);
    void confirmExitRequested();
    void toastRequested(const QString &text, bool withAction);
    void recordStopped(const QString &reason); // the player stopped recording on its own
    void noInternetDialogRequested();
    // The "Orvane VIP" login dialog, pre-filled; it answers with loginAccepted or not at all.
    void loginDialogRequested(const QString &user, const QString &password);

private:
    static QVariant nullable(const std::optional<QString> &text)
    {
        return text ? QVariant(*text) : QVariant::fromValue(nullptr);
    }

    using LoginRead = std::function<void(const std::optional<QString> &user, const std::optional<QString> &password)>;
    // The stored user name and its remembered password (a legacy plaintext one is moved into
    // the credential store on the way).
    void readRememberedLogin(LoginRead done);
    void rememberPassword(const QString &user, const QString &password);
    void forgetPassword(const QString &user);
    void reportCredentialStore(const char *operation, const QString &error);
    // Once per main screen (a start): a plaintext password stays in the preference file
    // because no credential store took it.
    void reportPlaintextPassword(const QString &fileName);
    void setVipUser(const std::optional<QString> &name);
    void setIsVip(bool isVip);
    void setLoginFields(const std::optional<QString> &user, const std::optional<QString> &password);

    void onWindowEvent(plugins::WindowEvent event) override;
    void initSystemTray();
    void setPlaying(bool playing);
    void setMuted(bool muted);
    void setPanelIndex(int index);
    void setAlbumArt(const QString &url);
    // The first record of the catalogue whose id is currentStationId, or null.
    const Json *currentStationRecord() const;
    void tellRadioPanel(const Json &station);
    void onPlayStartAnswer(const QString &stationName, const engine::MethodReply &reply);
    engine::MethodChannel playerRequests() const;
    using StartAnswer = std::function<void(const engine::MethodReply &reply)>;
    // Sends playStart so that the latest request wins: at most two are unanswered at a time
    // (one connecting, and the newer one that calls it off in the engine); a request made
    // while two are out waits, and a later one replaces it, answered at once with the
    // engine's "cancelled" error. A held media key thus never queues a connect per press.
    void sendPlayStart(engine::Value arguments, StartAnswer answer);
    void onPlayStartSettled();
    void startReconnecting(int firstDelayMs);
    void reconnectAttempt();
    // A stream started again: once it has played for steadyPlayMs, a new drop starts the
    // pauses over.
    void startSteadyPlayWatch();
    // The listener chose a station: whatever is under way is dropped without a word, and the
    // pauses start over.
    void cancelReconnecting();
    void setReconnecting(bool reconnecting);

    Links m_links;
    bool m_started = false;
    bool m_trayIconCreated = false;
    ServiceEndpoints m_endpoints;
    HttpClient m_http;

    int m_panelIndex = 0;
    StationListModel m_stations;
    QString m_historyPath = QStringLiteral("/meta/history/zuravevidez/zuravevidez.json");
    QPointer<ConfigSingleton> m_configHolder;
    QPointer<QObject> m_radioPanel;
    std::optional<QString> m_vipUser;
    std::optional<QString> m_loginUser;
    std::optional<QString> m_loginPass;
    bool m_isVip = false;
    quint64 m_vipCheckSerial = 0; // the check whose answer counts; bumped by each check and logout
    bool m_plaintextPasswordReported = false;
    qint64 m_currentStationId = -1;
    QString m_stationsUrl;
    QString m_albumArtUrl;
    int m_albumArtKey = 0;
    std::optional<QString> m_networkPreference;
    bool m_playing = false;
    bool m_muted = false;
    int m_startsOut = 0; // playStarts sent and not yet answered
    quint64 m_startsSent = 0; // numbers the playStarts sent, the latest last
    // A playToggle answered while the latest playStart still connected: the engine keeps that
    // state for the stream when it comes, so its "started" answer means paused then.
    struct ToggleWhileStarting {
        quint64 start; // m_startsSent when the toggle was sent
        bool playing;
    };
    std::optional<ToggleWhileStarting> m_toggleWhileStarting;
    bool m_startLeftPaused = false; // for the playStart answer being handled
    struct WaitingStart {
        engine::Value arguments;
        StartAnswer answer;
    };
    std::optional<WaitingStart> m_waitingStart;
    QString m_artist;
    QString m_title;

    bool m_reconnecting = false;
    ReconnectTiming m_reconnectTiming;
    int m_reconnectAttempt = 0; // attempts of this run, for the log
    // Attempts since the pauses last started over: a listener's choice, or steady play.
    int m_backoffLevel = 0;
    QTimer m_steadyPlayTimer; // runs while a stream started again has not yet played steadily
    // Bumped whenever reconnecting starts or ends, so a late answer of an old attempt is
    // recognised as such.
    quint64 m_reconnectRun = 0;
    bool m_attemptInFlight = false;
    // The listener stopped while an attempt was on its way: if it starts the stream, pause it.
    bool m_pauseWhenStarted = false;
    bool m_playingBeforeSleep = false;
    QTimer m_reconnectTimer;
};

// The notification-area icon created at start-up, through which the tooltip is set; null
// before it exists or when no tray plug-in is registered.
plugins::TrayIcon *systemTrayIcon();

} // namespace app
