// The metadata and stall relay: from a sync callback on the library's thread to the UI side of
// the player channel, with the exact console lines.

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/player/player_engine.h"
#include "host/player/stream_title.h"
#include "player_fixture.h"

using engine::Map;
using engine::MethodCall;
using engine::Value;

namespace {

struct Song {
    std::string artist;
    std::string title;
};

struct MetaCase {
    std::string name;
    std::string block;                  // the tag block the library returns
    std::optional<std::string> console; // the text after "Metadata: " on standard output
    std::optional<Song> sent;           // the updateMeta the UI receives
};

void PrintTo(const MetaCase &c, std::ostream *os)
{
    *os << c.name;
}

const std::vector<MetaCase> kMetaCases = {
    {"ArtistAndTitle", "StreamTitle='A - B';", "A - B", Song{"A", "B"}},
    {"SplitAtTheFirstSeparator", "StreamTitle='A - B - C';", "A - B - C", Song{"A", "B - C"}},
    {"HyphenWithoutSpaces", "StreamTitle='A-B';", "A-B", std::nullopt},
    {"HyphenWithoutTrailingSpace", "StreamTitle='A -B';", "A -B", std::nullopt},
    {"HyphenWithoutLeadingSpace", "StreamTitle='A- B';", "A- B", std::nullopt},
    {"SeparatorFirstGivesEmptyArtist", "StreamTitle=' - B';", " - B", Song{"", "B"}},
    {"SeparatorLastGivesEmptyTitle", "StreamTitle='A - ';", "A - ", Song{"A", ""}},
    {"OnlyTheSeparator", "StreamTitle=' - ';", " - ", Song{"", ""}},
    {"SpacesBesideTheSeparatorStay", "StreamTitle='  A  -  B ';", "  A  -  B ", Song{"  A ", " B "}},
    {"TwoBytes", "StreamTitle='AB';", "AB", std::nullopt},
    {"EmptyValue", "StreamTitle='';", "", std::nullopt},
    {"ValueHoldingTheTerminator", "StreamTitle='A - B';C - D';", "A - B", Song{"A", "B"}},
    {"ValueBeginningWithSemicolon", "StreamTitle=';A - B';", ";A - B", Song{";A", "B"}},
    {"QuoteInsideTheValue", "StreamUrl='';StreamTitle='It's - Rock 'n' Roll';", "It's - Rock 'n' Roll",
     Song{"It's", "Rock 'n' Roll"}},
    {"TwoTitleFieldsFirstCounts", "StreamTitle='A - B';StreamTitle='C - D';", "A - B", Song{"A", "B"}},
    {"NoTitleField", "StreamUrl='http://x.test/';", std::nullopt, std::nullopt},
    {"NoTerminator", "StreamTitle='A - B", std::nullopt, std::nullopt},
    {"SingleQuoteOnlyIsNoTerminator", "StreamTitle='A - B'", std::nullopt, std::nullopt},
    {"EmptyBlock", "", std::nullopt, std::nullopt},
    // Channel strings are UTF-8: valid UTF-8 goes through as is, anything else is read as
    // Windows-1252; the console keeps the bytes as received, except that control bytes (also
    // the C1 range 0x80-0x9F, which 8-bit terminals obey) are escaped.
    {"Utf8PassesUnchanged", "StreamTitle='Beyonc\xc3\xa9 - \xe2\x82\xac\xf0\x9f\x8e\xb5';",
     "Beyonc\xc3\xa9 - \xe2\x82\xac\xf0\x9f\x8e\xb5", Song{"Beyonc\xc3\xa9", "\xe2\x82\xac\xf0\x9f\x8e\xb5"}},
    {"Latin1IsMended", "StreamTitle='Caf\xe9 - Cr\xe8me br\xfbl\xe9" "e';", "Caf\xe9 - Cr\xe8me br\xfbl\xe9" "e",
     Song{"Caf\xc3\xa9", "Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9\x65"}},
    {"Windows1252QuotesAndEuro", "StreamTitle='\x93Hi\x94 - 5\x80\x85';", "\\x93Hi\\x94 - 5\\x80\\x85",
     Song{"\xe2\x80\x9cHi\xe2\x80\x9d", "5\xe2\x82\xac\xe2\x80\xa6"}},
    {"EachPartDecidedOnItsOwn", "StreamTitle='Beyonc\xc3\xa9 - Caf\xe9';", "Beyonc\xc3\xa9 - Caf\xe9",
     Song{"Beyonc\xc3\xa9", "Caf\xc3\xa9"}},
    {"OverlongUtf8IsNotUtf8", "StreamTitle='\xc0\xaf - x';", "\xc0\xaf - x", Song{"\xc3\x80\xc2\xaf", "x"}},
    {"UndefinedWindows1252Byte", "StreamTitle='A\x81 - B';", "A\\x81 - B", Song{"A\xc2\x81", "B"}},
    {"ControlSequencesReachTheConsoleEscaped", "StreamTitle='\x1b[31mRed\x1b]0;x\x07 - Song\rX';",
     "\\x1B[31mRed\\x1B]0;x\\x07 - Song\\x0DX", Song{"\x1b[31mRed\x1b]0;x\x07", "Song\rX"}},
    {"TruncatedUtf8", "StreamTitle='A - B\xc3';", "A - B\xc3", Song{"A", "B\xc3\x83"}},
};

// A fixture with stream 1 started, whose syncs the test fires.
class PlayingFixture : public PlayerFixture {
protected:
    void SetUp() override
    {
        PlayerFixture::SetUp();
        ASSERT_EQ(request("playStart", startArguments("http://a.test/")).kind, engine::MethodReply::Kind::Success);
    }

