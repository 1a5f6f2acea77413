// The VIP login against the local radio service's check, a real credential store (the
// session's gnome-keyring) and the preference file on disk.

#include <algorithm>
#include <optional>

#include <sys/stat.h>

#include <QFile>
#include <QSettings>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include "app/common/credential_store.h"
#include "app/account/vip_check.h"
#include "main_screen_fixture.h"

namespace {

// The local radio service's demo account.
const QString kDemoUser = QStringLiteral("demo");
const QString kDemoPassword = QStringLiteral("orvane-demo");
const QString kDemoName = QStringLiteral("Demo Listener");
const QString kCheckPath = QString::fromLatin1(app::kVipCheckPath);

// Turns the store's callback into a return value. The error text is dropped and the result of the
// wait is not looked at, so nullopt alone does not tell a missing entry from a read that failed or
// never answered.
std::optional<QString> remembered(const QString &user)
{
    QObject context;
    bool done = false;
    std::optional<QString> secret;
    // The callback writes into this function's locals by reference, so the function has to wait
    // for it before it returns.
    app::CredentialStore::read(user, &context, [&](const std::optional<QString> &found, const QString &) {
        secret = found;
        done = true;
    });
    waitFor([&] { return done; });
    return secret;
}

// Brings the keyring entry to a known state: a password is written, nullopt removes the entry. Any
// error is ignored, so a test that depends on the outcome has to check it itself.
void remember(const QString &user, const std::optional<QString> &password)
{
    QObject context;
    bool done = false;
    if (password)
        app::CredentialStore::write(user, *password, &context, [&](const QString &) { done = true; });
    else
        app::CredentialStore::remove(user, &context, [&](const QString &) { done = true; });
    waitFor([&] { return done; });
}

void storePreference(const char *key, const QVariant &value)
{
    auto store = app::openPreferenceStore();
    store->setValue(QLatin1String(key), value);
    // Writes the value to disk at once, so that a MainScreen created next and the raw reads of
    // preferenceFile() both find it.
    store->sync();
}

// The preference file as it lies on disk.
QByteArray preferenceFile()
{
    // The store is opened only to learn its file name. The bytes are then read raw, so the tests
    // can search for text that must not be there under any key. A file that cannot be opened reads
    // as empty.
    QFile file(app::openPreferenceStore()->fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where the preference file lies, found without the program's own way of opening it (which
// would mend the file's mode).
QString preferencePath()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("velmora"), QStringLiteral("kestrune"))
        .fileName();
}

// The permission bits of the preference file, or -1 when it does not exist.
int preferenceFileMode()
{
    struct stat info {};
    // The mask removes the file type and keeps the mode bits: a regular file's 0100600 comes out
    // as 0600, which the tests can compare directly.
    return ::stat(QFile::encodeName(preferencePath()).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// The warnings of the VIP account's log category while it lives.
class VipWarnings {
public:
    // Qt takes a plain function as its message handler, so the previous handler and the lines are
    // static. That allows one object at a time: a second would save handle() itself as the
    // previous handler and make it call itself. The destructor puts the old handler back and
    // empties the lines for the next object.
    VipWarnings() { s_previous = qInstallMessageHandler(&VipWarnings::handle); }
    ~VipWarnings() { qInstallMessageHandler(s_previous); s_lines.clear(); }
    VipWarnings(const VipWarnings &) = delete;
    VipWarnings &operator=(const VipWarnings &) = delete;

    // The lines that contain text.
    int count(const QString &text) const
    {
        return int(std::count_if(s_lines.begin(), s_lines.end(), [&](const QString &line) { return line.contains(text); }));
    }
    const QStringList &lines() const { return s_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // Only warnings of this one category are collected, but every message is still passed on
        // below, so the usual log output is not lost.
        if (type == QtWarningMsg && qstrcmp(context.category, "kestrune.app.vip") == 0)
            s_lines << message;
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_lines;
};

// Header names are compared without regard to case, as HTTP defines them, so the lookup does not
// depend on how the sender spelled them. A missing header gives an empty string.
std::string header(const Json &request, const std::string &name)
{
    for (const auto &[key, value] : request["headers"].items())
        if (QString::fromStdString(key).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
            return value.get<std::string>();
    return {};
}

// Starts each test without a keyring entry for the demo account and with signal logs on the
// fixture's screen. A test that replaces screen has to call watch() again, since a log follows
// only the screen it was made for.
class VipAccountTest : public MainScreenTest {
protected:
    void SetUp() override
    {
        MainScreenTest::SetUp();
        // A skip in the base SetUp() only returns from that function, so it has to be noticed here
        // before the keyring and the screen are used.
        if (IsSkipped())
            return;
        // The keyring is outside the test's own objects, so an entry left by an earlier test would
        // otherwise still be found.
        remember(kDemoUser, std::nullopt);
        alerts = watch(screen.get(), &MainScreen::alertRequested);
        toasts = watch(screen.get(), &MainScreen::toastRequested);
    }

    // The address in the newest playStart request, or an empty string when there is none or its
    // argument holds no text under "url". That makes it usable inside waitFor() before anything
    // has played.
    QString lastUrl() const
    {
        const auto starts = host.requestsNamed("playStart");
        if (starts.empty() || !starts.back().argument.isMap())
            return QString();
        const engine::Value url = entry(starts.back().argument.toMap(), "url");
        return url.isString() ? QString::fromStdString(url.toString()) : QString();
    }

    std::shared_ptr<SignalLog> alerts;
    std::shared_ptr<SignalLog> toasts;
};

} // namespace

TEST_F(VipAccountTest, LoginSwitchesToTheVipStreamAndIsRememberedOnlyInTheKeyringLogoutUndoesIt)
{
    startWithStations();
    select(0);
    ASSERT_EQ(lastUrl(), "http://127.0.0.1:9/b");

    // The check is answered asynchronously, hence the wait; the name and the toast are then
    // expected to be in place together with isVip().
    screen->account()->loginAccepted(kDemoUser, kDemoPassword);
    ASSERT_TRUE(waitFor([&] { return screen->account()->isVip(); }));
    EXPECT_EQ(screen->account()->vipUser(), kDemoName);
    EXPECT_EQ(toasts->last, (QStringList{"Welcome, Demo Listener!", "true"}));
    EXPECT_EQ(alerts->count, 0);
    // The login has to start the same station, id 42, again with its VIP address: "/b" becomes
    // "/bv".
    ASSERT_TRUE(waitFor([&] { return lastUrl() == "http://127.0.0.1:9/bv"; }));
    EXPECT_EQ(entry(host.requestsNamed("playStart").back().argument.toMap(), "id"), engine::Value("42"));

    const Json checks = control.requests(kCheckPath, "POST");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0]["body"], "user=demo&pass=orvane-demo&flag=2");
    EXPECT_EQ(header(checks[0], "Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");

    // The keyring write may finish after the login itself, so the entry is read repeatedly until
    // it appears.
    ASSERT_TRUE(waitFor([&] { return remembered(kDemoUser) == kDemoPassword; }));
    const QByteArray file = preferenceFile();
    EXPECT_TRUE(file.contains("user=demo")) << file.toStdString();
    EXPECT_TRUE(file.contains("isvip=true")) << file.toStdString();
    EXPECT_FALSE(file.contains(kDemoPassword.toUtf8())) << "the password must stay out of the preference file";

    // Watched only from here on, so that signals from the selection and the login do not count
    // towards the logout.
    auto closes = watch(screen.get(), &MainScreen::drawerCloseRequested);
    screen->account()->loginLogout();
    // Before the engine tells whether the station plays: a drawer opened meanwhile stays open.
    EXPECT_EQ(closes->count, 1) << "the drawer closes with the logout itself";
    // These are checked without waiting: the logout has to take effect within the call, while the
    // stream change and the keyring removal below may follow later.
    EXPECT_TRUE(screen->account()->vipUser().isNull());
    EXPECT_FALSE(screen->account()->isVip());
    EXPECT_EQ(toasts->last, (QStringList{"Logged out", "false"}));
    ASSERT_TRUE(waitFor([&] { return lastUrl() == "http://127.0.0.1:9/b"; }));
    EXPECT_EQ(closes->count, 1) << "the re-selection closes the drawer";
    ASSERT_TRUE(waitFor([&] { return !remembered(kDemoUser); }));
    const QByteArray after = preferenceFile();
    // The newline after "user=" matters: it demands an empty value, whereas "user=" alone would
    // also match "user=demo".
    for (const char *line : {"user=\n", "isvip=false", "viponboot=false"})
        EXPECT_TRUE(after.contains(line)) << line << " in " << after.toStdString();
}

// Runs a login and then a logout for each engine state, on one screen. Only the playing state may
// lead to a new playStart; in the others the listener's stream must be left as it is.
TEST_F(VipAccountTest, LoginAndLogoutReselectOnlyWhileAStationPlays)
{
    startWithStations();
    select(0);
    struct Case {
        const char *name;
        std::optional<int> stream; // the engine's, as the library has it
        bool reselects;
    };
    const Case cases[] = {
        {"playing", audio::Playing, true},
        {"paused by the listener", audio::Paused, false},
        {"stopped", audio::Stopped, false},
        {"stalled", audio::Stalled, false},
    };
    for (const Case &c : cases) {
        for (const bool login : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (login ? ", login" : ", logout"));
            // Set anew for each half, because a re-selection in the login half changes the
            // engine's state.
            host.stream = c.stream;
            // The host's request log grows over all the cases, so each half compares with the
            // counts taken just before it.
            const std::size_t starts = host.requestsNamed("playStart").size();
            const std::size_t asked = host.requestsNamed("isStreamPaused").size();
            if (login) {
                screen->account()->loginAccepted(kDemoUser, kDemoPassword);
                ASSERT_TRUE(waitFor([&] { return screen->account()->isVip(); }));
            } else {
                screen->account()->loginLogout();
            }
            // The decision depends on the engine's answer to isStreamPaused. Checking for
            // playStart before that question was even asked would pass the non-playing cases
            // without testing them.
            ASSERT_TRUE(waitFor([&] { return host.requestsNamed("isStreamPaused").size() > asked; }));
            host.callUi(player_channel::kReceiver, "ping"); // the answers are in, the choice made
            // An exact count catches a missing re-selection as well as a doubled one.
            EXPECT_EQ(host.requestsNamed("playStart").size(), starts + (c.reselects ? 1 : 0));
            if (c.reselects) {
                EXPECT_EQ(lastUrl(), login ? "http://127.0.0.1:9/bv" : "http://127.0.0.1:9/b");
            }
            // A re-selection leaves the engine playing; without one, a paused, stopped or stalled
            // stream must keep its state.
            EXPECT_EQ(host.stream, c.reselects ? std::optional<int>(audio::Playing) : c.stream);
        }
    }
}

// No station is selected here, so there is nothing to start again. The empty playStart log covers
// the login as well as the logout, and the drawer stays open, unlike at a logout with a station
// selected.
TEST_F(VipAccountTest, LogoutWithoutAStationSelectsNothing)
{
    startWithStations();
    screen->account()->loginAccepted(kDemoUser, kDemoPassword);
    ASSERT_TRUE(waitFor([&] { return screen->account()->isVip(); }));
    auto closes = watch(screen.get(), &MainScreen::drawerCloseRequested);
    screen->account()->loginLogout();
    // There is no event to wait for when nothing should happen, so queued work gets some time to
    // prove otherwise.
    settle();
    EXPECT_EQ(closes->count, 0);
    EXPECT_TRUE(host.requestsNamed("playStart").empty());
}

TEST_F(VipAccountTest, ARememberedLoginIsGreetedAtOnceAndCheckedInTheBackground)
{
    struct Case {
        const char *name;
        const char *answer;
        bool valid;
        QString shown; // vipUser once the check has answered
    };
    const Case cases[] = {
        {"valid", R"({"valid": true, "user": "Demo Listener"})", true, kDemoName},
        // A failed check at start keeps the greeting and the Logout entry, with url1 streams.
        {"not valid", R"({"valid": false, "user": "Your VIP access has expired"})", false, kDemoUser},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        control.reset();
        // The delay exceeds the wait for the greeting below: the answer comes after 3000 ms at the
        // earliest, the greeting must show within 2500 ms, so it cannot stem from the answer.
        control.override({{"path", kCheckPath.toStdString()}, {"status", 200}, {"content_type", "application/json"},
                          {"body", c.answer}, {"delay_ms", 3000}});
        storePreference("user", kDemoUser);
        remember(kDemoUser, kDemoPassword);
        // Made after the preference and the keyring entry are stored, so that its start finds a
        // remembered login.
        screen = std::make_unique<MainScreen>(links());
        alerts = watch(screen.get(), &MainScreen::alertRequested);
        screen->startUp();

        ASSERT_TRUE(waitFor([&] { return screen->account()->vipUser() == kDemoUser; }, 2500)) << "greeted before the answer";
        EXPECT_FALSE(screen->account()->isVip());
        ASSERT_TRUE(waitFor([&] { return control.requests(kCheckPath, "POST").size() == 1; }));
        // Ends on either outcome: success sets isVip(), a failed check raises an alert. The alert
        // log is new for each case, so a count above zero belongs to this check.
        ASSERT_TRUE(waitFor([&] { return screen->account()->isVip() || alerts->count > 0; }));
        EXPECT_EQ(screen->account()->isVip(), c.valid);
        EXPECT_EQ(screen->account()->vipUser(), c.shown);
        if (!c.valid) {
            EXPECT_EQ(alerts->last, (QStringList{"Error", "Your VIP access has expired"}));
        }
        // The first case leaves isvip=true on disk, so the second can pass only if its start has
        // rewritten the value.
        EXPECT_TRUE(preferenceFile().contains(c.valid ? "isvip=true" : "isvip=false"));
    }
}

// Holds back the answer to a first check, lets a logout or another login overtake it, and then
// verifies that the late success changes neither the account, the toasts nor the preference file.
TEST_F(VipAccountTest, AnAnswerToACheckStartedBeforeTheLastLogoutOrLoginIsDropped)
{
    struct Case {
        const char *name;
        bool remembered; // the slow check is the start-up's; else a login of the listener's
        bool thenLogout; // else a second login with a wrong password
    };
    const Case cases[] = {
        {"logout during the start-up check", true, true},
        {"logout during a login's check", false, true},
        {"another login during a login's check", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        control.reset();
        // With "times" at 1 only the first check gets the slow success; the second login of the
        // last case is answered by the service itself, which rejects the wrong password.
        control.override({{"path", kCheckPath.toStdString()}, {"status", 200}, {"content_type", "application/json"},
                          {"body", R"({"valid": true, "user": "Demo Listener"})"}, {"delay_ms", 1500}, {"times", 1}});
        storePreference("user", c.remembered ? kDemoUser : QString());
        // The cases share one keyring, so those without a remembered login have to remove what the
        // first one stored.
        remember(kDemoUser, c.remembered ? std::optional<QString>(kDemoPassword) : std::nullopt);
        screen = std::make_unique<MainScreen>(links());
        alerts = watch(screen.get(), &MainScreen::alertRequested);
        toasts = watch(screen.get(), &MainScreen::toastRequested);
        screen->startUp();
        if (!c.remembered)
            screen->account()->loginAccepted(kDemoUser, kDemoPassword);
        // The check must have reached the service before the logout or second login. Otherwise no
        // answer would be under way and the test would prove nothing.
        ASSERT_TRUE(waitFor([&] { return control.requests(kCheckPath, "POST").size() == 1; }));

        if (c.thenLogout) {
            screen->account()->vipOff();
        } else {
            screen->account()->loginAccepted(kDemoUser, QStringLiteral("wrong"));
            // value(1) gives an empty string while no alert has arrived, so the condition can be
            // polled from the start.
            ASSERT_TRUE(waitFor([&] { return alerts->last.value(1) == "Invalid username or password"; }));
        }
        // The slow answer has left the service; it must change nothing when it arrives.
        ASSERT_TRUE(waitFor([&] {
            // The log is oldest first, so entry 0 is the slow check even in the last case, where
            // the second login has added another.
            const Json sent = control.requests(kCheckPath, "POST");
            return !sent.empty() && sent[0]["status"] == 200;
        }));
        // This wait is meant to time out: it gives the late answer 1500 ms to show an effect.
        EXPECT_FALSE(waitFor([&] { return screen->account()->isVip(); }, 1500)) << "a late answer logged the listener in";
        EXPECT_TRUE(screen->account()->vipUser().isNull());
        EXPECT_FALSE(toasts->last.value(0).startsWith("Welcome"));
        EXPECT_FALSE(app::openPreferenceStore()->value(QStringLiteral("isvip")).toBool());
    }
}

TEST_F(VipAccountTest, ALegacyPlaintextPasswordMovesIntoTheKeyring)
{
    // SetUp() has removed the keyring entry, so the password in the file is the only one the start
    // can log in with.
    storePreference("user", kDemoUser);
    storePreference("pass", kDemoPassword);
    startWithStations();
    ASSERT_TRUE(waitFor([&] { return screen->account()->isVip(); }));
    EXPECT_EQ(screen->account()->vipUser(), kDemoName);
    ASSERT_TRUE(waitFor([&] { return !preferenceFile().contains("pass="); }));
    // Read only after "pass=" has gone from the file: at that point the keyring must already hold
    // the password, or it would be lost.
    EXPECT_EQ(remembered(kDemoUser), kDemoPassword);
    // Searches for the password itself, so a copy under another key would be noticed too.
    EXPECT_FALSE(preferenceFile().contains(kDemoPassword.toUtf8()));
}

TEST_F(VipAccountTest, ThePreferenceFileIsReadableByItsOwnerOnly)
{
    // A new file, as at the first start ever.
    const QString path = preferencePath();
    QFile::remove(path);
    // Confirms that no file is left, so the mode checked below is that of a newly created one.
    ASSERT_EQ(preferenceFileMode(), -1);
    startWithStations();
    screen->account()->loginAccepted(kDemoUser, kDemoPassword);
    ASSERT_TRUE(waitFor([&] { return screen->account()->isVip(); }));
    EXPECT_EQ(preferenceFileMode(), 0600);
    EXPECT_TRUE(preferenceFile().contains("user=demo"));

    // One that an earlier version left readable by everyone is narrowed at the next start.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    screen = std::make_unique<MainScreen>(links());
    screen->startUp();
    // This login comes from the keyring entry written by the first one; loginAccepted() is not
    // called again.
    ASSERT_TRUE(waitFor([&] { return screen->account()->isVip(); }));
    EXPECT_EQ(preferenceFileMode(), 0600);
    // Narrowing the mode must keep the contents.
    EXPECT_TRUE(preferenceFile().contains("user=demo"));
}

// The two passwords differ, so the body of the check shows which one was used.
TEST_F(VipAccountTest, ALegacyPasswordBesideAKeyringEntryIsDroppedAndTheKeyringWins)
{
    storePreference("user", kDemoUser);
    storePreference("pass", "an-old-password");
    remember(kDemoUser, kDemoPassword);
    startWithStations();
    ASSERT_TRUE(waitFor([&] { return screen->account()->isVip(); }));
    EXPECT_EQ(control.requests(kCheckPath, "POST")[0]["body"], "user=demo&pass=orvane-demo&flag=2");
    // Read without a wait: once the check has been answered, the old password must already be gone
    // from the file.
    EXPECT_FALSE(preferenceFile().contains("pass="));
    EXPECT_EQ(remembered(kDemoUser), kDemoPassword);
}

TEST_F(VipAccountTest, FailedManualLoginsShowTheirDialogAndLeaveTheListenerLoggedOut)
{
    struct Case {
        const char *name;
        QString user, password;
        Json answer;    // an override of the check, or null for the service's own answer
        QString text;   // the dialog's text; the title is "Error" unless the fields were empty
        std::string sentBody; // empty: nothing is sent
    };
    // A null answer leaves the check to the service. "a b+c" must be sent as "a%20b%2Bc", since a
    // bare plus means a space in form data, and "ë" as its two UTF-8 bytes, %C3%AB. The server
    // error carries a body that would count as a success, so the status has to be judged before
    // the body. The redirect must not be followed but reported as an invalid response.
    const Case cases[] = {
        {"empty fields", "", "", nullptr, "Must enter a login", ""},
        {"empty password", "demo", "", nullptr, "Must enter a login", ""},
        {"not valid", "a b+c", "it's", nullptr, "Invalid username or password", "user=a%20b%2Bc&pass=it's&flag=2"},
        {"non-ASCII", "Zoë", "pässwörd", nullptr, "Invalid username or password",
         "user=Zo%C3%AB&pass=p%C3%A4ssw%C3%B6rd&flag=2"},
        {"server error", "demo", "x", Json{{"status", 500}, {"body", "{\"valid\": true, \"user\": \"x\"}"}},
         "Invalid response from server", "user=demo&pass=x&flag=2"},
        {"redirect", "demo", "x", Json{{"status", 302}, {"headers", {{"Location", "http://127.0.0.1:9/"}}}},
         "Invalid response from server", "user=demo&pass=x&flag=2"},
        {"not JSON", "demo", "x", Json{{"status", 200}, {"body", "<html>maintenance</html>"}},
         "The document is not valid JSON", "user=demo&pass=x&flag=2"},
        {"valid not a boolean", "demo", "x", Json{{"status", 200}, {"body", R"({"valid": "yes", "user": "x"})"}},
         "The VIP check answer has no boolean \"valid\"", "user=demo&pass=x&flag=2"},
        {"user not text", "demo", "x", Json{{"status", 200}, {"body", R"({"valid": true, "user": 7})"}},
         "The VIP check answer has no text \"user\"", "user=demo&pass=x&flag=2"},
    };
    // One screen serves all the cases, so each also shows that the failure before it has not
    // blocked the next login.
    startWithStations();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's override and request log; without this the expected count of
        // one request would not hold.
        control.reset();
        if (!c.answer.is_null()) {
            Json override = c.answer;
            override["path"] = kCheckPath.toStdString();
            control.override(override);
        }
        // The alert log runs on through the cases, so a new dialog shows as a count above this
        // one.
        const int before = alerts->count;
        screen->account()->loginAccepted(c.user, c.password);
        ASSERT_TRUE(waitFor([&] { return alerts->count > before; }));
        EXPECT_EQ(alerts->last, (QStringList{c.sentBody.empty() ? "Sorry" : "Error", c.text}));
        EXPECT_TRUE(screen->account()->vipUser().isNull());
        EXPECT_FALSE(screen->account()->isVip());
        EXPECT_EQ(screen->account()->loginUser(), c.user) << "the entered name is kept for the next dialog";
        // The entered name is stored although the login failed, and even when it is empty.
        EXPECT_EQ(app::openPreferenceStore()->value(QStringLiteral("user")), QVariant(c.user));
        const Json sent = control.requests(kCheckPath, "POST");
        if (c.sentBody.empty()) {
            EXPECT_TRUE(sent.empty());
        } else {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0]["body"], c.sentBody);
        }
    }
}

