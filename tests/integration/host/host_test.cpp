// The host with a small test UI module, under the offscreen platform: the window's creation,
// the order of start-up and shut-down, the player channel through the real player engine,
// the window-manager and tray plug-ins on the real window, and the program's exit codes and
// arguments when it runs as a process.

#include <csignal>
#include <functional>
#include <string>
#include <vector>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/messenger.h"
#include "host/engine_window.h"
#include "host/entry.h"
#include "plugins/api/connectivity.h"
#include "plugins/api/screen.h"
#include "plugins/api/tray_icon.h"
#include "plugins/api/url_launcher.h"
#include "plugins/api/web_view.h"
#include "plugins/api/window_manager.h"
#include "plugins/qt/qt_web_view.h"
#include "output_capture.h"
#include "wait_for.h"

#if KESTRUNE_HAVE_PLAYER_ENGINE
#include "host/player/console_lines.h"
#endif
#if KESTRUNE_HAVE_ICY_SERVER
#include "audio_files.h"
#include "icy_server.h"
#endif

namespace {

// The list is alphabetical. recordingHooks() looks the names up one by one, so its joined string
// has this order whatever order the engine registered them in. The probe's "plugins" list is
// compared whole, so there the order counts too. A plug-in added here also has to be added to the
// two comma-joined strings expected further down.
const QStringList kPluginOrder{"connectivity", "screen", "tray", "url_launcher", "webview", "window_manager"};

// The application object is shared by the whole process, while each test builds its own
// EngineWindow as a local. The recording hooks capture the fixture, which works because a test
// body's locals are gone before its fixture is destroyed.
class HostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so both
        // are static and outlast this function.
        static int argc = 1;
        static char arg0[] = "host_test";
        static char *argv[] = {arg0, nullptr};
        // A process can hold one application object. If another suite has already made one, it is
        // used as it stands and this whole block is skipped.
        if (!QCoreApplication::instance()) {
            // As the program does: the web engine before the application object.
            QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
            QtWebEngineQuick::initialize();
            plugins::QtWebView::setEngineAvailable(true);
            auto *app = new QApplication(argc, argv);
            // By default the close of the last window asks the application to quit. The tests
            // close their only window again and again and then go on processing events with the
            // same application object.
            app->setQuitOnLastWindowClosed(false);
        }
    }

    // The arguments stand in for the command line: a test passes "--play=<url>" here to have the
    // UI module start that stream.
    static engine::EngineProject project(QStringList arguments = {})
    {
        return host::BuildProject(QStringLiteral(TESTUI_DATA_DIR), std::move(arguments));
    }

    // The first test checks these three values again. The position is that of the frame's corner,
    // the size that of the content area.
    static bool create(host::EngineWindow &window)
    {
        return window.Create(QStringLiteral("kestrune"), QPoint(10, 10), QSize(1280, 720));
    }

    // The test UI's root object offers a "probe" object that holds what the QML saw and received.
    // The result is null until the engine and its root exist, so callers poll this with waitFor. A
    // root without the property also gives null, since an invalid QVariant converts to a null
    // pointer.
    static QObject *probeOf(host::EngineWindow &window)
    {
        if (!window.engine() || !window.engine()->rootObject())
            return nullptr;
        return window.engine()->rootObject()->property("probe").value<QObject *>();
    }

    // Player steps that record what the engine looked like when each ran.
    host::PlayerHooks recordingHooks()
    {
        // These hooks replace the player, so a window built with them plays nothing. Each hook
        // adds one line to events, with the state it saw written into the text; comparing the
        // vector therefore checks the order of the steps and the state at each step together.
        host::PlayerHooks hooks;
        hooks.audioStart = [this] { events.push_back(std::string("audioStart engine=") + (engine::Engine::instance() ? "up" : "none")); };
        hooks.audioStop = [this] { events.push_back(std::string("audioStop engine=") + (engine::Engine::instance() ? "up" : "none")); };
        hooks.initChannels = [this](engine::Messenger *requests, engine::Messenger *notifications, QObject *context) {
            auto *e = engine::Engine::instance();
            QStringList registered;
            for (const QString &name : kPluginOrder)
                if (e && e->plugin(name))
                    registered << name;
            // "placed=yes" needs the engine's view to sit in a window already, so the expected
            // text pins that the view is put in place before the channels are set up.
            const bool placed = e && e->view() && e->view()->window();
            // The context object shows where the player's work will run: its thread must differ
            // from the calling one and must already be running.
            const bool ownThread = context && context->thread() != QThread::currentThread() && context->thread()->isRunning();
            // Requests have to come in at the host's end and notifications at the UI's end.
            // Swapped messengers would give "other" in the recorded line.
            const bool ends = e && requests == e->platformMessenger() && notifications == e->uiMessenger();
            events.push_back("initChannels ends=" + std::string(ends ? "host,ui" : "other") +
                             " plugins=" + registered.join(',').toStdString() + " placed=" + (placed ? "yes" : "no") +
                             " rootYet=" + (e && e->rootObject() ? "yes" : "no") + " playerThread=" + (ownThread ? "yes" : "no"));
            // The thread and both messengers are kept in QPointers, because the later hooks ask
            // about them at a time when the engine may have deleted them.
            m_playerThread = context ? context->thread() : nullptr;
            m_messengers = {requests, notifications};
            // destroyed is emitted from the QObject base destructor, when the Engine part of the
            // object is already gone. The lambda therefore touches the fixture's members and not
            // the engine.
            if (e)
                QObject::connect(e, &QObject::destroyed, [this] {
                    events.push_back(std::string("engine destroyed playerThread=") + threadState());
                });
        };
        hooks.audioCancel = [this] {
            // A messenger that has been deleted counts as "up" here. "messengers=down" thus proves
            // two things: both are shut down, and both still exist when the cancel step runs.
            const bool down = m_messengers.first && m_messengers.first->isShutDown() && m_messengers.second &&
                              m_messengers.second->isShutDown();
            events.push_back(std::string("audioCancel engine=") + (engine::Engine::instance() ? "up" : "none") +
                             " messengers=" + (down ? "down" : "up") + " playerThread=" + threadState());
        };
        return hooks;
    }

    std::vector<std::string> events;