    // Fires syncs of stream 1 the way the library does: on a thread of its own.
    void fireOnLibraryThread(std::vector<std::pair<std::uint32_t, std::uint32_t>> events)
    {
        std::thread([&] {
            for (auto [type, data] : events)
                fake.fireSync(1, type, data);
        }).join();
    }

    // A stall event after the events under test: its playBtn proves that everything posted
    // before it has arrived (notifications keep their order), so "nothing sent" needs no sleep.
    std::vector<MethodCall> notificationsUpToMarker()
    {
        fireOnLibraryThread({{audio::SyncStall, 0}});
        EXPECT_TRUE(waitFor([&] { return !notifications.empty() && notifications.back().method == "playBtn"; }));
        std::vector<MethodCall> before = notifications;
        if (!before.empty())
            before.pop_back();
        notifications.clear();
        return before;
    }
};

class PlayerMetadata : public PlayingFixture, public ::testing::WithParamInterface<MetaCase> {};

} // namespace

TEST_P(PlayerMetadata, ConsoleLineAndNotification)
{
    const MetaCase &c = GetParam();
    fake.setTags(1, c.block);
    CapturedOutput console(1);
    fireOnLibraryThread({{audio::SyncMeta, 0}});
    EXPECT_EQ(console.release(), c.console ? "Metadata: " + *c.console + "\n" : "");

    const std::vector<MethodCall> sent = notificationsUpToMarker();
    if (!c.sent) {
        EXPECT_TRUE(sent.empty()) << sent.front().method;
        return;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "updateMeta");
    // Both keys, artist first, nothing else.
    EXPECT_EQ(sent[0].argument, Value(Map{{"artist", c.sent->artist}, {"title", c.sent->title}}))
        << sent[0].argument.debugString();
    ASSERT_TRUE(sent[0].argument.isMap());
    EXPECT_EQ(sent[0].argument.toMap().entries().front().first, "artist");
}

INSTANTIATE_TEST_SUITE_P(Blocks, PlayerMetadata, ::testing::ValuesIn(kMetaCases),
                         [](const auto &info) { return info.param.name; });

using PlayerRelay = PlayingFixture;

TEST_F(PlayerRelay, MissingTagBlockWritesTheLibraryErrorAndSendsNothing)
{
    fake.setTags(1, std::nullopt, 41);
    CapturedOutput out(1);
    CapturedOutput err(2);
    fireOnLibraryThread({{audio::SyncMeta, 0}});
    EXPECT_EQ(out.release(), "");
    EXPECT_EQ(err.release(), "Audio library metadata tags unavailable: 41\n");
    EXPECT_TRUE(notificationsUpToMarker().empty());
}