TEST_F(VipAccountTest, TheCheckGoesOnlyToAnEncryptedOrLocalHostAndNoAnswerIsAnError)
{
    const QByteArray saved = qgetenv("KESTRUNE_VIP_HOST");
    // Restores the variable on every way out, including the early return of a failed ASSERT, so
    // later tests reach the service again.
    const auto restore = qScopeGuard([&] { qputenv("KESTRUNE_VIP_HOST", saved); });
    struct Case {
        const char *host;
        QString text; // empty: any description
    };
    // Plain HTTP to a remote name and a scheme other than HTTP are refused with fixed texts, the
    // latter even for a local address. The last address is acceptable but gets no answer; its text
    // comes from the network layer, so it only has to be non-empty.
    const Case cases[] = {
        {"http://vip.example.com", "The VIP host must use HTTPS: http://vip.example.com"},
        {"ftp://127.0.0.1", "The VIP host address is not valid: ftp://127.0.0.1"},
        {"http://127.0.0.1:9", ""}, // nothing listens on the discard port
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host);
        // Set before the screen is made and the login starts, so the host of this case is in place
        // whichever of them reads it.
        qputenv("KESTRUNE_VIP_HOST", c.host);
        screen = std::make_unique<MainScreen>(links());
        alerts = watch(screen.get(), &MainScreen::alertRequested);
        screen->account()->loginAccepted(kDemoUser, kDemoPassword);
        ASSERT_TRUE(waitFor([&] { return alerts->count == 1; }));
        EXPECT_EQ(alerts->last.value(0), "Error");
        if (c.text.isEmpty()) {
            EXPECT_FALSE(alerts->last.value(1).isEmpty());
        } else {
            EXPECT_EQ(alerts->last.value(1), c.text);
        }
        EXPECT_TRUE(screen->account()->vipUser().isNull());
    }
}

