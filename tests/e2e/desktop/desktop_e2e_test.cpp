// The desktop integration end to end: the real host (EngineWindow, the player engine, the
// audio library writing to SDL's disk output), the real UI module and the local radio
// service, on a private session bus. playerctl, Debian's MPRIS client, stands for the
// desktop's media keys and player controls; a stand-in notification service on the same bus
// receives the song notifications; the service's source is stopped for a while to drop the
// stream.

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <memory>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QQuickItem>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "plugins/api/connectivity.h"
#include "web_engine_first.h"
#include "window_harness.h"

using Json = nlohmann::ordered_json;

namespace {

// Turns milliseconds into file offsets in loudnessSince. A frame is two 4-byte floats, so one
// second of output is 44100 * 8 = 352800 bytes.
constexpr int kRate = 44100; // the audio library's output rate

// What the play/stop button shows: kPlay while paused, kStop while playing. The tests compare its
// text with these private-use code points.
const QString kPlay = QStringLiteral("\ue037");
const QString kStop = QStringLiteral("\ue047");
const QString kReconnect = QStringLiteral("\ue863");

// Splits one binary into two runs: when the variable is set, the bus tests skip and the last test
// runs; otherwise the reverse. Being set is enough, even to an empty value.
bool withoutBus()
{
    return qEnvironmentVariableIsSet("KESTRUNE_TEST_NO_SESSION_BUS");
}

QTemporaryDir &scratch()
{
    // Created on the first call and deleted with its contents when the process ends, so the sound
    // file and the recordings share one lifetime.
    static QTemporaryDir dir;
    return dir;
}

QString soundFile()
{
    // SDL is given this path before it starts and the loudness helpers read it back, so both sides
    // must get it from here.
    return scratch().filePath(QStringLiteral("output.f32"));
}

// The loudness of the left channel from byte offset `from` on, skipping skipMs after it.
double loudnessSince(qint64 from, int skipMs = 300)
{
    // Opened anew on each call because the file is still growing. A file that cannot be opened
    // counts as loudness 0.
    QFile file(soundFile());
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Worked through for skipMs 300: 300 * 44100 / 1000 = 13230 frames, times 8 = 105840 bytes
    // past the mark. The multiplication runs first, in 64 bits, so the division loses less than a
    // frame.
    const qint64 start = from + qint64(skipMs) * kRate / 1000 * 8;
    // The mark can fall inside a frame while the output is being written. Rounding down, say from
    // 70563 to 70560, keeps the floats aligned and the left channel at the even indices.
    file.seek(start - start % 8);
    const QByteArray bytes = file.readAll();
    const auto *samples = reinterpret_cast<const float *>(bytes.constData());
    // Whole frames only: the division drops a frame that was half written when the file was read.
    const qsizetype frames = bytes.size() / 8;
    double sum = 0;
    for (qsizetype i = 0; i < frames; ++i)
        sum += double(samples[2 * i]) * samples[2 * i];
    // The root of the mean square, so a steady 0.5 gives 0.5 and a full-scale sine about 0.71.
    // With no frames the result is 0 instead of a division by zero.
    return frames ? std::sqrt(sum / double(frames)) : 0;
}

qint64 soundMark()
{
    // A fresh QFileInfo asks the file system each time; one that is kept may go on answering with
    // a remembered size. A missing file gives 0.
    return QFileInfo(soundFile()).size();
}

// The app's diagnostic lines, kept so a test can read what the player wrote down.
QMutex g_logLock;
// Grows for the whole process and is not cleared between tests. A test that cares about new lines
// takes a count first and later looks past it with mid().
QStringList g_log;
// Stays null until qInstallMessageHandler has returned. A line logged from another thread in that
// moment already reaches keepLine, hence the null check there.
QtMessageHandler g_previousHandler = nullptr;

// Runs on whichever thread logs. The line is stored under the lock, then passed on to the earlier
// handler so it still shows in the test output.
void keepLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        // Held for the append alone, so slow output in the earlier handler does not hold up a test
        // that is reading the log.
        QMutexLocker lock(&g_logLock);
        g_log << message;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

QStringList logLinesWith(const QString &part)
{
    // The result is a copy in order of arrival, so the caller can work on it without the lock. The
    // match is a case-sensitive substring.
    QMutexLocker lock(&g_logLock);
    return g_log.filter(part);
}

// Depth first over the visual tree, appending to out, with root itself included. It serves where
// several items share an object name and have to be counted.
void collectItems(QQuickItem *root, const QString &name, QList<QQuickItem *> &out)
{
    if (!root)
        return;
    if (root->objectName() == name)
        out << root;
    for (QQuickItem *child : root->childItems())
        collectItems(child, name, out);
}

// org.freedesktop.Notifications as a desktop offers it, on a connection of its own: it keeps
// what it was asked to show and answers with an id, as a notification server does.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One record per Notify call, replacements included, so the list's size counts calls and not
    // the notifications still on screen.
    struct Shown {
        QString appName, summary, body, imagePath;
        uint replacesId = 0;
        uint id = 0;
    };
    // Filled on this thread while events are processed, so the tests read it between waits without
    // a lock.
    QList<Shown> shown;

public slots:
    // The argument types and their order are the D-Bus signature: QtDBus matches an incoming call
    // to a slot by them. The unnamed ones (icon, actions, timeout) must stay although nothing
    // reads them.
    uint Notify(const QString &appName, uint replacesId, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &hints, int)
    {
        Shown s{appName, summary, body, hints.value(QStringLiteral("image-path")).toString(), replacesId, 0};
        // A replacement keeps the id it replaces. A new one gets the list size plus 1: the first
        // is 1, so 0 stays free to mean "replaces nothing", and since the list only grows a new id
        // was not given out before.
        s.id = replacesId ? replacesId : uint(shown.size() + 1);
        // The picture is read while it exists, as a server does when it shows it.
        s.imagePath = QImage(s.imagePath).isNull() ? QString() : s.imagePath;
        shown << s;
        return s.id;
    }
    // Announces body text but no body markup, so a client has to treat what it sends as plain
    // text.
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    // Accepts the call and keeps the record, so a client closing its notification does not change
    // the counts the tests wait for.
    void CloseNotification(uint) {}
    // QtDBus sends the return value as the first reply argument and the reference parameters after
    // it, which gives the order name, vendor, version, specification version.
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("kestrune tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("stand-in");
    }
};