private:
    // A QPointer turns null when its object is deleted, so "stopped" covers a thread that has
    // finished and one whose object is gone.
    const char *threadState() const { return m_playerThread && m_playerThread->isRunning() ? "running" : "stopped"; }

    QPointer<QThread> m_playerThread;
    std::pair<QPointer<engine::Messenger>, QPointer<engine::Messenger>> m_messengers;
};

TEST_F(HostTest, WindowIsCreatedHiddenAndShownAfterTheFirstFrame)
{
    host::EngineWindow window(project(), recordingHooks());
    ASSERT_TRUE(create(window));
    QQuickWindow *w = window.window();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->title(), QStringLiteral("kestrune"));
    // The frame's corner at the origin; the size is the content area's (the desktop adds
    // its frame around it).
    EXPECT_EQ(w->framePosition(), QPoint(10, 10));
    EXPECT_EQ(w->size(), QSize(1280, 720));
    EXPECT_EQ(window.engine()->view()->size(), QSizeF(1280, 720));

    // The handler notes at each frame whether the window is still hidden. Zero would mean that it
    // was shown before anything was drawn, two that showing it waited longer than the first frame.
    int framesWhileHidden = 0;
    int framesTotal = 0;
    QObject::connect(window.engine(), &engine::Engine::frameDrawn, [&] {
        ++framesTotal;
        if (!w->isVisible())
            ++framesWhileHidden;
    });
    ASSERT_TRUE(waitFor([&] { return w->isVisible(); }));
    EXPECT_EQ(framesWhileHidden, 1) << "shown by the first frame, which is drawn while hidden";
    EXPECT_EQ(w->windowState(), Qt::WindowNoState);

    QObject *probe = probeOf(window);
    ASSERT_NE(probe, nullptr);
    // The probe took this value when the QML started, so false means the UI module was running
    // before the window appeared.
    EXPECT_FALSE(probe->property("windowVisibleAtStart").toBool());
    EXPECT_EQ(probe->property("plugins").toStringList(), kPluginOrder);
    auto *root = qobject_cast<QQuickItem *>(window.engine()->rootObject());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->size(), QSizeF(1280, 720));
    // Nothing has clicked or asked for focus here: the view must have the keyboard as soon as the
    // window is up.
    EXPECT_TRUE(window.engine()->view()->hasActiveFocus());

    // The view follows the window's content area.
    w->resize(1000, 640);
    ASSERT_TRUE(waitFor([&] { return root->size() == QSizeF(1000, 640); }));

    // Closing starts the shut-down, and the engine goes while events are processed; that is why
    // the test waits for engine() to become null instead of checking at once.
    w->close();
    ASSERT_TRUE(waitFor([&] { return window.engine() == nullptr; }));
    EXPECT_EQ(engine::Engine::instance(), nullptr);
    // The whole vector is compared, so a step that is missing, repeated or moved fails.
    // "engine=none" in the first and last lines means that audio starts before the engine exists
    // and stops after it is gone.
    const std::vector<std::string> expected{
        "audioStart engine=none",
        "initChannels ends=host,ui plugins=connectivity,screen,tray,url_launcher,webview,window_manager placed=yes rootYet=no playerThread=yes",
        // Nothing is delivered any more, a connecting stream gives up, the player thread
        // ends, and only then do the engine's objects go.
        "audioCancel engine=up messengers=down playerThread=running",
        "engine destroyed playerThread=stopped",
        "audioStop engine=none",
    };
    EXPECT_EQ(events, expected);
}