// Run by a second registration of this program whose session bus leads nowhere, so no
// credential store answers.
TEST_F(VipAccountTest, WithoutACredentialStoreAPlaintextPasswordDrawsOneWarningAStart)
{
    if (qEnvironmentVariable("KESTRUNE_TEST_NO_CREDENTIAL_STORE") != "1")
        GTEST_SKIP() << "runs in the registration without a credential store";
    const QString plaintext = QStringLiteral("an-old-plaintext-password");
    storePreference("user", kDemoUser);
    storePreference("pass", plaintext);
    // Installed before the start, because the warning is expected during it. The object spans both
    // starts, so the count goes from 1 to 2.
    VipWarnings warnings;
    const QString said = QStringLiteral("kept in plain text");
    startWithStations();
    ASSERT_TRUE(waitFor([&] { return warnings.count(said) == 1; })) << warnings.lines().join('\n').toStdString();
    // A login tries the credential store again and fails again; the same start says it no more.
    screen->account()->loginAccepted(kDemoUser, kDemoPassword);
    // The login itself has to succeed without a store; only remembering the password fails.
    ASSERT_TRUE(waitFor([&] { return screen->account()->isVip(); }));
    // Gives a repeated warning time to arrive before the count is checked again.
    settle(300);
    EXPECT_EQ(warnings.count(said), 1);
    // Looks at every collected line, not only those with the expected phrase, so no other warning
    // of the category may show the password either.
    for (const QString &line : warnings.lines())
        EXPECT_FALSE(line.contains(plaintext)) << "a warning shows the password";
    EXPECT_TRUE(preferenceFile().contains(plaintext.toUtf8())) << "nothing took it, so it must still be there";

    // The next start says it once again.
    screen = std::make_unique<MainScreen>(links());
    screen->startUp();
    EXPECT_TRUE(waitFor([&] { return warnings.count(said) == 2; })) << warnings.lines().join('\n').toStdString();
}