class DesktopE2eTest : public WindowHarness {
protected:
    static void SetUpTestSuite()
    {
        // Comes before the application starts: the bus address is taken from the environment when
        // the session bus is first connected to, and a later change would leave the player on
        // another bus.
        if (!withoutBus())
            startPrivateBus();
        // SDL reads both variables when it opens its audio. From then on the samples go to the
        // file instead of a sound card, so the tests can measure them.
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", soundFile().toLocal8Bit());
        startApplication("desktop_e2e_test", prepareWebEngine);
        // The same names as in setSwitches, so a QSettings made without names opens the very store
        // the tests write to.
        QCoreApplication::setOrganizationName(QStringLiteral("velmora"));
        QCoreApplication::setApplicationName(QStringLiteral("kestrune"));
        g_previousHandler = qInstallMessageHandler(keepLine);
    }

    static void TearDownTestSuite()
    {
        // The daemon forked away from this process and would outlive it. The check matters: the
        // pid is -1 when no bus was started, and kill with -1 signals every process the user may
        // signal.
        if (s_busPid > 0)
            ::kill(s_busPid, SIGTERM);
    }

    // A session bus of this test's own, shared with the clients it starts.
    static void startPrivateBus()
    {
        // With --fork the command started here returns once the daemon is in the background, so
        // pclose does not wait for the bus to end. The daemon prints its address on one line and
        // its pid on the next.
        FILE *out = ::popen("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1", "r");
        if (!out)
            return;
        char address[512] = {}, pid[32] = {};
        // Both lines are needed. If dbus-daemon is not installed nothing is read, s_busPid stays
        // -1 and SetUp skips the tests.
        if (std::fgets(address, sizeof address, out) && std::fgets(pid, sizeof pid, out)) {
            s_busPid = std::atoi(pid);
            QByteArray text(address);
            // Trimmed because fgets keeps the line break. Programs started later inherit the
            // variable, so playerctl and dbus-send reach the same bus.
            qputenv("DBUS_SESSION_BUS_ADDRESS", text.trimmed());
        }
        ::pclose(out);
    }

    void SetUp() override
    {
        // A skip here keeps the test body from running, but TearDown still runs, which is why that
        // asks for the service again.
        if (!control.available())
            GTEST_SKIP() << "needs the local radio service: run through scripts/test-session";
        if (!withoutBus() && s_busPid <= 0)
            GTEST_SKIP() << "needs dbus-daemon for a private session bus";
        control.reset();
        // The tests wait for particular titles and count notifications, so the song has to stay
        // put until setSong changes it.
        ServiceControl::call(controlBase(), "POST", QStringLiteral("/rotation"), Json{{"paused", true}});
        stations = stationDocument();
        // Two stations at least, because start() waits for the second entry and tests step to it
        // by name and by id.
        ASSERT_TRUE(stations.is_object() && stations.size() >= 2);
        // ordered_json keeps the document's order, so begin() is the first station listed. The
        // tests take it to be the drawer's first row, stationEntry0.
        firstSlug = QString::fromStdString(stations.begin().key());
        setSong(QStringLiteral("Ölfarben"), QStringLiteral("Desktop Song"));
        // Each test begins with both switches off; one that needs a switch turns it on before
        // start().
        setSwitches(false, false);
    }

    void TearDown() override
    {
        stop();
        // The reset undoes the paused rotation and the titles set here for whoever uses the
        // service next, and comes after the player has been stopped.
        if (control.available())
            ServiceControl::call(controlBase(), "POST", QStringLiteral("/reset"), Json::object());
        setSwitches(false, false);
    }