TEST_F(HostTest, PlayerEngineAnswersARequestFromTheUiModule)
{
    // Without hooks as a second argument the window runs the real player engine, so these answers
    // come through the whole channel.
    host::EngineWindow window(project());
    ASSERT_TRUE(create(window));
    QObject *probe = nullptr;
    // The probe is fetched again on each poll because it is null at first. Waiting for two answers
    // makes sure that both requests have been dealt with before their texts are compared by
    // position.
    ASSERT_TRUE(waitFor([&] {
        probe = probeOf(window);
        return probe && probe->property("playerAnswers").toStringList().size() == 2;
    }));
    const QStringList answers = probe->property("playerAnswers").toStringList();
    // An error is the right result for this request: the module sends playStart without its map,
    // and the refusal has to arrive as an error reply rather than be lost. The second request
    // shows that the channel still works after it.
    EXPECT_EQ(answers.value(0), QStringLiteral("playStart -> error Invalid Arguments: Expected a map of arguments"));
    EXPECT_EQ(answers.value(1), QStringLiteral("isPlaying -> success false"));
    window.window()->close();
    ASSERT_TRUE(waitFor([&] { return window.engine() == nullptr; }));
}

#if KESTRUNE_HAVE_ICY_SERVER
TEST_F(HostTest, AStreamsSongReachesTheUiModuleThroughThePlayerEngine)
{
    QTemporaryDir dir;
    testsupport::IcyRoute route;
    route.body = testsupport::encodeTone(dir.path().toStdString(), "mp3", 440, 4.0);
    ASSERT_FALSE(route.body.empty()) << "ffmpeg could not encode the tone";
    route.metaInterval = 16000;
    // ICY servers put such a block between stretches of audio, here after 16000 bytes. The player
    // has to split the title at " - ": "Host Artist - Host Title" must reach the UI as artist
    // "Host Artist" and title "Host Title".
    route.metaEveryInterval = "StreamTitle='Host Artist - Host Title';";
    testsupport::IcyServer server;
    server.setRoute("/host.mp3", route);
    ASSERT_TRUE(server.start());

    // The server is declared before the window, so it is destroyed after it and the stream keeps
    // its source for as long as the player lives.
    host::EngineWindow window(project({QStringLiteral("--play=") + QString::fromStdString(server.url("/host.mp3"))}));
    ASSERT_TRUE(create(window));
    QObject *probe = nullptr;
    // Starting a real stream takes network and decoding work, hence the minute's wait. The failure
    // text tests probe for null because the wait can also run out before the root object exists.
    ASSERT_TRUE(waitFor([&] {
        probe = probeOf(window);
        return probe && probe->property("playerAnswers").toStringList().contains(
                            QStringLiteral("playStart -> success \"Audio started successfully\""));
    }, 60000)) << (probe ? probe->property("playerAnswers").toStringList().join('\n').toStdString() : "no probe");
    // The title may come after the answer to playStart, so it has its own wait. The probe needs no
    // null check any more: the assertion before this one has established it.
    ASSERT_TRUE(waitFor([&] {
        return probe->property("notifications").toStringList().contains(
            QStringLiteral("updateMeta {\"artist\":\"Host Artist\",\"title\":\"Host Title\"}"));
    }, 60000)) << probe->property("notifications").toStringList().join('\n').toStdString();

    window.window()->close();
    ASSERT_TRUE(waitFor([&] { return window.engine() == nullptr; }, 60000));
}
#endif

