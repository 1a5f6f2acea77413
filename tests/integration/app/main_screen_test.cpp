// The main screen's logic against the local radio service (its documents and control
// interface) and a stand-in for the player engine on the player channel.

#include <memory>

#include <QCoreApplication>
#include <QUrl>
#include <gtest/gtest.h>

#include "app/screen/app_entry.h"
#include "main_screen_fixture.h"

using Kind = engine::MethodReply::Kind;

namespace {

// What a radio panel shown meanwhile would be handed: the catalogue's current station, each
// time the catalogue shows it.
class ShownStations : public QObject {
public:
    explicit ShownStations(app::StationCatalogue *catalogue)
    {
        // With `this` as the context the connection ends with the object, so a panel made inside a
        // loop hears nothing of later rounds. The record is stored by value, as it was at the
        // moment of the signal.
        connect(catalogue, &app::StationCatalogue::currentStationShown, this,
                [this, catalogue] { billboards.push_back(catalogue->currentStation().record()); });
    }
    std::vector<Json> billboards;
};

} // namespace

// ------------------------------------------------------------------ configuration and catalogue

TEST_F(MainScreenTest, StartUpLoadsConfigurationThenStationsInDocumentOrderAndOpensTheDrawerOnce)
{
    // Before startUp there is no configuration, so there is neither a cover address nor a list to
    // show; the checks after it therefore measure what start-up brought.
    EXPECT_EQ(screen->playback()->albumArtUrl(), "");
    EXPECT_EQ(screen->catalogue()->stations()->count(), 0);
    startWithStations();
    const QString player = qEnvironmentVariable("KESTRUNE_PLAYER_HOST");
    EXPECT_EQ(screen->catalogue()->stationsUrl(), player + kStationsPath);
    EXPECT_EQ(screen->playback()->albumArtUrl(), player + "/meta/cache/default.jpg");
    ASSERT_EQ(screen->catalogue()->stations()->count(), 3);
    // The document has the keys in the order b, a, c. Bravo in row 0 and Alpha in row 1 show that
    // the rows follow the document; a list sorted by key or by name would put Alpha first.
    EXPECT_EQ(screen->catalogue()->stations()->data(screen->catalogue()->stations()->index(0), app::StationListModel::NameRole), "Bravo");
    EXPECT_EQ(screen->catalogue()->stations()->data(screen->catalogue()->stations()->index(1), app::StationListModel::NameRole), "Alpha");
    // One GET each: the stations are asked for once the configuration is in, and neither document
    // is fetched a second time during start-up.
    EXPECT_EQ(control.requests(QStringLiteral("/orvane.json"), "GET").size(), 1u);
    EXPECT_EQ(control.requests(kStationsPath, "GET").size(), 1u);
}

TEST_F(MainScreenTest, ConfigurationRulesRejectTheWholeDocument)
{
    auto *holder = app::ConfigSingleton::instance();
    // Makes the callback a return value: an empty text is success, another text describes the
    // failure, and "timeout" stands for a callback that did not come in time.
    auto fetch = [&] {
        std::optional<QString> result;
        holder->fetchConfig(screen.get(), [&](const QString &error) { result = error; });
        waitFor([&] { return result.has_value(); });
        return result.value_or("timeout");
    };
    ASSERT_EQ(fetch(), "");
    ASSERT_TRUE(holder->config());
    const QString good = holder->config()->stationsPath;

    Json noFeed = Json::parse(R"({"accent_color":"a","accent_text_color":"b","default_billboard":"c",
        "default_album":"http://x/d.jpg","stations_path":"http://x/bad.json"})");
    // The same document with the key present but holding the number 5: being there is not enough,
    // and the message is the same as for a missing key.
    Json numberFeed = noFeed;
    numberFeed["blog_feed_path"] = 5;
    struct Case {
        int status;
        std::string body;
        QString error; // empty: any description
    } cases[] = {
        {204, "", "Failed to load config"},
        {304, "", "Failed to load config"},
        {404, "{}", "Failed to load config"},
        {200, noFeed.dump(), "The configuration key blog_feed_path is missing or not a string"},
        {200, numberFeed.dump(), "The configuration key blog_feed_path is missing or not a string"},
        {200, "[1,2]", "The configuration is not a JSON object"},
        {200, "{not json", ""},
    };
    // The statuses come first, then the contents. 204 is refused although it belongs to the
    // success range, and "[1,2]" is refused although it parses, since the top level has to be an
    // object. For text that does not parse, only the presence of a description is checked.
    for (const auto &c : cases) {
        control.override({{"path", "/orvane.json"}, {"status", c.status}, {"body", c.body}});
        const QString error = fetch();
        EXPECT_FALSE(error.isEmpty()) << c.status << " " << c.body;
        if (!c.error.isEmpty()) {
            EXPECT_EQ(error, c.error);
        }
        ASSERT_TRUE(holder->config());
        EXPECT_EQ(holder->config()->stationsPath, good) << "a failed fetch must keep the last record";
    }
}