    static void setSwitches(bool reconnect, bool songNotifications)
    {
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("velmora"), QStringLiteral("kestrune"));
        store.setValue(QStringLiteral("reconnect"), reconnect);
        store.setValue(QStringLiteral("songNotifications"), songNotifications);
        // Writes the values out at once, so that another QSettings object or process reads them;
        // without it they could wait for the event loop.
        store.sync();
    }

    // Acts on the first station only and needs firstSlug, so it can be called once SetUp has read
    // the station document.
    void setSong(const QString &artist, const QString &title)
    {
        ServiceControl::call(controlBase(), "POST", QStringLiteral("/title"),
                             Json{{"station", firstSlug.toStdString()}, {"artist", artist.toStdString()},
                                  {"title", title.toStdString()}});
    }

    QString stationName(int row) const
    {
        auto it = stations.begin();
        // The row counts in document order from 0 and must be below the number of stations. SetUp
        // assures rows 0 and 1, the ones used here.
        std::advance(it, row);
        return QString::fromStdString((*it)["name"].get<std::string>());
    }

    void start()
    {
        ASSERT_TRUE(openWindow(QStringLiteral("playerBar")));
        // The second entry stands for the whole list: once it exists the drawer has been filled
        // from the service and rows 0 and 1 can be clicked.
        ASSERT_TRUE(waitFor([&] { return item("stationEntry1") != nullptr; }, 20000)) << "the catalogue did not arrive";
        // In front, as a window the listener just started is.
        window->window()->requestActivate();
        // Key presses need the focus, and the notification test needs a window that is in front,
        // so the test goes on only when it is active.
        ASSERT_TRUE(waitFor([&] { return window->window()->isActive(); }));
    }

    // Runs a desktop tool to its end while this process keeps answering on the bus.
    static QString run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        // Blocking in waitForFinished would stall the test: playerctl waits for the player's
        // answer, and the player lives in this process and answers from its event loop.
        if (!waitFor([&] { return process.state() == QProcess::NotRunning; }, 20000)) {
            process.kill();
            process.waitForFinished();
            // Matches no expected answer, so a tool that hangs fails the comparison instead of
            // passing as empty output.
            return QStringLiteral("<timed out>");
        }
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    static QString playerctl(const QStringList &arguments)
    {
        // -p limits the tool to this player, so another one on the same bus cannot answer in its
        // place.
        return run(QStringLiteral("playerctl"), QStringList{QStringLiteral("-p"), QStringLiteral("kestrune")} + arguments);
    }

    QObject *screen() const { return objectOfClass("app::MainScreen"); }

    // Whether the icecast mount at url has its source again (answers 200).
    static bool mountAnswers(const QString &url)
    {
        QNetworkAccessManager network;
        QNetworkReply *reply = network.get(QNetworkRequest(QUrl(url)));
        int status = 0;
        // A live stream has no end, so waiting for the body would run into the timeout. The status
        // is taken as soon as the headers are in, and abort() then finishes the reply.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
            status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            reply->abort();
        });
        // With no headers within 5 s the status is still 0 and the mount counts as not answering.
        waitFor([&] { return reply->isFinished(); }, 5000);
        delete reply;
        return status == 200;
    }

    // Records for listenMs, then judges what was written in that time less the first 200 ms: with
    // 800 ms, about 600 ms of sound. The wait's condition never holds, so it is a plain delay
    // during which events still run.
    bool heard(int listenMs = 800)
    {
        const qint64 mark = soundMark();
        waitFor([] { return false; }, listenMs);
        return loudnessSince(mark, 200) > 0.05;
    }

    bool silent(int listenMs = 800)
    {
        const qint64 mark = soundMark();
        waitFor([] { return false; }, listenMs);
        // Far below the 0.05 that heard() asks for, so a faint remainder between the two limits is
        // neither heard nor silent. Nothing written at all gives 0 and counts as silent.
        return loudnessSince(mark, 200) < 0.001;
    }

    // Above 0 only while the private bus was started by startPrivateBus; SetUp and
    // TearDownTestSuite decide by it.
    static inline pid_t s_busPid = -1;
    // Read afresh in SetUp for each test: an object keyed by station slug, in the service's order.
    Json stations;
    QString firstSlug;
};