#if KESTRUNE_HAVE_PLAYER_ENGINE
// A server that takes the connection and never answers: the stream's creation waits on it
// for the connect and read time-outs, unless shut-down cancels it.
TEST_F(HostTest, ClosingTheWindowCancelsAStreamStillConnecting)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> accepted;
    // One newConnection signal can stand for several waiting connections, so the loop takes them
    // until none is left. The sockets are kept open and unread, which holds the client in its wait
    // for an answer.
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = silent.nextPendingConnection())
            accepted << socket;
    });
    const QString url = QStringLiteral("http://127.0.0.1:%1/silent.mp3").arg(silent.serverPort());

    // The player's console lines go to a file for the time the window lives.
    OutputCapture console(STDERR_FILENO);
    {
        // The inner scope destroys the window before the captured text is read, so lines printed
        // during the shut-down are in it too.
        host::EngineWindow window(project({QStringLiteral("--play=") + url}));
        ASSERT_TRUE(create(window));
        // EXPECT rather than ASSERT from here on: if a wait fails, the window is still closed and
        // the console text is still collected for the failure message.
        EXPECT_TRUE(waitFor([&] { return !accepted.isEmpty(); })) << "the stream never connected";
        window.window()->close();
        EXPECT_TRUE(waitFor([&] { return window.engine() == nullptr; }));
    }
    // This has to come before the capture is released. A line still on its way to the console
    // would otherwise be missing from the text searched below.
    EXPECT_TRUE(player::flushConsole(std::chrono::seconds(10)));
    const QByteArray err = QByteArray::fromStdString(console.release());
    // Cancelled (23), not left to time out (12).
    EXPECT_TRUE(err.contains("Audio library stream creation error: 23\n")) << err.toStdString();
    // The sockets are children of the server. Deleting them first is fine, since a deleted child
    // leaves its parent's list and the server's destructor won't delete it again.
    qDeleteAll(accepted);
}
#endif

TEST_F(HostTest, ActivatingTheWindowAgainLeavesTheFocusWhereItWas)
{
    host::EngineWindow window(project());
    ASSERT_TRUE(create(window));
    QQuickWindow *w = window.window();
    ASSERT_TRUE(waitFor([&] { return w->isVisible(); }));
    QQuickItem *root = qobject_cast<QQuickItem *>(window.engine()->rootObject());
    ASSERT_NE(root, nullptr);
    // The UI module's root hands out the dialog's input field, so the test can ask exactly that
    // item whether it has the keys.
    auto *field = root->property("dialogField").value<QQuickItem *>();
    ASSERT_NE(field, nullptr);

    // The window loses the keyboard and gets it back, as when the listener switches away and
    // returns.
    auto reactivate = [&] {
        // The offscreen platform has no second window to switch to, so the events are made by hand
        // with the reason Qt gives for window activation. sendEvent returns after the handlers
        // have run, so the focus can be checked right after reactivate().
        QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QCoreApplication::sendEvent(w, &out);
        QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        QCoreApplication::sendEvent(w, &in);
    };
    struct Case {
        const char *name;
        bool dialogOpen;
    };
    // The order of the cases matters: the second closes the dialog that the first has opened.
    for (const Case c : {Case{"dialog open", true}, Case{"no dialog", false}}) {
        SCOPED_TRACE(c.name);
        // The functions are called by name in the QML root. A call that found no such function
        // would show in the waits below, which look for the effect on the field.
        QMetaObject::invokeMethod(root, c.dialogOpen ? "openDialog" : "closeDialog");
        if (c.dialogOpen) {
            ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); })) << "the open dialog did not take the keys";
        } else {
            ASSERT_TRUE(waitFor([&] { return !field->isVisible(); }));
            w->contentItem()->forceActiveFocus(); // the focus somewhere outside the view
        }
        reactivate();
        if (c.dialogOpen) {
            EXPECT_TRUE(field->hasActiveFocus()) << "the dialog lost the keys to the view behind it";
        } else {
            EXPECT_TRUE(window.engine()->view()->hasActiveFocus()) << "the view did not take the keys back";
        }
    }
}

// Keeps the event names in the order they arrive. The window manager works with a pointer to the
// listener, so a test has to remove it before it goes out of scope.
class RecordingListener : public plugins::WindowListener {
public:
    void onWindowEvent(plugins::WindowEvent event) override { events << QString::fromLatin1(plugins::windowEventName(event)); }
    QStringList events;
};

