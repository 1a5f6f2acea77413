#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "engine/method_channel.h"
#include "app/account/vip_account.h"
#include "app/playback/playback_controller.h"
#include "app/stations/station_catalogue.h"
#include "plugins/api/window_manager.h"

namespace plugins {
class Connectivity;
class TrayIcon;
} // namespace plugins

namespace app {

// The main screen's composition root: it makes the station catalogue, playback and the VIP
// account, wires them to one another, and runs the start-up in its order. Of its own it holds
// the panel shown, the window and the notification-area icon, the connectivity check, the
// engine's receiver channel, and the requests for dialogs, the drawer and snack messages that
// the view shows (the controllers' requests come out here too).
//
// Thread rules: UI thread only.
class MainScreen : public QObject, public QQmlParserStatus, public plugins::WindowListener {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(app::StationCatalogue *catalogue READ catalogue CONSTANT)
    Q_PROPERTY(app::PlaybackController *playback READ playback CONSTANT)
    Q_PROPERTY(app::VipAccount *account READ account CONSTANT)
    Q_PROPERTY(int panelIndex READ panelIndex NOTIFY panelIndexChanged)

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

    StationCatalogue *catalogue() const { return m_catalogue; }
    PlaybackController *playback() const { return m_playback; }
    VipAccount *account() const { return m_account; }

    // Start-up, in order: window events, the tray icon, connectivity, network preference,
    // configuration (then stations, then the drawer), the remembered login, and the two
    // channel handlers. Runs once; QML runs it when the screen's object is complete.
    Q_INVOKABLE void startUp();

    // The radio navigation button: panel 0, and playback follows the engine there (see
    // PlaybackController::followEngineOnRadioPanel).
    Q_INVOKABLE void returnToRadioPanel();
    // The other navigation buttons: 1 last played, 2 charts, 3 news.
    Q_INVOKABLE void selectPanel(int index);
    int panelIndex() const { return m_panelIndex; }

    // The receiver channel's handler for the engine's calls.
    void method(const engine::MethodCall &call, const engine::MethodChannel::Result &result);

    // --- connectivity
    void checkInternetConnection();
    void showNoInternetDialog();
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
    void onWindowMinimize();

    // QQmlParserStatus
    void classBegin() override {}
    void componentComplete() override { startUp(); }

signals:
    void panelIndexChanged();

    // Requests to the view. The view owns the drawer, the dialogs and the snack bar.
    void drawerOpenRequested();  // open right after the next frame has been drawn
    void drawerCloseRequested(); // close when open
    void alertRequested(const QString &title, const QString &text);
    void confirmExitRequested();
    void toastRequested(const QString &text, bool withAction);
    void noInternetDialogRequested();
    // The "Orvane VIP" login dialog, pre-filled; it answers with account.loginAccepted or not
    // at all.
    void loginDialogRequested(const QString &user, const QString &password);

private:
    void onWindowEvent(plugins::WindowEvent event) override;
    void initSystemTray();
    void setPanelIndex(int index);

    Links m_links;
    bool m_started = false;
    bool m_trayIconCreated = false;
    int m_panelIndex = 0;
    StationCatalogue *m_catalogue;
    PlaybackController *m_playback;
    VipAccount *m_account;
};

} // namespace app