TEST_F(DesktopE2eTest, PlayerctlSeesTheSongAndDrivesThePlayer)
{
    if (withoutBus())
        GTEST_SKIP();
    start();
    // The player takes its bus name some time after the window is up, so the list is asked again
    // until the name appears.
    ASSERT_TRUE(waitFor([&] { return run("playerctl", {"-l"}).split('\n').contains("kestrune"); }))
        << run("playerctl", {"-l"}).toStdString();
    EXPECT_EQ(playerctl({"status"}), "Stopped");

    // Next with nothing chosen: the first station of the drawer plays.
    playerctl({"next"});
    ASSERT_TRUE(waitFor([&] { return playerctl({"status"}) == "Playing"; }, 20000));
    ASSERT_TRUE(waitFor([&] { return heard(); }, 20000)) << "no sound from the first station";
    ASSERT_TRUE(waitFor([&] { return playerctl({"metadata", "title"}) == "Desktop Song"; }, 20000));
    EXPECT_EQ(playerctl({"metadata", "artist"}), "Ölfarben");
    EXPECT_EQ(playerctl({"metadata", "album"}), stationName(0));
    // The cover arrives after the title, once its lookup has ended. Comparing earlier could meet
    // an address that is about to change.
    ASSERT_TRUE(waitFor([&] { return playerctl({"metadata", "mpris:artUrl"}).endsWith(".jpg"); }));
    EXPECT_EQ(playerctl({"metadata", "mpris:artUrl"}), screen()->property("playback").value<QObject *>()->property("albumArtUrl").toString())
        << "the cover the player bar shows";
    EXPECT_TRUE(playerctl({"metadata", "mpris:trackid"}).contains("/org/kestrune/track/"))
        << playerctl({"metadata", "mpris:trackid"}).toStdString();

    // play-pause pauses and resumes through the play/stop button's request. A desktop that
    // only listens (PropertiesChanged) sees each change as it happens.
    QProcess follower;
    follower.start(QStringLiteral("playerctl"), {"-p", "kestrune", "--follow", "status"});
    ASSERT_TRUE(follower.waitForStarted());
    // The first line must be out before the state changes, or the follower would start with
    // "Paused" and the sequence below would not match.
    ASSERT_TRUE(waitFor([&] { return follower.canReadLine(); })) << "playerctl --follow printed nothing";
    playerctl({"play-pause"});
    ASSERT_TRUE(waitFor([&] { return playerctl({"status"}) == "Paused"; }));
    // The status changes at once while sound already buffered may still play, so silence gets a
    // wait of its own.
    ASSERT_TRUE(waitFor([&] { return silent(); }, 10000)) << "pausing did not silence the output";
    EXPECT_EQ(text("playSymbol"), kPlay);
    playerctl({"play-pause"});
    ASSERT_TRUE(waitFor([&] { return playerctl({"status"}) == "Playing"; }));
    ASSERT_TRUE(waitFor([&] { return heard(); }, 10000));
    EXPECT_EQ(text("playSymbol"), kStop);
    // Three lines end in three line breaks and split into four parts, the last one empty. peek
    // leaves the text in place for readAll below.
    ASSERT_TRUE(waitFor([&] { return QString::fromUtf8(follower.peek(4096)).split('\n').size() >= 4; }));
    EXPECT_EQ(QString::fromUtf8(follower.readAll()).split('\n').mid(0, 3), QStringList({"Playing", "Paused", "Playing"}));
    // With --follow the tool runs until it is ended.
    follower.kill();
    follower.waitForFinished();

    // Next and previous walk the drawer's stations.
    playerctl({"next"});
    // The album field carries the station's name, so it tells which station was chosen.
    ASSERT_TRUE(waitFor([&] { return playerctl({"metadata", "album"}) == stationName(1); }, 20000));
    EXPECT_EQ(playerctl({"status"}), "Playing");
    playerctl({"previous"});
    ASSERT_TRUE(waitFor([&] { return playerctl({"metadata", "album"}) == stationName(0); }, 20000));

    // The volume follows the speaker button: 0 mutes, more unmutes.
    playerctl({"volume", "0"});
    ASSERT_TRUE(waitFor([&] { return text("speakerSymbol") == QStringLiteral("\ue04f"); }));
    EXPECT_EQ(playerctl({"volume"}).toDouble(), 0.0);
    playerctl({"volume", "1"});
    ASSERT_TRUE(waitFor([&] { return text("speakerSymbol") == QStringLiteral("\ue050"); }));
    // More than 0 is the listener's level too: the slider moves, the desktop reads it back.
    playerctl({"volume", "0.4"});
    // Exact comparison works because 0.4 is read from text into the same double on both sides and
    // is not computed in steps.
    ASSERT_TRUE(waitFor([&] { return item("volumeSlider")->property("value").toDouble() == 0.4; }));
    EXPECT_EQ(playerctl({"volume"}).toDouble(), 0.4);
    playerctl({"volume", "1"});
    ASSERT_TRUE(waitFor([&] { return item("volumeSlider")->property("value").toDouble() == 1.0; }));

    playerctl({"stop"});
    ASSERT_TRUE(waitFor([&] { return playerctl({"status"}) == "Stopped"; }));
    ASSERT_TRUE(waitFor([&] { return silent(); }, 10000));

    // Raise brings back a window that was hidden to the notification area.
    window->window()->hide();
    ASSERT_FALSE(window->window()->isVisible());
    // Sent without asking for a reply, so dbus-send may end before the player has acted; the wait
    // below covers that.
    run("dbus-send", {"--session", "--type=method_call", "--dest=org.mpris.MediaPlayer2.kestrune",
                      "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Raise"});
    ASSERT_TRUE(waitFor([&] { return window->window()->isVisible(); })) << "Raise did not show the window";
}