TEST_F(HostTest, WindowManagerDrivesTheRealWindow)
{
    host::EngineWindow window(project(), recordingHooks());
    ASSERT_TRUE(create(window));
    QQuickWindow *w = window.window();
    ASSERT_TRUE(waitFor([&] { return w->isVisible(); }));
    auto *wm = plugins::WindowManager::get();
    ASSERT_NE(wm, nullptr);
    ASSERT_TRUE(wm->ensureInitialized().isOk());
    RecordingListener listener;
    wm->addListener(&listener);

    plugins::WindowOptions options;
    options.size = QSize(900, 700);
    options.center = true;
    options.backgroundColor = QColor(0, 0, 0, 0);
    options.skipTaskbar = false;
    bool ready = false;
    // The options are applied along the way, so size, colour and position are checked after ready
    // has become true.
    wm->waitUntilReadyToShow(options, [&] { ready = true; });
    EXPECT_FALSE(ready) << "the completion runs later, never inside the call";
    ASSERT_TRUE(waitFor([&] { return ready; }));
    ASSERT_TRUE(wm->setTitle(QStringLiteral("Orvane Radio")).isOk());
    EXPECT_EQ(w->title(), QStringLiteral("Orvane Radio"));
    EXPECT_EQ(w->size(), QSize(900, 700));
    EXPECT_EQ(w->color(), QColor(0, 0, 0, 0));
    // The expected centre is taken from the visible area of the display where the window ended up.
    // It is the frame that is centred there, not the content area.
    const QRect area = plugins::Screen::get()->displayNearest(w->geometry().center()).visibleFrame;
    EXPECT_EQ(w->frameGeometry().center().x(), area.center().x());
    EXPECT_EQ(w->frameGeometry().center().y(), area.center().y());
    // bounds() speaks of the frame, while the size checked above is the content area's. The two
    // differ wherever the desktop draws a frame.
    EXPECT_EQ(wm->bounds(), w->frameGeometry());

    // Cleared so that events from the window's start can't satisfy the waits below.
    listener.events.clear();
    ASSERT_TRUE(wm->minimize().isOk());
    ASSERT_TRUE(waitFor([&] { return listener.events.contains("minimize"); }));
    EXPECT_TRUE(wm->isMinimized());
    // Hiding the window while it is minimised gives the combined state that the tray icon has to
    // undo in one call.
    ASSERT_TRUE(wm->hide().isOk());
    ASSERT_TRUE(waitFor([&] { return !w->isVisible() && listener.events.contains("hide"); }));

    // The tray icon's "show the window" brings it back from hidden and minimised.
    auto *tray = plugins::TrayIcon::get();
    ASSERT_TRUE(tray->initAppWindow().isOk());
    ASSERT_TRUE(tray->showAppWindow().isOk());
    // A minimised window still counts as visible in Qt, so the window state has to be checked as
    // well.
    ASSERT_TRUE(waitFor([&] { return w->isVisible() && !(w->windowStates() & Qt::WindowMinimized); }));
    EXPECT_TRUE(waitFor([&] { return listener.events.contains("show") && listener.events.contains("restore"); })) << listener.events.join(',').toStdString();

    // A close that the plug-in consumes never reaches the host: the engine keeps running.
    ASSERT_TRUE(wm->setPreventClose(true).isOk());
    listener.events.clear();
    // The "close" event is looked for straight after the call, without a wait: the listener must
    // hear of it before close() returns.
    ASSERT_TRUE(wm->close().isOk());
    EXPECT_TRUE(listener.events.contains("close"));
    // The condition is never true, so this just processes events for 300 ms. Shut-down runs after
    // the close, and a check made at once would pass even if it were about to begin.
    waitFor([] { return false; }, 300);
    EXPECT_NE(window.engine(), nullptr);
    EXPECT_TRUE(w->isVisible());

    // The listener is declared after the window and so destroyed before it. It is taken off here,
    // before the real close sends more events.
    wm->removeListener(&listener);
    ASSERT_TRUE(wm->setPreventClose(false).isOk());
    ASSERT_TRUE(wm->close().isOk());
    ASSERT_TRUE(waitFor([&] { return window.engine() == nullptr; }));
    EXPECT_EQ(events.back(), "audioStop engine=none");
}

TEST_F(HostTest, TrayIconCreatesWithAnIconFileAndKeepsItsToolTip)
{
    host::EngineWindow window(project(), recordingHooks());
    ASSERT_TRUE(create(window));
    auto *tray = plugins::TrayIcon::get();
    ASSERT_NE(tray, nullptr);
    EXPECT_FALSE(tray->setToolTip(QStringLiteral("early")).isOk()) << "no icon yet";

    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.ico"));
    // A failed create must name the path in its error and must leave the plug-in able to take a
    // good icon: the second create below uses the same object.
    const plugins::Status failed = tray->create(QStringLiteral("Orvane Radio"), missing, QStringLiteral("Orvane Radio"));
    EXPECT_FALSE(failed.isOk());
    EXPECT_TRUE(failed.error().contains(missing)) << failed.error().toStdString();

    const QString iconPath = dir.filePath(QStringLiteral("icon.png"));
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(QColor(245, 166, 35));
    ASSERT_TRUE(image.save(iconPath));
    ASSERT_TRUE(tray->create(QStringLiteral("Orvane Radio"), iconPath, QStringLiteral("Orvane Radio")).isOk());
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Orvane Radio"));
    // The text must come back exactly as given, with its leading and trailing space.
    ASSERT_TRUE(tray->setToolTip(QStringLiteral(" - ")).isOk());
    EXPECT_EQ(tray->toolTip(), QStringLiteral(" - "));
    EXPECT_TRUE(tray->popUpContextMenu().isOk()) << "a menu without entries shows nothing";

    window.window()->close();
    ASSERT_TRUE(waitFor([&] { return window.engine() == nullptr; }));
}