// Covers three stages without a store: a login that works, a new start that cannot restore it, and
// a second manual login with its logout.
TEST_F(VipAccountTest, WithoutACredentialStoreTheLoginWorksForTheSessionOnly)
{
    if (qEnvironmentVariable("KESTRUNE_TEST_NO_CREDENTIAL_STORE") != "1")
        GTEST_SKIP() << "runs in the registration without a credential store";
    startWithStations();
    select(0);
    screen->account()->loginAccepted(kDemoUser, kDemoPassword);
    ASSERT_TRUE(waitFor([&] { return screen->account()->isVip(); }));
    EXPECT_EQ(screen->account()->vipUser(), kDemoName);
    ASSERT_TRUE(waitFor([&] { return lastUrl() == "http://127.0.0.1:9/bv"; }));
    // Neither place may hold the password: the store cannot be read, and the file must not serve
    // as a substitute.
    EXPECT_FALSE(remembered(kDemoUser));
    EXPECT_FALSE(preferenceFile().contains(kDemoPassword.toUtf8()));

    // The next start knows the name but no password: nobody is greeted, nothing is sent.
    control.reset();
    screen = std::make_unique<MainScreen>(links());
    screen->startUp();
    // A start without a login gives no signal to wait for, so half a second has to show that
    // nothing happens.
    settle(500);
    EXPECT_EQ(screen->account()->loginUser(), kDemoUser);
    EXPECT_TRUE(screen->account()->vipUser().isNull());
    EXPECT_TRUE(control.requests(kCheckPath, "POST").empty());

    screen->account()->loginAccepted(kDemoUser, kDemoPassword);
    ASSERT_TRUE(waitFor([&] { return screen->account()->isVip(); }));
    screen->account()->loginLogout();
    // Checked without a wait: the logout must not depend on the store answering.
    EXPECT_TRUE(screen->account()->vipUser().isNull());
}