TEST_F(DesktopE2eTest, ASongChangeIsNotifiedWhileTheWindowIsHidden)
{
    if (withoutBus())
        GTEST_SKIP();
    // A named connection of its own makes the service a separate client on the bus, as a real
    // desktop's would be, even though it shares the player's process.
    QDBusConnection desktop = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("desktop"));
    ASSERT_TRUE(desktop.isConnected());
    NotificationService service;
    // The object is registered before the name is taken, so a caller that sees the name also finds
    // the object.
    ASSERT_TRUE(desktop.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(desktop.registerService(QStringLiteral("org.freedesktop.Notifications")));
    setSwitches(false, true);

    start();
    click("stationEntry0");
    ASSERT_TRUE(waitFor([&] { return text("songTitle") == "Desktop Song"; }, 20000));
    // The cover lookup of that song has ended (a notification would have gone out with it).
    ASSERT_TRUE(waitFor([&] { return screen()->property("playback").value<QObject *>()->property("albumArtUrl").toString().contains("/meta/cache/"); }));
    // That nothing comes can only be shown by giving it time to come.
    settle(500);
    EXPECT_TRUE(service.shown.isEmpty()) << "the window is in front: no notification";

    // Hidden before the song changes; the other way round the change could still meet a window in
    // front.
    window->window()->hide();
    setSong(QStringLiteral("Zweite Band"), QStringLiteral("Second Song"));
    ASSERT_TRUE(waitFor([&] { return service.shown.size() == 1; }, 20000));
    EXPECT_EQ(service.shown[0].appName, "Orvane Radio");
    EXPECT_EQ(service.shown[0].summary, "Second Song");
    EXPECT_EQ(service.shown[0].body, "Zweite Band");
    EXPECT_FALSE(service.shown[0].imagePath.isEmpty()) << "the cover comes as a picture file";
    EXPECT_EQ(service.shown[0].replacesId, 0u);

    // One at a time: the next song replaces the notification of the one before.
    setSong(QStringLiteral("Dritte Band"), QStringLiteral("Third <Song>"));
    ASSERT_TRUE(waitFor([&] { return service.shown.size() == 2; }, 20000));
    EXPECT_EQ(service.shown[1].summary, "Third <Song>");
    // Traced: the first call had replacesId 0 and was answered with 1, so the second has to carry
    // 1.
    EXPECT_EQ(service.shown[1].replacesId, service.shown[0].id);

    // The player goes first, while the service it talks to is still there; then the name is given
    // up and the connection closed.
    stop();
    desktop.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
}

TEST_F(DesktopE2eTest, ADroppedStreamComesBackWhenSwitchedOnAndStaysSilentWhenOff)
{
    if (withoutBus())
        GTEST_SKIP();
    // Off comes first, then on. Each round opens a new window after the switch is stored and
    // closes it at the end.
    for (const bool reconnect : {false, true}) {
        SCOPED_TRACE(reconnect ? "reconnect on" : "reconnect off");
        setSwitches(reconnect, false);
        start();
        // The log still holds the lines of earlier rounds and tests. These two counts mark where
        // this round begins.
        const int logged = int(logLinesWith(QStringLiteral("reconnect")).size());
        const int ended = int(logLinesWith(QStringLiteral("the stream ended")).size());
        click("stationEntry0");
        ASSERT_TRUE(waitFor([&] { return heard(); }, 20000)) << "no sound from the first station";

        // The station's source goes away for 5 s and comes back.
        ServiceControl::call(controlBase(), "POST", QStringLiteral("/source"),
                             Json{{"station", firstSlug.toStdString()}, {"seconds", 5}});
        // What was buffered plays out first; then the stream ends.
        ASSERT_TRUE(waitFor([&] { return logLinesWith(QStringLiteral("the stream ended")).size() > ended; }, 30000));
        if (reconnect) {
            // Up to 60 s, because the attempts are spaced out and the first ones can fall into the
            // 5 s without a source.
            ASSERT_TRUE(waitFor(
                [&] {
                    return !logLinesWith(QStringLiteral("reconnect")).mid(logged).filter(QStringLiteral("playing again")).isEmpty();
                },
                60000))
                << "no attempt succeeded";
            ASSERT_TRUE(waitFor([&] { return heard(); }, 20000)) << "the sound did not come back";
            const QStringList lines = logLinesWith(QStringLiteral("reconnect")).mid(logged);
            EXPECT_FALSE(lines.filter(QStringLiteral("next attempt in")).isEmpty()) << lines.join('\n').toStdString();
            EXPECT_FALSE(lines.filter(QStringLiteral("playing again")).isEmpty()) << lines.join('\n').toStdString();
            EXPECT_EQ(text("playSymbol"), kStop);
        } else {
            EXPECT_FALSE(logLinesWith(QStringLiteral("the stream ended")).mid(ended).filter(QStringLiteral("reconnecting is off")).isEmpty());
            ASSERT_TRUE(waitFor([&] { return silent(); }, 20000)) << "the stream did not drop";
            // Once the source is back, the player still does not try.
            const QString url = QString::fromStdString(stations.begin().value()["url1"].get<std::string>());
            // Without this wait the silence below would prove little: there has to be a stream
            // again that the player could have picked up.
            ASSERT_TRUE(waitFor([&] { return mountAnswers(url); }, 30000)) << "the source did not come back";
            EXPECT_TRUE(silent(3000)) << "nothing is retried while reconnecting is off";
            // Silence alone could also hide an attempt that failed, so the log must show none
            // since the round began.
            EXPECT_TRUE(logLinesWith(QStringLiteral("reconnect: attempt")).mid(logged).isEmpty());
        }
        stop();
    }
}