// The address of the station list comes out of the configuration, so when that fails the chain
// ends there: no stations request, no rows and no drawer.
TEST_F(MainScreenTest, FailedConfigurationLeavesNoStationsAndNoDrawer)
{
    control.override({{"path", "/orvane.json"}, {"status", 500}, {"body", "{}"}});
    auto opened = watch(screen.get(), &MainScreen::drawerOpenRequested);
    screen->startUp();
    // Nothing signals that something did not happen, so the test gives a wrongly continued
    // start-up time to reach the stations before it looks.
    settle(1500);
    EXPECT_EQ(opened->count, 0);
    EXPECT_EQ(screen->catalogue()->stations()->count(), 0);
    EXPECT_EQ(screen->playback()->albumArtUrl(), "");
    EXPECT_EQ(screen->catalogue()->stationsUrl(), "");
    EXPECT_EQ(control.requests(kStationsPath).size(), 0u);
}

TEST_F(MainScreenTest, StationBodiesWithoutCharsetAreLatin1AndFailuresKeepTheCatalogue)
{
    startWithStations();
    // UTF-8 bytes of "Zoë FM" served without a charset read as Latin-1.
    serveStations(Json::parse(R"({"z": {"name": "Zoë FM", "url1": "u", "id": 1, "meta": "/m"}})"), "application/json");
    std::optional<QString> result;
    screen->catalogue()->fetchStations(false, [&](const QString &error) { result = error; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(*result, "");
    // In UTF-8 the letter ë is the two bytes C3 AB. Read as Latin-1 each byte becomes a character
    // of its own, so the six letters of the name arrive as seven.
    EXPECT_EQ(screen->catalogue()->stations()->data(screen->catalogue()->stations()->index(0), app::StationListModel::NameRole).toString(),
              QString::fromLatin1("Zo\xc3\xab FM"));

    // Two refused statuses, then two refused bodies under status 200: an array where an object is
    // needed, and text that is not JSON.
    for (const auto &[status, body] : {std::pair{500, std::string("{}")}, std::pair{204, std::string()},
                                       std::pair{200, std::string("[]")}, std::pair{200, std::string("{oops")}}) {
        control.override({{"path", kStationsPath.toStdString()}, {"status", status}, {"body", body}});
        // Cleared before each fetch; otherwise the wait below would end at once on the answer of
        // the round before.
        result.reset();
        screen->catalogue()->fetchStations(false, [&](const QString &error) { result = error; });
        ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
        EXPECT_FALSE(result->isEmpty()) << status << " " << body;
        // A wrong status has one fixed text. For a bad body the wording is left open and only has
        // to be there.
        if (status != 200) {
            EXPECT_EQ(*result, "Failed to load stations");
        }
        // The one row is Zoë's: the successful fetch replaced the three stations of the start, and
        // the failures leave that newer list alone.
        EXPECT_EQ(screen->catalogue()->stations()->count(), 1);
    }
}

// ------------------------------------------------------------------ selection and playback

TEST_F(MainScreenTest, StationSelectSendsTheMapAndFollowsTheStation)
{
    // Made before the first selection, since it keeps only what the catalogue shows from now on.
    ShownStations panel(screen->catalogue());
    // Before the preference has been read the map carries a null preference.
    serveStations(stationList());
    // Brings configuration and stations without going through startUp, which would read the
    // preference as well; the first selection has to happen while that is still unread.
    screen->catalogue()->fetchConfig();
    ASSERT_TRUE(waitFor([&] { return screen->catalogue()->stations()->count() == 3; }));
    auto closed = watch(screen.get(), &MainScreen::drawerCloseRequested);
    engine::Map first = select(0);
    // The whole map is compared, so an additional entry would fail too. The id travels as the text
    // "42" although the record holds the number 42, and vip1, meta and extra stay behind.
    const engine::Value expected = engine::Map{{"station", "Bravo"}, {"url", "http://127.0.0.1:9/b"}, {"id", "42"},
                                               {"img", "bravo.png"}, {"preference", nullptr}};
    EXPECT_EQ(engine::Value(first), expected) << engine::Value(first).debugString();
    EXPECT_EQ(screen->catalogue()->currentStationId(), 42);
    EXPECT_EQ(screen->catalogue()->historyPath(), "/meta/history/bravo.json");
    // Closing the drawer belongs to the selection itself and happens once for it.
    EXPECT_EQ(closed->count, 1);
    ASSERT_EQ(panel.billboards.size(), 1u);
    EXPECT_EQ(panel.billboards[0]["extra"]["k"], 1) << "the radio panel gets the whole record";
    EXPECT_TRUE(waitFor([&] { return screen->playback()->playing(); })) << "the engine's success answer shows the stop symbol";

    // With nothing stored the preference is "both"; a stored text passes unchanged.
    screen->playback()->loadNetworkPreference();
    // Row 1 is Alpha, whose record has no img. The map still carries the key, with null, which is
    // why the next line can read it through entry() without failing.
    EXPECT_EQ(entry(select(1), "preference"), engine::Value("both"));
    EXPECT_TRUE(entry(select(1), "img").isNull());
    // The value is written through a store opened here, not through the screen, so
    // loadNetworkPreference has to read it back from storage before the next selection can send
    // "wifi".
    app::openPreferenceStore()->setValue(QStringLiteral("networkPreference"), QStringLiteral("wifi"));
    screen->playback()->loadNetworkPreference();
    EXPECT_EQ(entry(select(2), "preference"), engine::Value("wifi"));
    EXPECT_EQ(screen->catalogue()->currentStationId(), 9);
}

// Selection goes step by step: the id, then the drawer, then the history path, then playStart.
// Each of the three records fails at a different step, and what was done before that step stays
// done.
TEST_F(MainScreenTest, BadStationRecordsStopWhereTheyFail)
{
    startWithStations(Json::parse(R"({
        "noid": {"name": "No id", "url1": "u", "id": "5", "meta": "/m"},
        "nometa": {"name": "No meta", "url1": "u", "id": 5, "meta": 17},
        "nourl": {"name": "No url", "id": 6, "meta": "/meta/history/nourl.json"}
    })"));
    auto closed = watch(screen.get(), &MainScreen::drawerCloseRequested);

    // The id is the text "5", not a number, so this stops at the first step: the current station
    // stays -1, the drawer stays as it is and the engine hears nothing.
    screen->playback()->stationSelect(0);
    settle();
    EXPECT_EQ(screen->catalogue()->currentStationId(), -1);
    EXPECT_EQ(closed->count, 0);
    EXPECT_TRUE(host.requestsNamed("playStart").empty());

    // The id 5 is good, so the station becomes current and the drawer closes. Then meta is the
    // number 17 instead of a text, which ends the selection before playStart.
    screen->playback()->stationSelect(1);
    settle();
    EXPECT_EQ(screen->catalogue()->currentStationId(), 5);
    EXPECT_EQ(closed->count, 1);
    EXPECT_TRUE(host.requestsNamed("playStart").empty());
    // The path is neither the unusable 17 of this row nor the /m of row 0, whose selection ended
    // before its meta was used.
    EXPECT_EQ(screen->catalogue()->historyPath(), "/meta/history/zuravevidez/zuravevidez.json");

    // A record without url1 still goes out (url null); the engine's error answer is swallowed.
    engine::Map sent = select(2);
    EXPECT_TRUE(entry(sent, "url").isNull());
    // The path was set on the way to playStart, so the engine's refusal of the null url does not
    // take it back.
    EXPECT_EQ(screen->catalogue()->historyPath(), "/meta/history/nourl.json");
}

// The two buttons take their state from the boolean in the engine's answer rather than flipping it
// on the click, so an answer without a usable boolean has to leave them as they are.
TEST_F(MainScreenTest, PlayAndMuteFollowTheEnginesAnswersAndSwallowErrors)
{
    startWithStations();
    select(0);
    ASSERT_TRUE(waitFor([&] { return screen->playback()->playing(); }));
    screen->playback()->playerMute();
    ASSERT_TRUE(waitFor([&] { return screen->playback()->muted(); }));
    screen->playback()->playerPlay();
    ASSERT_TRUE(waitFor([&] { return !screen->playback()->playing(); }));
    // Playing again, so an error answer that wrongly cleared the flag would show.
    screen->playback()->playerPlay();
    ASSERT_TRUE(waitFor([&] { return screen->playback()->playing(); }));

    // Error answers and answers that are not booleans change nothing.
    host.answer = [](const engine::MethodCall &call, const engine::MethodChannel::Result &result) {
        if (call.method == "playToggle")
            result.error("Broken", "no");
        else if (call.method == "playerMute")
            result.success("yes");
        else if (call.method == "isPlaying")
            result.error("Broken", "no");
        else
            return false;
        return true;
    };
    screen->playback()->playerPlay();
    screen->playback()->playerMute();
    std::optional<bool> answered;
    // Asked last on the same channel, so once this callback has run, the answers to the two clicks
    // before it have been handled as well and the flags can be checked.
    screen->playback()->isPlaying([&](bool playing) { answered = playing; });
    ASSERT_TRUE(waitFor([&] { return answered.has_value(); }));
    // A failed query reads as not playing for its caller, while the button's own flag, checked
    // next, stays true: asking does not change what is shown.
    EXPECT_FALSE(*answered);
    EXPECT_TRUE(screen->playback()->playing());
    EXPECT_TRUE(screen->playback()->muted());
}

TEST_F(MainScreenTest, PlayStartAnswersSetThePlaySymbolAndFailuresSaySo)
{
    struct Case {
        const char *name;
        bool playingBefore;
        engine::MethodReply answer;
        bool playingAfter;
        bool toast; // "Could not play Bravo"
    };
    // A successful start turns the button on. A stream that could not be created turns it off,
    // even where one played before. A refused or unimplemented request leaves it as it was, so
    // true stays true and false stays false. Every failure in the table shows the toast.
    const Case cases[] = {
        {"started", false, engine::MethodReply::success("Audio started successfully"), true, false},
        {"started while playing", true, engine::MethodReply::success("Audio started successfully"), true, false},
        {"not created", true,
         engine::MethodReply::error("Stream Creation Failed", "The stream could not be created (audio error 2: x)"),
         false, true},
        {"refused while playing", true, engine::MethodReply::error("Invalid Arguments", "Expected a URL string"), true,
         true},
        {"refused while stopped", false, engine::MethodReply::error("Invalid Arguments", "Expected a URL string"),
         false, true},
        {"not implemented", true, engine::MethodReply::notImplemented(), true, true},
    };
    startWithStations();
    auto toasts = watch(screen.get(), &MainScreen::toastRequested);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.answer = {};
        // The names tell the symbol to show: stopBtn shows the stop symbol and so means playing,
        // playBtn means not playing. This sets the button directly, without a stream.
        ASSERT_EQ(host.callUi(player_channel::kPlayer, c.playingBefore ? "stopBtn" : "playBtn").kind, Kind::Success);
        ASSERT_EQ(screen->playback()->playing(), c.playingBefore);
        bool answered = false;
        host.answer = [&](const engine::MethodCall &call, const engine::MethodChannel::Result &result) {
            if (call.method != "playStart")
                return false;
            answered = true;
            // A reply cannot be passed on whole, so its kind picks the matching call on the
            // result.
            if (c.answer.kind == Kind::Success)
                result.success(c.answer.value);
            else if (c.answer.kind == Kind::Error)
                result.error(c.answer.errorCode, c.answer.errorMessage);
            else
                result.notImplemented();
            return true;
        };
        // The log runs across all rounds, so each round counts from where the last one ended.
        const int toastsBefore = toasts->count;
        select(0);
        ASSERT_TRUE(answered);
        // A request sent after it: once its answer is in, so is playStart's (answers keep order).
        host.answer = {};
        bool marker = false;
        engine::MethodChannel(&host.requests, player_channel::kPlayer, &host.context)
            .invokeMethod("marker", nullptr, [&](const engine::MethodReply &) { marker = true; });
        ASSERT_TRUE(waitFor([&] { return marker; }));
        EXPECT_EQ(screen->playback()->playing(), c.playingAfter);
        EXPECT_EQ(toasts->count - toastsBefore, c.toast ? 1 : 0);
        if (c.toast) {
            EXPECT_EQ(toasts->last, (QStringList{"Could not play Bravo", "false"}));
        }
    }
}

// Selections may come faster than the engine can connect. The catalogue follows every one at once,
// but the starts in between are dropped, so the engine gets the first few and finally the newest.
TEST_F(MainScreenTest, TheLatestSelectionWinsAndOnlyAFewStartsReachTheEngine)
{
    startWithStations();
    auto toasts = watch(screen.get(), &MainScreen::toastRequested);
    // A slow engine: each playStart connects until the test lets it go, and a newer one calls
    // off the one connecting, as the engine does.
    std::vector<engine::MethodChannel::Result> connecting;
    host.answer = [&](const engine::MethodCall &call, const engine::MethodChannel::Result &result) {
        if (call.method != "playStart")
            return false;
        // The waiting start is answered before the new one takes its place, so at most one is
        // held, and every replaced request still gets its reply.
        for (const auto &replaced : connecting)
            replaced.error(player_channel::error::kStreamCreationCancelled, "A newer playStart replaced this one");
        connecting.assign(1, result);
        return true;
    };

    // A held media key: 24 selections at once, the last of them Bravo (row 0).
    constexpr int kSelections = 24;
    // The rows run 1, 2, 0, 1, 2, 0 and so on. The first selection is Alpha (1 % 3 = 1) and the
    // last is Bravo (24 % 3 = 0), so the first and the last differ.
    for (int i = 1; i <= kSelections; ++i)
        screen->playback()->stationSelect(i % 3);
    // The catalogue is already at Bravo, id 42, before any answer has been waited for: it does not
    // depend on the engine.
    EXPECT_EQ(screen->catalogue()->currentStationId(), 42);
    // The speaker button does not wait for any of it.
    screen->playback()->playerMute();
    ASSERT_TRUE(waitFor([&] { return screen->playback()->muted(); }));
    ASSERT_TRUE(waitFor([&] { return connecting.size() == 1 && host.requestsNamed("playStart").size() >= 3; }));
    host.callUi(player_channel::kReceiver, "ping"); // every answer sent so far has been handled

    const auto starts = host.requestsNamed("playStart");
    EXPECT_LE(starts.size(), 3u) << "the first, the one that called it off, and the last";
    EXPECT_EQ(entry(starts.back().argument.toMap(), "station"), engine::Value("Bravo"));
    EXPECT_EQ(toasts->count, 0) << "a replaced start is no failure";

    host.startStream();
    connecting.front().success("Audio started successfully");
    ASSERT_TRUE(waitFor([&] { return screen->playback()->playing(); }));
    // The finished start sets nothing further going: no selection is left waiting behind it.
    EXPECT_EQ(host.requestsNamed("playStart").size(), starts.size());
    // The handler refers to `connecting`, a local of this test, while the host lives on until the
    // fixture is gone.
    host.answer = {};
}

TEST_F(MainScreenTest, PlayOrStopWhileTheStationConnectsHoldsWhenItStarts)
{
    startWithStations();
    // The engine's rule while a stream connects: playToggle answers at once and the stream
    // starts in the state the toggles left (paused after an odd number of them).
    struct Case {
        const char *name;
        int toggles;
        bool playing; // the button once the stream is there
    };
    const Case cases[] = {{"stopped", 1, false}, {"stopped and played again", 2, true}, {"left alone", 0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each round begins from a playing station, so the button is on before the slow start,
        // whatever the round before left behind.
        select(1); // a station plays
        ASSERT_TRUE(waitFor([&] { return screen->playback()->playing(); }));
        std::optional<engine::MethodChannel::Result> connecting;
        bool pauseWhenStarted = false;
        host.answer = [&](const engine::MethodCall &call, const engine::MethodChannel::Result &result) {
            if (call.method == "playStart") {
                connecting = result;
                // A new start begins without a pause, so toggles made for an earlier one do not
                // count for it.
                pauseWhenStarted = false;
                return true;
            }
            if (call.method == "playToggle" && connecting) {
                pauseWhenStarted = !pauseWhenStarted;
                result.success(engine::Value(!pauseWhenStarted));
                return true;
            }
            return false;
        };
        screen->playback()->stationSelect(2);
        ASSERT_TRUE(waitFor([&] { return connecting.has_value(); }));
        for (int i = 0; i < c.toggles; ++i) {
            // Each toggle is waited for before the next, because the button changes with the
            // answer; two sent together could not be told apart here.
            const bool before = screen->playback()->playing();
            screen->playback()->playerPlay();
            ASSERT_TRUE(waitFor([&] { return screen->playback()->playing() != before; }));
        }
        host.startStream();
        // Emptied before the answer goes out, so a toggle that follows the success is no longer
        // treated as one during the connection.
        std::exchange(connecting, std::nullopt)->success("Audio started successfully");
        host.callUi(player_channel::kReceiver, "ping"); // the start's answer has been handled
        // After one toggle the success of the start must not turn the button back on; after two,
        // or none, it shows playing.
        EXPECT_EQ(screen->playback()->playing(), c.playing);
        host.answer = {};
    }
}

TEST_F(MainScreenTest, ReturnToTheRadioPanelShowsTheRealStateAndReloadsWhileAStreamIsThere)
{
    startWithStations();
    select(1); // Alpha, id 7, while no radio panel is attached
    // Leaves the radio panel, which has index 0, so that there is something to return from.
    screen->selectPanel(2);
    EXPECT_EQ(screen->panelIndex(), 2);

    struct Case {
        const char *name;
        std::optional<int> stream; // the engine's stream, as the library has it
        bool playing;              // the play/stop button afterwards
        bool reloads;              // the catalogue is fetched and the panel told
    };
    // Button and reload are decided separately. A paused stream counts as playing when the engine
    // is asked, so the catalogue reloads, but the button shows it as not playing. A stopped stream
    // and a missing one give neither.
    const Case cases[] = {
        {"stopped since", audio::Stopped, false, false},
        {"no stream", std::nullopt, false, false},
        {"paused by the listener", audio::Paused, false, true},
        {"playing", audio::Playing, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ShownStations panel(screen->catalogue());
        // The round before ended on the radio panel, so each round leaves it again first.
        screen->selectPanel(2);
        // The button shows the opposite first, so a missing update shows.
        ASSERT_EQ(host.callUi(player_channel::kPlayer, c.playing ? "playBtn" : "stopBtn").kind, Kind::Success);
        host.stream = c.stream;
        // Clears the service's request log, so the number of GETs below belongs to this round
        // alone. The station list is served after it.
        control.reset();
        serveStations(stationList());
        auto opened = watch(screen.get(), &MainScreen::drawerOpenRequested);
        // The host keeps its records across rounds, so only a growing count shows that the engine
        // was asked this time.
        const std::size_t asked = host.requestsNamed("isPlaying").size();

        screen->returnToRadioPanel();
        EXPECT_EQ(screen->panelIndex(), 0);
        ASSERT_TRUE(waitFor([&] { return host.requestsNamed("isPlaying").size() > asked; }));
        if (c.reloads) {
            ASSERT_TRUE(waitFor([&] { return !panel.billboards.empty(); }));
            // Alpha was selected before any panel listened. The reload has to show it again,
            // because a new panel would otherwise not learn which station is current.
            EXPECT_EQ(panel.billboards[0]["name"], "Alpha");
            EXPECT_EQ(control.requests(kStationsPath, "GET").size(), 1u);
        } else {
            // Time for a wrong reload to show itself; there is no event to wait for.
            settle(500);
            EXPECT_EQ(control.requests(kStationsPath).size(), 0u);
            EXPECT_TRUE(panel.billboards.empty());
        }
        EXPECT_EQ(screen->playback()->playing(), c.playing);
        EXPECT_EQ(opened->count, 0) << "a reload does not open the drawer";
    }
}

// ------------------------------------------------------------------ the engine's calls

TEST_F(MainScreenTest, HandlersAnswerTheirNamesAndNotImplementedOtherwise)
{
    screen->startUp();
    auto confirm = watch(screen.get(), &MainScreen::confirmExitRequested);
    auto alerts = watch(screen.get(), &MainScreen::alertRequested);

    // The button names give the symbol, not the action: after stopBtn the screen counts as
    // playing, after playBtn as not playing. The map sent along with playBtn is ignored.
    EXPECT_EQ(host.callUi(player_channel::kPlayer, "stopBtn").kind, Kind::Success);
    EXPECT_TRUE(screen->playback()->playing());
    EXPECT_EQ(host.callUi(player_channel::kPlayer, "playBtn", engine::Map{{"x", 1}}).kind, Kind::Success);
    EXPECT_FALSE(screen->playback()->playing());
    // Despite its name this call sets the muted flag. A value that is not a boolean, as in the
    // next call, is answered with an error and leaves the flag true.
    EXPECT_EQ(host.callUi(player_channel::kPlayer, "isPaused", engine::Map{{"isPaused", true}}).kind, Kind::Success);
    EXPECT_TRUE(screen->playback()->muted());
    EXPECT_EQ(host.callUi(player_channel::kPlayer, "isPaused", engine::Map{{"isPaused", "no"}}).kind, Kind::Error);
    EXPECT_TRUE(screen->playback()->muted());
    // The title is a number, so the whole update is refused: the artist, though a valid text, is
    // not taken over either.
    EXPECT_EQ(host.callUi(player_channel::kPlayer, "updateMeta", engine::Map{{"artist", "A"}, {"title", 3}}).kind,
              Kind::Error);
    EXPECT_EQ(screen->playback()->artist(), "");

    EXPECT_EQ(host.callUi(player_channel::kReceiver, "lost").kind, Kind::Success);
    EXPECT_EQ(alerts->count, 1);
    EXPECT_EQ(alerts->last, (QStringList{"Notification", "Lost Internet Connection"}));
    EXPECT_EQ(host.callUi(player_channel::kReceiver, "closeme").kind, Kind::Success);
    EXPECT_EQ(confirm->count, 1);

    // Names are matched exactly, with their case, and for each channel separately: lost and
    // closeme work on the receiver channel but are unknown on this one. The empty name is unknown
    // on both.
    for (const char *name : {"PlayBtn", "playbtn", "close", "closeme", "lost", "updatemeta", ""})
        EXPECT_EQ(host.callUi(player_channel::kPlayer, name).kind, Kind::NotImplemented) << name;
    for (const char *name : {"Closeme", "LOST", "playBtn", "updateMeta", ""})
        EXPECT_EQ(host.callUi(player_channel::kReceiver, name).kind, Kind::NotImplemented) << name;
    // The counts and the flag are as the accepted calls left them, so none of the unknown names
    // had an effect on the way to its answer.
    EXPECT_FALSE(screen->playback()->playing());
    EXPECT_EQ(alerts->count, 1);
    EXPECT_EQ(confirm->count, 1);
}

TEST_F(MainScreenTest, UpdateMetaShowsTheSongSetsTheTooltipAndLooksUpTheCover)
{
    screen->startUp();
    const QString player = qEnvironmentVariable("KESTRUNE_PLAYER_HOST");
    // The picture's name is made of both texts in lower case without slash and spaces, joined by a
    // hyphen: "AC/DC" and "Back In Black" give acdc-backinblack.
    const QString coverPath = QStringLiteral("/meta/cache/acdc-backinblack.jpg");

    struct Case {
        int status;
        bool found;
    } cases[] = {{200, true}, {404, false}, {301, false}, {500, false}};
    for (const auto &c : cases) {
        // Only HEAD is replaced, since the lookup asks whether the cover exists without loading
        // it. The Location is there for the 301: a redirect counts as not found.
        control.override({{"path", coverPath.toStdString()}, {"method", "HEAD"}, {"status", c.status},
                          {"headers", {{"Location", "/meta/cache/default.jpg"}}}});
        // The key grows with each finished lookup, even if the address stays the same, as it does
        // from the 404 to the 301 and the 500. It is therefore the sign that the answer is in,
        // which the address could not be.
        const int keyBefore = screen->playback()->albumArtKey();
        ASSERT_EQ(host.callUi(player_channel::kPlayer, "updateMeta", engine::Map{{"artist", "AC/DC"}, {"title", "Back In Black"}})
                      .kind,
                  Kind::Success);
        // Checked without waiting: the texts and the tooltip are set while the call is handled and
        // do not depend on the cover lookup.
        EXPECT_EQ(screen->playback()->artist(), "AC/DC");
        EXPECT_EQ(screen->playback()->title(), "Back In Black");
        EXPECT_EQ(tray.toolTip(), "AC/DC - Back In Black");
        ASSERT_TRUE(waitFor([&] { return screen->playback()->albumArtKey() > keyBefore; })) << c.status;
        // The 200 comes first, so the 404 after it also proves that a cover already shown goes
        // back to the default picture.
        EXPECT_EQ(screen->playback()->albumArtUrl(), player + (c.found ? coverPath : QStringLiteral("/meta/cache/default.jpg")))
            << c.status;
    }
    EXPECT_EQ(control.requests(coverPath, "HEAD").size(), 4u) << "every announcement looks the cover up again";

    // Empty texts: the key is a single hyphen, the tooltip " - ".
    ASSERT_EQ(host.callUi(player_channel::kPlayer, "updateMeta", engine::Map{{"artist", ""}, {"title", ""}}).kind,
              Kind::Success);
    EXPECT_EQ(tray.toolTip(), " - ");
    ASSERT_TRUE(waitFor([&] { return control.requests(QStringLiteral("/meta/cache/-.jpg"), "HEAD").size() == 1; }));
}

// ------------------------------------------------------------------ window, tray, connectivity

TEST_F(MainScreenTest, NoConnectionShowsTheDialogOnceAndItsOkLeaves)
{
    connectivity.kind = plugins::Connectivity::Kind::None;
    auto dialogs = watch(screen.get(), &MainScreen::noInternetDialogRequested);
    screen->startUp();
    ASSERT_TRUE(waitFor([&] { return dialogs->count == 1; }));
    screen->noInternetAcknowledged();
    // `leaves` counts the calls of the leaveApplication link, which has been called by the time
    // the acknowledgement returns. The close request to the engine is waited for separately.
    EXPECT_EQ(leaves, 1);
    ASSERT_TRUE(waitFor([&] { return !host.requestsNamed("close").empty(); }));
    // Leaves time for a second dialog, which the count of one below would catch.
    settle();
    EXPECT_EQ(dialogs->count, 1);
}

TEST_F(MainScreenTest, ConnectionOfAnyKindOrAFailedQueryShowsNoDialog)
{
    for (auto kind : {plugins::Connectivity::Kind::Ethernet, plugins::Connectivity::Kind::Other}) {
        connectivity.kind = kind;
        auto dialogs = watch(screen.get(), &MainScreen::noInternetDialogRequested);
        screen->checkInternetConnection();
        settle(200);
        EXPECT_EQ(dialogs->count, 0);
    }
    // The kind stays None while the query fails. A check that looked at the kind and ignored the
    // status would show the dialog here.
    connectivity.kind = plugins::Connectivity::Kind::None;
    connectivity.status = plugins::Status::failure(QStringLiteral("no backend"));
    auto dialogs = watch(screen.get(), &MainScreen::noInternetDialogRequested);
    screen->checkInternetConnection();
    settle(200);
    EXPECT_EQ(dialogs->count, 0);
}

TEST_F(MainScreenTest, TrayIconWindowEventsAndExit)
{
    screen->startUp();
    // Stops the test before the two indexed reads below if start-up made fewer calls.
    ASSERT_GE(tray.calls.size(), 2);
    EXPECT_EQ(tray.calls[0], "initAppWindow");
    EXPECT_EQ(tray.calls[1], "create Orvane Radio|:/Kestrune/App/assets/orv_icon.ico|Orvane Radio");
    // A click shows the window and a right click opens the menu. The double click adds nothing, so
    // three events leave two entries after the two from start-up.
    tray.click(QStringLiteral("click"));
    tray.click(QStringLiteral("right-click"));
    tray.click(QStringLiteral("double-click"));
    EXPECT_EQ(tray.calls.mid(2), (QStringList{"showAppWindow", "popUpContextMenu"}));

    windowManager.fire(plugins::WindowEvent::Minimize);
    windowManager.fire(plugins::WindowEvent::Resize);
    // The complete list is compared: minimising hides the window, resizing does nothing, and
    // start-up itself made no call on the window manager.
    EXPECT_EQ(windowManager.calls, QStringList{"hide"});

    auto alerts = watch(screen.get(), &MainScreen::alertRequested);
    screen->showAppVersion();
    EXPECT_EQ(alerts->last, (QStringList{"App Version", "Tamso 3.0"}));

    screen->exitConfirmed();
    EXPECT_EQ(leaves, 1);
    // The application is told to leave at once, while the window's close is allowed to arrive
    // later, so it is waited for.
    ASSERT_TRUE(waitFor([&] { return windowManager.calls.contains("close"); }));

    // After the screen is gone the window's events no longer reach it.
    screen.reset();
    windowManager.fire(plugins::WindowEvent::Minimize);
    // The one entry is from the minimise further up. The window manager outlives the screen, so
    // firing again would add a second if the screen were still listening.
    EXPECT_EQ(windowManager.calls.count("hide"), 1);
}

// The tray icon's click is what brings a hidden window back. Without a visible icon a hidden
// window would be out of reach, so both a notification area and a created icon are needed.
TEST_F(MainScreenTest, MinimiseHidesTheWindowOnlyWhileItsIconIsShown)
{
    struct Case {
        const char *name;
        bool notificationArea;
        bool iconCreated;
        bool hides;
    };
    const Case cases[] = {
        {"icon in a notification area", true, true, true},
        {"no notification area", false, true, false},
        {"icon not created", true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The old screen goes first: it would otherwise hear the same minimise event and could add
        // a hide of its own.
        screen.reset();
        windowManager.calls.clear();
        // Both values are set before the new screen starts, because start-up is when the icon is
        // created.
        tray.available = c.notificationArea;
        tray.result = c.iconCreated ? plugins::Status::ok() : plugins::Status::failure(QStringLiteral("no icon"));
        screen = std::make_unique<MainScreen>(links());
        screen->startUp();
        windowManager.fire(plugins::WindowEvent::Minimize);
        EXPECT_EQ(windowManager.calls.contains("hide"), c.hides) << windowManager.calls.join(",").toStdString();
    }
}

TEST_F(MainScreenTest, MainPreparesTheWindowAndShowsTheApplication)
{
    app::AppEntry entry(&windowManager);
    entry.main();
    EXPECT_TRUE(entry.started());
    // Focus is the last step that the test looks at, so once it is in the list the earlier ones
    // can be compared by position.
    ASSERT_TRUE(waitFor([&] { return windowManager.calls.contains("focus"); }));
    const QStringList order = windowManager.calls;
    EXPECT_EQ(order.first(), "ensureInitialized");
    // The title is set after the wait for readiness and before the window is shown, so it does not
    // appear without its title; focus needs a window already on screen.
    EXPECT_LT(order.indexOf("waitUntilReadyToShow"), order.indexOf("setTitle Orvane Radio"));
    EXPECT_LT(order.indexOf("setTitle Orvane Radio"), order.indexOf("show"));
    EXPECT_LT(order.indexOf("show"), order.indexOf("focus"));
    const auto &options = windowManager.lastOptions;
    EXPECT_EQ(options.size, QSize(900, 700));
    EXPECT_TRUE(options.center);
    // Alpha 0 makes the background fully transparent; comparing the colour alone would not tell it
    // from opaque black.
    EXPECT_EQ(options.backgroundColor, QColor(0, 0, 0, 0));
    EXPECT_EQ(options.skipTaskbar, false);
    EXPECT_EQ(windowManager.title(), "Orvane Radio");

    plugins::fake::FakeWindowManager broken;
    // Every call that reports this status fails, and the entry must then not count as started.
    broken.result = plugins::Status::failure(QStringLiteral("no display"));
    app::AppEntry failing(&broken);
    failing.main();
    EXPECT_FALSE(failing.started());
    // A null window manager is accepted by the constructor and ends in the same way as a failing
    // one: main returns and started() stays false.
    app::AppEntry missing(static_cast<plugins::WindowManager *>(nullptr));
    missing.main();
    EXPECT_FALSE(missing.started());
}