// Two linked pages on loopback, for the web view.
class PageServer : public QTcpServer {
public:
    PageServer()
    {
        // Port 0 lets the system choose a free one, which url() reads back through serverPort(). A
        // constructor can't report failure, so the test asks isListening().
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    const QByteArray request = socket->readAll();
                    // The path is the second word of the request line: "GET /two HTTP/1.1" gives
                    // "/two". A path other than that, or a request without a second word, gets the
                    // "News" page.
                    const QByteArray path = request.split(' ').value(1);
                    const QByteArray title = path == "/two" ? "Two" : "News";
                    const QByteArray body = "<html><head><title>" + title + "</title></head><body><a href=\"/two\">two</a></body></html>";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    // Closes after the pending bytes have been written, so the answer goes out
                    // whole.
                    socket->disconnectFromHost();
                });
                // The socket is in the middle of its own signal here, so it is deleted later, from
                // the event loop.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QUrl url(const char *path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(QLatin1String(path))); }
};

TEST_F(HostTest, WebViewShowsAPageAndMovesThroughItsHistory)
{
    PageServer server;
    ASSERT_TRUE(server.isListening());
    host::EngineWindow window(project(), recordingHooks());
    ASSERT_TRUE(create(window));
    QObject *probe = nullptr;
    ASSERT_TRUE(waitFor([&] { return (probe = probeOf(window)) != nullptr; }));

    plugins::WebViewController *controller = plugins::WebView::get()->createController(probe);
    using State = plugins::WebViewController::LoadingState;
    int completed = 0;
    QObject::connect(controller, &plugins::WebViewController::loadingStateChanged, [&](State state) {
        if (state == State::NavigationCompleted)
            ++completed;
    });
    QStringList steps;
    // Makes a callback that notes its name and result, such as "load ok" or "load failed" with the
    // error. The name is captured by value because the parameter is gone when the callback runs;
    // steps is captured by reference and collects the results in order.
    auto step = [&](const char *name) { return [&steps, name](const plugins::Status &s) { steps << QString::fromLatin1(name) + (s ? " ok" : " failed " + s.error()); }; };
    controller->initialize(step("initialize"));
    controller->setBackgroundColor(QColor(0, 0, 0, 0), step("background"));
    controller->loadUrl(server.url("/news"), step("load"));
    // The three calls are made without waiting in between, and their results must come in the same
    // order. No view exists yet, so "load ok" doesn't mean that a page has been shown.
    ASSERT_TRUE(waitFor([&] { return steps.size() == 3; }));
    EXPECT_EQ(steps, (QStringList{"initialize ok", "background ok", "load ok"}));

    // The page appears once QML draws the controller's view.
    probe->setProperty("webController", QVariant::fromValue<QObject *>(controller));
    QQuickItem *view = nullptr;
    // Searches depth-first through the visual children and returns the first web view. The class
    // is matched by name, which needs no private Qt header. A std::function is used because the
    // lambda calls itself.
    std::function<QQuickItem *(QQuickItem *)> findView = [&](QQuickItem *item) -> QQuickItem * {
        if (item->inherits("QQuickWebEngineView"))
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = findView(child))
                return found;
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return (view = findView(window.engine()->view())) != nullptr; }));
    auto titleIs = [&](const char *title) { return waitFor([&] { return view->property("title").toString() == QLatin1String(title); }, 60000); };
    ASSERT_TRUE(titleIs("News"));
    // The title can change before the load has finished, so the completed navigation is waited for
    // separately.
    ASSERT_TRUE(waitFor([&] { return completed >= 1; }));
    // The colour was set before there was a view, so this shows that the controller passes it on
    // to the view made later.
    EXPECT_EQ(view->property("backgroundColor").value<QColor>(), QColor(0, 0, 0, 0));

    // From here the history is News, then Two: back must show News and forward Two again. The
    // callbacks are empty because the title tells the result.
    controller->loadUrl(server.url("/two"), {});
    ASSERT_TRUE(titleIs("Two"));
    controller->goBack({});
    ASSERT_TRUE(titleIs("News"));
    controller->goForward({});
    ASSERT_TRUE(titleIs("Two"));
    // A reload leaves the title at "Two", so the navigation count is what can show it. The count
    // is taken before the call.
    const int before = completed;
    controller->reload({});
    ASSERT_TRUE(waitFor([&] { return completed > before; }, 60000));

    window.window()->close();
    ASSERT_TRUE(waitFor([&] { return window.engine() == nullptr; }));
}