TEST_F(DesktopE2eTest, LosingTheNetworkWhilePlayingShowsTheDialogOncePerLoss)
{
    if (withoutBus())
        GTEST_SKIP();
    start();
    click("stationEntry0");
    ASSERT_TRUE(waitFor([&] { return heard(); }, 20000));
    auto *connectivity = plugins::Connectivity::get();
    ASSERT_NE(connectivity, nullptr);
    // Counts the dialogs titled "Notification" in the whole window. Other dialogs use the same
    // object name, so the text decides, and those left open count too.
    auto notices = [&] {
        QList<QQuickItem *> titles;
        collectItems(window->window()->contentItem(), QStringLiteral("dialogTitle"), titles);
        int count = 0;
        for (QQuickItem *title : titles)
            count += title->property("text").toString() == QLatin1String("Notification") ? 1 : 0;
        return count;
    };

    // Emitting the signal by hand plays the loss through while the machine's network, and with it
    // the stream, stays up.
    emit connectivity->connectivityChanged(plugins::Connectivity::Kind::None);
    ASSERT_TRUE(waitFor([&] { return notices() == 1; }));
    EXPECT_EQ(text("dialogText"), "Lost Internet Connection");
    emit connectivity->connectivityChanged(plugins::Connectivity::Kind::None);
    settle(500);
    EXPECT_EQ(notices(), 1) << "the same loss is told once";

    // A connection in between makes the next loss a new one. The first dialog was not closed, so
    // two are now counted.
    emit connectivity->connectivityChanged(plugins::Connectivity::Kind::Ethernet);
    emit connectivity->connectivityChanged(plugins::Connectivity::Kind::None);
    ASSERT_TRUE(waitFor([&] { return notices() == 2; })) << "a new loss is told again";
}