TEST_F(PlayerRelay, RepeatedTitleIsSentAgain)
{
    fake.setTags(1, "StreamTitle='A - B';StreamUrl='';");
    CapturedOutput console(1);
    fireOnLibraryThread({{audio::SyncMeta, 0}, {audio::SyncMeta, 0}});
    EXPECT_EQ(console.release(), "Metadata: A - B\nMetadata: A - B\n");
    const auto sent = notificationsUpToMarker();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].argument, sent[1].argument);
}

TEST_F(PlayerRelay, StallAndResumeAreSentInOrderWithNullArguments)
{
    // Other event data is not a stall event and sends nothing.
    fireOnLibraryThread({{audio::SyncStall, 0}, {audio::SyncStall, 2}, {audio::SyncStall, 1}});
    ASSERT_TRUE(waitForNotifications(2));
    const auto sent = notificationsUpToMarker();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "playBtn");
    EXPECT_EQ(sent[1].method, "stopBtn");
    EXPECT_TRUE(sent[0].argument.isNull());
    EXPECT_TRUE(sent[1].argument.isNull());
    EXPECT_EQ(player::playerState().streamPlaying, true); // a stall is not a pause
}

TEST_F(PlayerRelay, ManyEventsKeepTheirOrder)
{
    constexpr int kRounds = 300;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> events;
    for (int i = 0; i < kRounds; ++i)
        events.insert(events.end(), {{audio::SyncStall, 0}, {audio::SyncMeta, 0}, {audio::SyncStall, 1}});
    fake.setTags(1, "StreamTitle='A - B';");
    CapturedOutput console(1); // keeps the 300 lines off the test log
    fireOnLibraryThread(events);
    console.release();
    ASSERT_TRUE(waitForNotifications(3 * kRounds));
    for (int i = 0; i < 3 * kRounds; ++i)
        ASSERT_EQ(notifications[i].method, (i % 3 == 0 ? "playBtn" : i % 3 == 1 ? "updateMeta" : "stopBtn")) << i;
}

TEST_F(PlayerRelay, NotificationsAfterShutDownAreDropped)
{
    fake.setTags(1, "StreamTitle='A - B';");
    // Posted while the engine runs, but reaching the player thread only after shut-down: the
    // thread is held busy until then.
    std::atomic<bool> engineDown{false};
    QMetaObject::invokeMethod(
        playerContext,
        [&] {
            QElapsedTimer timer;
            timer.start();
            while (!engineDown && timer.elapsed() < 10000)
                QThread::msleep(1);
        },
        Qt::QueuedConnection);
    fireOnLibraryThread({{audio::SyncStall, 0}});
    hostMessenger.shutdown();
    uiMessenger.shutdown();
    engineDown = true;
    // Fired after shut-down, while the player thread still runs ...
    CapturedOutput console(1);
    fireOnLibraryThread({{audio::SyncMeta, 0}, {audio::SyncStall, 1}});
    shutDown();
    // ... and after the player thread and its context are gone.
    fireOnLibraryThread({{audio::SyncMeta, 0}, {audio::SyncStall, 0}});
    player::onStreamStall(0, 1, 1, nullptr);
    EXPECT_EQ(console.release(), "Metadata: A - B\nMetadata: A - B\n"); // the console still shows titles
    waitFor([] { return false; }, 200);
    EXPECT_TRUE(notifications.empty());
}

TEST(StreamTitle, Utf8Validation)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"plain ASCII", true},
        {"\xc3\xa9", true},
        {"\xe2\x82\xac", true},
        {"\xf4\x8f\xbf\xbf", true},     // U+10FFFF
        {"\xe9", false},                 // Latin-1 é
        {"\xc3", false},                 // truncated
        {"\xe2\x82", false},             // truncated
        {"\x80", false},                 // lone continuation byte
        {"\xc1\xbf", false},             // overlong
        {"\xe0\x80\xaf", false},         // overlong
        {"\xed\xa0\x80", false},         // surrogate U+D800
        {"\xf4\x90\x80\x80", false},     // past U+10FFFF
        {"\xff", false},
        {"\xc3\x28", false},             // bad continuation
    };
    for (const auto &[bytes, valid] : cases)
        EXPECT_EQ(player::isValidUtf8(bytes), valid) << testing::PrintToString(bytes);
}