TEST_F(HostTest, AMissingUiModuleFailsCreation)
{
    QTemporaryDir empty;
    // An empty data folder holds no module. create() must report that by its return value, with no
    // engine left behind; the window object itself still exists and stays hidden.
    host::EngineWindow window(host::BuildProject(empty.path(), {}), recordingHooks());
    EXPECT_FALSE(create(window));
    EXPECT_EQ(window.engine(), nullptr);
    EXPECT_FALSE(window.window()->isVisible());
}

// ---- the program as a process ----

class ProgramTest : public ::testing::Test {
protected:
    // bin/kestrune with lib/ beside bin/ and, when withUi, bin/data/qml holding the test
    // UI module: the build tree's layout (and a Windows install's), in a temporary folder.
    void layOut(bool withUi)
    {
        // gtest's ASSERT macros return from the function they stand in, so this helper returns
        // void and leaves its result in program.
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("bin/data")));
        program = root.filePath(QStringLiteral("bin/kestrune"));
        // The program is copied, not linked: a link would resolve to the build tree, and folders
        // looked up from the executable's place would be found there instead of here.
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRUNE_EXE), program));
        ASSERT_TRUE(QFile::link(QStringLiteral(KESTRUNE_LIB_DIR), root.filePath(QStringLiteral("lib"))));
        if (withUi) {
            ASSERT_TRUE(QFile::link(QStringLiteral(TESTUI_DATA_DIR "/qml"), root.filePath(QStringLiteral("bin/data/qml"))));
        }
    }

    // bin/kestrune with the shared libraries in lib/ (the build's RUNPATH) and, when withUi,
    // lib/kestrune/qml holding the test UI module: the layout by the file-system hierarchy
    // that `cmake --install` and the Debian package give, without a data folder beside bin/.
    void layOutByHierarchy(bool withUi)
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("bin")));
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("lib/kestrune")));
        program = root.filePath(QStringLiteral("bin/kestrune"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRUNE_EXE), program));
        // The libraries are linked one by one, so lib/ is a real folder that can hold
        // lib/kestrune. The pattern also matches versioned names such as "libx.so.6".
        const QDir libs(QStringLiteral(KESTRUNE_LIB_DIR));
        for (const QString &name : libs.entryList({QStringLiteral("*.so*")}, QDir::Files))
            ASSERT_TRUE(QFile::link(libs.filePath(name), root.filePath(QStringLiteral("lib/") + name)));
        if (withUi) {
            ASSERT_TRUE(QFile::link(QStringLiteral(TESTUI_DATA_DIR "/qml"), root.filePath(QStringLiteral("lib/kestrune/qml"))));
        }
    }

    // Runs a shell command line, so quoting is the shell's, as when a user types it.
    int runShell(const QString &commandLine, int timeoutMs = 60000)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The path travels in a variable, so the command lines can write "$KESTRUNE" in quotes
        // whatever characters the temporary path holds.
        env.insert(QStringLiteral("KESTRUNE"), program);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), commandLine});
        // -1 stands for a run that took too long and -2 for one that ended by a crash; neither can
        // be mistaken for an exit code. After a time-out, out and err keep their previous
        // contents. The second wait collects the killed process.
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        out = QString::fromUtf8(process.readAllStandardOutput());
        err = QString::fromUtf8(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }

    QTemporaryDir root;
    QString program;
    QString out;
    QString err;
};

TEST_F(ProgramTest, ClosingTheWindowEndsWithZeroAndArgumentsArriveInOrder)
{
    layOut(true);
    // The quoting tests what must survive: 'two words' stays one argument, "" arrives as an empty
    // one, and ünï keeps its letters. printf turns \377 into a byte that is not valid UTF-8; that
    // argument arrives as an empty string but keeps its place, so "last" is still the sixth.
    const int rc = runShell(QStringLiteral("\"$KESTRUNE\" --close-when-shown 'two words' \"\" ünï \"$(printf 'a\\377b')\" last"));
    ASSERT_EQ(rc, 0) << out.toStdString() << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("testui: args [\"--close-when-shown\",\"two words\",\"\",\"ünï\",\"\",\"last\"]\n")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("testui: visible at start no\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("testui: version 1.0.0+1 icon 16,22,24,32,48,64,128,256\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("testui: plugins connectivity,screen,tray,url_launcher,webview,window_manager\n")));
    // Both lines come from the same stream, so their positions in the text give their order in
    // time. indexOf returns -1 for a missing line, hence the two checks against 0 before the
    // comparison.
    const qsizetype frame = out.indexOf(QStringLiteral("testui: frame drawn"));
    const qsizetype shown = out.indexOf(QStringLiteral("testui: shown title=kestrune at 10,10 size 1280x720"));
    ASSERT_GE(frame, 0) << out.toStdString();
    ASSERT_GE(shown, 0) << out.toStdString();
    EXPECT_LT(frame, shown);
    EXPECT_TRUE(out.contains(QStringLiteral("testui: player playStart -> error Invalid Arguments: Expected a map of arguments")));
}