TEST_F(DesktopE2eTest, KeysPlayMuteAskToExitAndWalkTheOpenDrawer)
{
    if (withoutBus())
        GTEST_SKIP();
    start();
    QObject *drawer = window->engine()->rootObject()->findChild<QObject *>("stationDrawer");
    ASSERT_NE(drawer, nullptr);
    // position runs from 0 (closed) to 1 (open) as the drawer slides; 0.99 accepts the end of the
    // animation without asking for an exact value.
    ASSERT_TRUE(waitFor([&] { return drawer->property("position").toDouble() > 0.99; }, 20000));

    // Down marks the first station, Down again the second, Enter plays it.
    ASSERT_TRUE(waitFor([&] { return drawer->property("opened").toBool(); }));
    QTest::keyClick(window->window(), Qt::Key_Down);
    QTest::keyClick(window->window(), Qt::Key_Down);
    QTest::keyClick(window->window(), Qt::Key_Return);
    // The station after the first in document order, which is where two presses of Down should
    // land.
    const qint64 secondId = std::next(stations.begin())->at("id").get<qint64>();
    ASSERT_TRUE(waitFor([&] { return screen()->property("catalogue").value<QObject *>()->property("currentStationId").toLongLong() == secondId; }))
        << "focus window " << (QGuiApplication::focusWindow() == window->window() ? "is" : "is not") << " the player's";
    ASSERT_TRUE(waitFor([&] { return drawer->property("position").toDouble() < 0.01; }));
    ASSERT_TRUE(waitFor([&] { return heard(); }, 20000));

    // Space is the play/stop button: the first press after a selection pauses, the next plays.
    QTest::keyClick(window->window(), Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return silent(); }, 10000)) << "Space did not pause";
    QTest::keyClick(window->window(), Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return text("playSymbol") == kStop; }));

    QTest::keyClick(window->window(), Qt::Key_M);
    ASSERT_TRUE(waitFor([&] { return text("speakerSymbol") == QStringLiteral("\ue04f"); }));
    QTest::keyClick(window->window(), Qt::Key_M);
    ASSERT_TRUE(waitFor([&] { return text("speakerSymbol") == QStringLiteral("\ue050"); }));

    // With the drawer closed Down lowers the level, to silence at 0 %; Up and + raise it. The
    // wheel over the slider moves it a step a notch.
    const auto level = [&] { return item("volumeSlider")->property("value").toDouble(); };
    // Twenty steps of 0.05 lead from 1 to 0. Ten of Up and ten of Plus below go the same way back,
    // so each of the two keys must do its share.
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(window->window(), Qt::Key_Down);
    ASSERT_TRUE(waitFor([&] { return level() == 0.0; })) << level();
    ASSERT_TRUE(waitFor([&] { return silent(); }, 10000)) << "the level 0 was not heard";
    // Level and mute are separate: at level 0 the output is silent, yet the button keeps its
    // unmuted symbol.
    EXPECT_EQ(text("speakerSymbol"), QStringLiteral("\ue050")) << "the level is no mute";
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(window->window(), Qt::Key_Up);
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(window->window(), Qt::Key_Plus);
    ASSERT_TRUE(waitFor([&] { return level() == 1.0; })) << level();
    ASSERT_TRUE(waitFor([&] { return heard(); }, 10000)) << "the level 1 was not heard";
    QQuickItem *slider = item("volumeSlider");
    const QPointF centre = slider->mapToScene(QPointF(slider->width() / 2, slider->height() / 2));
    // Angles are in eighths of a degree, so -120 is 15 degrees, one notch towards the user: down
    // one step, from 1 to 0.95.
    QWheelEvent notch(centre, slider->window()->mapToGlobal(centre.toPoint()), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Sent to the window and not to the slider, so the event finds its target by position, as one
    // from a real mouse does.
    QCoreApplication::sendEvent(slider->window(), &notch);
    EXPECT_TRUE(waitFor([&] { return level() == 0.95; })) << level();
    QTest::keyClick(window->window(), Qt::Key_Up);
    EXPECT_TRUE(waitFor([&] { return level() == 1.0; })) << level();

    QTest::keyClick(window->window(), Qt::Key_Q, Qt::ControlModifier);
    // The button does not exist before the dialog opens, so the null check has to come before
    // isVisible().
    ASSERT_TRUE(waitFor([&] { return item("dialogButton_No") && item("dialogButton_No")->isVisible(); }));
    EXPECT_EQ(text("dialogTitle"), "Exit App");
    click("dialogButton_No");
    ASSERT_TRUE(waitFor([&] { return item("dialogButton_No") == nullptr; }));
    EXPECT_NE(window->engine(), nullptr);
}

TEST_F(DesktopE2eTest, TheSettingsEntryOpensTheSwitchesAndTheyAreKept)
{
    if (withoutBus())
        GTEST_SKIP();
    start();
    QObject *drawer = window->engine()->rootObject()->findChild<QObject *>("stationDrawer");
    ASSERT_TRUE(waitFor([&] { return drawer->property("position").toDouble() > 0.99; }, 20000));
    // Below the stations and the divider, above "Exit".
    ASSERT_NE(item("settingsEntry"), nullptr);
    EXPECT_EQ(text("settingsEntry"), "Settings");
    // mapToScene puts both items into the window's coordinates, where y grows downwards, so the
    // smaller value is the higher entry.
    EXPECT_LT(item("stationEntry1")->mapToScene({0, 0}).y(), item("settingsEntry")->mapToScene({0, 0}).y());
    EXPECT_LT(item("settingsEntry")->mapToScene({0, 0}).y(), item("exitEntry")->mapToScene({0, 0}).y());

    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("velmora"), QStringLiteral("kestrune"));
    for (const char *name : {"reconnectSwitch", "notificationSwitch"}) {
        SCOPED_TRACE(name);
        const QString key = QLatin1String(name) == QLatin1String("reconnectSwitch") ? QStringLiteral("reconnect")
                                                                                    : QStringLiteral("songNotifications");
        // The drawer is open when the program starts but may have closed by the second round, so
        // the button is pressed only if needed.
        if (!(drawer->property("position").toDouble() > 0.99)) {
            click("drawerButton");
            ASSERT_TRUE(waitFor([&] { return drawer->property("position").toDouble() > 0.99; }));
        }
        click("settingsEntry");
        // Waits for the fade-in to end, so the click below reaches a switch that is fully there.
        ASSERT_TRUE(waitFor([&] { return item(name) && item(name)->isVisible() && item(name)->opacity() > 0.99; }));
        EXPECT_EQ(text("dialogTitle"), "Settings");
        EXPECT_FALSE(item(name)->property("checked").toBool()) << "off until the listener turns it on";
        click(name);
        ASSERT_TRUE(waitFor([&] {
            // sync() also reads in what others have written; without it this object could keep
            // answering with the old value.
            store.sync();
            return store.value(key).toBool();
        }));
        click("dialogButton_Close");
        // Gone, not just hidden: the next opening builds a new dialog, so the checked state seen
        // there does not come from the old switch.
        ASSERT_TRUE(waitFor([&] { return item(name) == nullptr; }));

        click("drawerButton");
        ASSERT_TRUE(waitFor([&] { return drawer->property("position").toDouble() > 0.99; }));
        click("settingsEntry");
        ASSERT_TRUE(waitFor([&] { return item(name) && item(name)->isVisible(); }));
        EXPECT_TRUE(item(name)->property("checked").toBool()) << "the dialog shows what is stored";
        click("dialogButton_Close");
        ASSERT_TRUE(waitFor([&] { return item(name) == nullptr; }));
    }
}

TEST_F(DesktopE2eTest, TheRecordButtonRecordsEachSongOfTheStationIntoItsFolder)
{
    if (withoutBus())
        GTEST_SKIP();
    const QString root = scratch().path() + QStringLiteral("/recordings");
    {
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("velmora"), QStringLiteral("kestrune"));
        // Stored before start(), so the player finds the folder set from the beginning and the
        // recordings land in the temporary directory.
        store.setValue(QStringLiteral("recordFolder"), root);
        store.sync();
    }
    start();
    click(QStringLiteral("stationEntry0"));
    // The title has to be known before recording starts, because the first file is named after it.
    ASSERT_TRUE(waitFor([&] { return text("songTitle") == "Desktop Song"; }, 20000));
    QQuickItem *button = item(QStringLiteral("recordButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->property("on").toBool()) << "recording is off until the listener asks";

    click(QStringLiteral("recordButton"));
    ASSERT_TRUE(waitFor([&] { return button->property("on").toBool(); }));
    const QDir folder(root + QLatin1Char('/') + stationName(0));
    // Lists the folder afresh; one that does not exist yet gives an empty list. std::sort orders
    // by character code, whatever the locale.
    const auto files = [&] {
        QStringList names = folder.entryList(QDir::Files);
        std::sort(names.begin(), names.end());
        return names;
    };
    // The song on air has some of its audio in its file before the next one comes: a title
    // block right after the start would leave it a frame or two, which is all it was sent.
    ASSERT_TRUE(waitFor(
        [&] {
            const QStringList names = files();
            return names.size() == 1 && QFileInfo(folder.filePath(names[0])).size() > 8000;
        },
        20000))
        << files().join(", ").toStdString();
    // The next song starts a file of its own, named after it, in the station's folder.
    setSong(QStringLiteral("Rec Artist"), QStringLiteral("Rec Song"));
    ASSERT_TRUE(waitFor([&] { return files().size() == 2; }, 20000)) << files().join(", ").toStdString();
    // Gives the second song time to fill its file before recording stops; the size check below
    // wants more than 4000 bytes.
    waitFor([] { return false; }, 1500);
    click(QStringLiteral("recordButton"));
    ASSERT_TRUE(waitFor([&] { return !button->property("on").toBool(); }));

    const QStringList written = files();
    ASSERT_EQ(written.size(), 2) << written.join(", ").toStdString();
    const QString extension = written[0].section(QLatin1Char('.'), -1);
    EXPECT_TRUE(extension == QLatin1String("mp3") || extension == QLatin1String("aac")) << extension.toStdString();
    // Recording began inside the first song and stopped inside the second, so both names carry
    // "(partial)". "R" (U+0052) sorts before "Ö" (U+00D6), which puts the newer file first.
    EXPECT_EQ(written, (QStringList{QStringLiteral("Rec Artist - Rec Song (partial).") + extension,
                                    QStringLiteral("Ölfarben - Desktop Song (partial).") + extension}));
    for (const QString &name : written) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_GT(QFileInfo(folder.filePath(name)).size(), 4000);
        QProcess decode;
        // Decodes the whole file and throws the result away. With -v error the tool prints nothing
        // unless something is wrong, so empty error output and exit code 0 together mean the file
        // plays through.
        decode.start(QStringLiteral("ffmpeg"), {"-v", "error", "-nostdin", "-i", folder.filePath(name), "-f", "null", "-"});
        ASSERT_TRUE(decode.waitForFinished(20000));
        EXPECT_EQ(decode.exitCode(), 0);
        EXPECT_EQ(decode.readAllStandardError(), QByteArray());
    }
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("velmora"), QStringLiteral("kestrune"));
    // The store outlives the test while the temporary folder does not, so later runs must not find
    // its path there.
    store.remove(QStringLiteral("recordFolder"));
}

TEST_F(DesktopE2eTest, WithoutASessionBusTheProgramStartsAndPlays)
{
    // The reverse of the other tests' check, so this is the one test of the suite that plays in
    // the run without a bus.
    if (!withoutBus())
        GTEST_SKIP() << "runs as desktop_e2e_without_session_bus";
    start();
    click("stationEntry0");
    ASSERT_TRUE(waitFor([&] { return heard(); }, 20000)) << "no sound without a session bus";
    const QStringList warnings = logLinesWith(QStringLiteral("media controls"));
    // Exactly one line: the missing bus is reported, and not again and again. The count covers the
    // whole process, which works because the other tests skip in this run.
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
}

} // namespace

#include "desktop_e2e_test.moc"