TEST_F(ProgramTest, LeavingFromQmlEndsWithZero)
{
    layOut(true);
    const int rc = runShell(QStringLiteral("\"$KESTRUNE\" --quit-when-shown"));
    ASSERT_EQ(rc, 0) << out.toStdString() << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("testui: shown"))) << out.toStdString();
}

TEST_F(ProgramTest, NoArgumentsGiveAnEmptyList)
{
    // Without arguments nothing tells the UI to close, so the shell does it. The program runs in
    // the background with its output in a file, which is searched up to 600 times, 0.1 s apart.
    // After the signal, wait fetches the program's exit code and cat passes its output on to this
    // test.
    layOut(true);
    // The signal ends it the orderly way, with 0, once the window is up.
    const int rc = runShell(QStringLiteral("\"$KESTRUNE\" > out.txt & pid=$!; "
                                           "for i in $(seq 600); do grep -q 'testui: shown' out.txt && break; sleep 0.1; done; "
                                           "kill -TERM $pid; wait $pid; rc=$?; cat out.txt; exit $rc").replace(QStringLiteral("out.txt"), root.filePath(QStringLiteral("out.txt"))));
    ASSERT_EQ(rc, 0) << out.toStdString() << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("testui: args []\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("testui: shown"))) << out.toStdString();
}

TEST_F(ProgramTest, AMissingUiModuleEndsWithOneAndSaysWhereItLooked)
{
    layOut(false);
    const int rc = runShell(QStringLiteral("\"$KESTRUNE\" a b"));
    EXPECT_EQ(rc, 1) << err.toStdString();
    // The canonical path is used because the temporary folder may itself be reached through a
    // link, while the message names the resolved place. The folder bin/data exists here without a
    // qml folder in it, and that is where the program must look.
    const QString moduleDir = QDir(root.path()).canonicalPath() + QStringLiteral("/bin/data/qml/Kestrune/App");
    EXPECT_TRUE(err.contains(QStringLiteral("kestrune: cannot start the UI: the UI module Kestrune.App is missing: no %1/qmldir").arg(moduleDir)))
        << err.toStdString();
    // No line from the test UI means that no QML ran before the program gave up.
    EXPECT_FALSE(out.contains(QStringLiteral("testui:")));
}

TEST_F(ProgramTest, TheLayoutByTheFileSystemHierarchyFindsTheModuleInLibKestrune)
{
    layOutByHierarchy(true);
    // Starting from / makes sure that the module is found from the program's own place and not
    // from the working folder.
    const int rc = runShell(QStringLiteral("cd / && \"$KESTRUNE\" --quit-when-shown"));
    ASSERT_EQ(rc, 0) << out.toStdString() << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("testui: shown"))) << out.toStdString();
}

TEST_F(ProgramTest, AMissingModuleInTheHierarchyIsLookedForInLibKestrune)
{
    layOutByHierarchy(false);
    const int rc = runShell(QStringLiteral("\"$KESTRUNE\""));
    EXPECT_EQ(rc, 1) << err.toStdString();
    // The counterpart of the test with an empty bin/data: without that folder, the place named in
    // the message is lib/kestrune.
    const QString moduleDir = QDir(root.path()).canonicalPath() + QStringLiteral("/lib/kestrune/qml/Kestrune/App");
    EXPECT_TRUE(err.contains(QStringLiteral("the UI module Kestrune.App is missing: no %1/qmldir").arg(moduleDir))) << err.toStdString();
}

TEST_F(ProgramTest, RunningAsRootSaysOnceThatTheWebEngineHasNoSandbox)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    layOut(true);
    const QString line = QStringLiteral("kestrune: running as root: the web engine of the news page runs without its sandbox\n");
    // runShell passes the test's own environment on, so the variable is removed first in case it
    // is set there.
    ASSERT_EQ(runShell(QStringLiteral("env -u QTWEBENGINE_DISABLE_SANDBOX \"$KESTRUNE\" --quit-when-shown")), 0) << err.toStdString();
    EXPECT_EQ(err.count(line), 1) << err.toStdString();
    // Switched off by whoever started it: theirs to know.
    ASSERT_EQ(runShell(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1 \"$KESTRUNE\" --quit-when-shown")), 0) << err.toStdString();
    // The search is for the bare word, so any wording of the notice would fail here, not just the
    // line above.
    EXPECT_FALSE(err.contains(QStringLiteral("sandbox"))) << err.toStdString();
}

} // namespace
