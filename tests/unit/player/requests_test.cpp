// The player channel's requests: dispatch, argument checks, and the request sequences that
// matter, each checked for its answer, the exact library calls it makes and its console output.

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/player/player_engine.h"
#include "player_fixture.h"

using engine::List;
using engine::Map;
using engine::MethodReply;
using engine::Value;

namespace {

using Calls = std::vector<std::string>;

// An expected reply. Only the fields that fit the kind are compared: value for a success, code and
// message for an error. The default kind is what lets notImplemented() return an empty Answer.
struct Answer {
    MethodReply::Kind kind = MethodReply::Kind::NotImplemented;
    Value value;
    std::string code;
    std::string message;
};

Answer ok(Value v)
{
    return {MethodReply::Kind::Success, std::move(v), {}, {}};
}

Answer failed(std::string code, std::string message)
{
    return {MethodReply::Kind::Error, {}, std::move(code), std::move(message)};
}

Answer notImplemented()
{
    return {};
}

const Answer kStarted = ok("Audio started successfully");
const Answer kExpectedMap = failed("Invalid Arguments", "Expected a map of arguments");
const Answer kExpectedUrl = failed("Invalid Arguments", "Expected a URL string");
const Answer kExpectedLevel = failed("Invalid Arguments", "Expected a level from 0 to 1");
const Answer kExpectedRecord = failed("Invalid Arguments", "Expected a boolean entry record, and a folder to start");
const Answer kExpectedCover = failed("Invalid Arguments",
                                     "Expected text entries artist and title, and a JPEG or PNG picture of at most 1 MiB in Base64");

// The message carries both the code and the library's text, so code 40 gives "The stream could not
// be created (audio error 40: fake failure)".
Answer creationFailed(int code)
{
    return failed("Stream Creation Failed",
                  "The stream could not be created (audio error " + std::to_string(code) + ": " + FakeAudio::kErrorText + ")");
}

void expectAnswer(const MethodReply &reply, const Answer &expected)
{
    // ASSERT leaves only this helper, so after a wrong kind the caller still runs its remaining
    // checks. The comparison uses int so that a failure prints as a number, with the reply's
    // contents beside it.
    ASSERT_EQ(int(reply.kind), int(expected.kind)) << "value " << reply.value.debugString() << ", error "
                                                    << reply.errorCode << " / " << reply.errorMessage;
    if (expected.kind == MethodReply::Kind::Success) {
        EXPECT_EQ(reply.value, expected.value) << reply.value.debugString();
    }
    if (expected.kind == MethodReply::Kind::Error) {
        EXPECT_EQ(reply.errorCode, expected.code);
        EXPECT_EQ(reply.errorMessage, expected.message);
        // Errors are expected to carry no details, whatever their code.
        EXPECT_TRUE(reply.errorDetails.isNull());
    }
}

// One step of a scenario: either a change the library makes under the player (script), or a
// request with its expected answer, library calls and standard-error output.
struct Step {
    // When this is set the step is a script, and the test loop ignores all the fields below.
    std::function<void(FakeAudio &)> script;
    std::string method;
    Value argument;
    Answer answer;
    // Compared as a whole and in order, so an empty list asserts that the request made no logged
    // library call.
    Calls calls;
    // The exact text on standard error. Empty means that the request must write nothing there.
    std::string console;
};

Step script(std::function<void(FakeAudio &)> change)
{
    return {std::move(change), {}, {}, {}, {}, {}};
}

// Expects a silent console; a step that should write an error sets console afterwards, as
// failedStart does.
Step req(std::string method, Answer answer, Calls calls = {}, Value argument = {})
{
    return {{}, std::move(method), std::move(argument), std::move(answer), std::move(calls), {}};
}

// A successful playStart of url that becomes stream handle; replaced is the stream it frees.
Step start(const std::string &url, audio::Handle handle, audio::Handle replaced = 0)
{
    // The old stream is freed before the new one is created. The fake's handles begin at 1, so 0
    // can stand for nothing to free.
    Calls calls;
    if (replaced)
        calls.push_back("streamFree " + std::to_string(replaced));
    const std::string h = std::to_string(handle);
    calls.insert(calls.end(), {"create " + url, "setSync " + h + " 6 0", "setSync " + h + " 4 0", "setSync " + h + " 2 0",
                                "play " + h + " 0"});
    return req("playStart", kStarted, calls, startArguments(url));
}

// A playStart of url that fails at creation with the library's code, after freeing replaced.
Step failedStart(const std::string &url, int code, audio::Handle replaced)
{
    // Always expects a streamFree, so it fits only when a stream exists. The scenario that fails
    // before any stream spells out its step by hand. No setSync or play may follow the failed
    // create.
    Step step = req("playStart", creationFailed(code), {"streamFree " + std::to_string(replaced), "create " + url},
                    startArguments(url));
    step.console = "Audio library stream creation error: " + std::to_string(code) + "\n";
    return step;
}

std::function<void(FakeAudio &)> setState(audio::Handle stream, int state)
{
    // Captured by value, because the change runs long after this function has returned.
    return [=](FakeAudio &f) { f.setState(stream, state); };
}

// A check in the form of a script step, which lets a scenario look at a stream's volume between
// two requests. Reading it is not logged, so it does not disturb the expected calls.
std::function<void(FakeAudio &)> expectVolume(audio::Handle stream, float volume)
{
    return [=](FakeAudio &f) { EXPECT_FLOAT_EQ(f.volume(stream), volume) << "stream " << stream; };
}

// A playStart that records its stream too (recording was on).
Step recordingStart(const std::string &url, audio::Handle handle, audio::Handle replaced, const std::string &record)
{
    Step step = start(url, handle, replaced);
    // Recording starts after play, as the last call. With handle 1 and "/music mark" the line is
    // "record 1 /music mark".
    step.calls.push_back("record " + std::to_string(handle) + " " + record);
    return step;
}

// Leaves out what is not given, so that missing keys can be tested: recordArguments(true) holds
// only "record" and is refused for lack of a folder. Without drop the scenarios expect "mark", the
// behaviour for a missing dropPartial.
Value recordArguments(bool record, std::string folder = {}, std::optional<bool> drop = {})
{
    Map map{{"record", record}};
    if (!folder.empty())
        map.set("folder", std::move(folder));
    if (drop)
        map.set("dropPartial", *drop);
    return map;
}

// A recordCover argument; picture in Base64 ("/9j/4A==" is the bytes ff d8 ff e0).
Value coverArguments(Value artist, Value title, Value picture = "/9j/4A==")
{
    return Map{{"artist", std::move(artist)}, {"title", std::move(title)}, {"picture", std::move(picture)}};
}

// The steps share one player and one fake, so each depends on those before it. Handles follow from
// the order of the successful starts.
struct Scenario {
    std::string name;
    std::vector<Step> steps;
};

void PrintTo(const Scenario &s, std::ostream *os)
{
    *os << s.name;
}

const std::vector<Scenario> kScenarios = {
    {"NoStreamYet",
     {
         req("playToggle", ok(false)),
         req("playerMute", ok(false)),
         req("isPlaying", ok(false)),
         req("isStreamPaused", ok(false)),
     }},
    {"RequestsOtherThanPlayStartIgnoreTheirArgument",
     {
         req("playToggle", ok(false), {}, Map{{"url", "http://a.test/"}}),
         req("playerMute", ok(false), {}, "yes"),
         start("http://a.test/", 1),
         req("isPlaying", ok(true), {"isActive 1"}, List{true}),
         req("isStreamPaused", ok(false), {"isActive 1"}, 3),
     }},
    {"StartRegistersStallThenMetadataThenPlays",
     {
         start("http://a.test/live.mp3", 1),
         req("isPlaying", ok(true), {"isActive 1"}),
         req("isStreamPaused", ok(false), {"isActive 1"}),
     }},
    {"OnlyTheUrlKeyCounts",
     {
         req("playStart", kStarted, {"create http://b.test/", "setSync 1 6 0", "setSync 1 4 0", "setSync 1 2 0", "play 1 0"},
             Map{{"preference", "both"}, {"extra", List{1, 2}}, {"url", "http://b.test/"}}),
     }},
    {"ToggleTwicePausesThenResumes",
     {
         start("http://a.test/", 1),
         req("playToggle", ok(false), {"isActive 1", "pause 1"}),
         req("isPlaying", ok(true), {"isActive 1"}),
         req("isStreamPaused", ok(true), {"isActive 1"}),
         req("playToggle", ok(true), {"isActive 1", "play 1 0"}),
         req("isStreamPaused", ok(false), {"isActive 1"}),
     }},
    {"StalledStreamIsLeftToTheLibrary",
     {
         start("http://a.test/", 1),
         script(setState(1, audio::Stalled)),
         req("playToggle", ok(true), {"isActive 1"}),
         req("isPlaying", ok(false), {"isActive 1"}),
         req("isStreamPaused", ok(false), {"isActive 1"}),
     }},
    {"StoppedStreamIsPlayedAgainWithoutRestart",
     {
         start("http://a.test/", 1),
         script(setState(1, audio::Stopped)),
         req("isPlaying", ok(false), {"isActive 1"}),
         req("playToggle", ok(true), {"isActive 1", "play 1 0"}),
     }},
    {"UnknownStateKeepsTheLastAnswer",
     {
         start("http://a.test/", 1),
         req("playToggle", ok(false), {"isActive 1", "pause 1"}),
         script(setState(1, 7)),
         req("playToggle", ok(false), {"isActive 1"}),
         req("isPlaying", ok(false), {"isActive 1"}),
         req("isStreamPaused", ok(false), {"isActive 1"}),
     }},
    {"FailedStartAfterAPlayingOne",
     {
         start("http://a.test/", 1),
         script([](FakeAudio &f) { f.failNextCreate(40); }),
         failedStart("http://down.test/", 40, 1),
         // Nothing plays, but the player's own flag still says it does.
         req("playToggle", ok(true)),
         req("isPlaying", ok(false)),
         req("isStreamPaused", ok(false)),
         req("playerMute", ok(false)),
         start("http://a.test/", 2),
     }},
    {"EmptyUrlFreesTheStreamAndFailsAtCreation",
     {
         start("http://a.test/", 1),
         script([](FakeAudio &f) { f.failNextCreate(2); }),
         failedStart("", 2, 1),
         req("isPlaying", ok(false)),
     }},
    {"FailedStartBeforeAnyStream",
     {
         script([](FakeAudio &f) { f.failNextCreate(-1); }),
         {{}, "playStart", startArguments("http://a.test/"), creationFailed(-1), {"create http://a.test/"},
          "Audio library stream creation error: -1\n"},
         req("playToggle", ok(false)),
     }},
    {"MuteTwiceRestoresTheSavedVolume",
     {
         start("http://a.test/", 1),
         script([](FakeAudio &f) { f.setVolume(1, 0.6f); }),
         req("playerMute", ok(true), {"getVolume 1", "setVolume 1 0"}),
         script(expectVolume(1, 0.0f)),
         req("playerMute", ok(false), {"setVolume 1 0.6"}),
         script(expectVolume(1, 0.6f)),
     }},
    {"MuteCarriesOverToANewStream",
     {
         start("http://a.test/", 1),
         script([](FakeAudio &f) { f.setVolume(1, 0.6f); }),
         req("playerMute", ok(true), {"getVolume 1", "setVolume 1 0"}),
         start("http://b.test/", 2, 1),
         // The new stream plays at the library's own volume although the player is "muted" ...
         script(expectVolume(2, 1.0f)),
         // ... and the next toggle writes the saved volume onto it and reports unmuted.
         req("playerMute", ok(false), {"setVolume 2 0.6"}),
         req("playerMute", ok(true), {"getVolume 2", "setVolume 2 0"}),
     }},
    // The level is the library's, over every stream: it needs none, and a mute (the stream's
    // own volume) is left as it is.
    {"LevelIsTheLibrarysAndLeavesTheMute",
     {
         req("playerVolume", ok(0.5), {"setLevel 0.125"}, 0.5),
         start("http://a.test/", 1),
         req("playerMute", ok(true), {"getVolume 1", "setVolume 1 0"}),
         req("playerVolume", ok(1.0), {"setLevel 1"}, 1),
         req("playerVolume", ok(0.0), {"setLevel 0"}, 0.0),
         script(expectVolume(1, 0.0f)),
         req("playerMute", ok(false), {"setVolume 1 1"}),
     }},
    {"StreamDetailsAreWhatTheLibraryKnows",
     {
         req("streamDetails", ok(nullptr)),
         start("http://a.test/", 1),
         script([](FakeAudio &f) {
             // Value-initialised, so the fields not set below are zero rather than random.
             audio::StreamInfo info{};
             std::snprintf(info.codec, sizeof info.codec, "mp3float");
             // The reply is expected to pass these numbers on unscaled, as "bitrate" 128000 and
             // "sampleRate" 44100.
             info.bitRate = 128000;
             info.sourceRate = 44100;
             info.sourceChannels = 2;
             f.setInfo(1, info);
         }),
         req("streamDetails",
             ok(Map{{"codec", "mp3float"}, {"bitrate", 128000}, {"sampleRate", 44100}, {"channels", 2}}),
             {"info 1"}),
         script([](FakeAudio &f) { f.failNextCreate(40); }),
         failedStart("http://down.test/", 40, 1),
         req("streamDetails", ok(nullptr)),
     }},
    {"RecordingFollowsTheStationsUntilStopped",
     {
         req("playerRecord", ok(true), {}, recordArguments(true, "/music")),
         recordingStart("http://a.test/", 1, 0, "/music mark"),
         // New settings end the recording and start the next one.
         req("playerRecord", ok(true), {"recordStop 1", "record 1 /other drop"}, recordArguments(true, "/other", true)),
         recordingStart("http://b.test/", 2, 1, "/other drop"),
         req("playerRecord", ok(false), {"recordStop 2"}, recordArguments(false)),
         start("http://c.test/", 3, 2),
         req("playerRecord", ok(false), {}, recordArguments(false)),
     }},
    {"RecordWithoutAFolderOrAFlagIsRefused",
     {
         start("http://a.test/", 1),
         req("playerRecord", kExpectedRecord, {}, recordArguments(true)),
         req("playerRecord", kExpectedRecord, {}, Map{{"record", 1}, {"folder", "/music"}}),
         req("playerRecord", kExpectedRecord, {}, Map{{"record", true}, {"folder", "/music"}, {"dropPartial", "yes"}}),
         req("playerRecord", kExpectedMap, {}, true),
     }},
    {"ACoverGoesToTheRecordingOfTheStreamThatPlays",
     {
         req("recordCover", ok(false), {}, coverArguments("A", "B")), // nothing plays
         start("http://a.test/", 1),
         req("playerRecord", ok(true), {"record 1 /music mark"}, recordArguments(true, "/music")),
         req("recordCover", ok(true), {"cover 1 Mika / Lou - Rain ffd8ffe0"}, coverArguments("Mika", "Lou - Rain")),
         // The recording failed on its own a moment ago (its recordStopped is on the way).
         script([](FakeAudio &f) { f.failNextCover(7); }),
         req("recordCover", ok(false), {"cover 1 A / B ffd8ffe0"}, coverArguments("A", "B")),
         // Bytes the library does not take for a picture.
         script([](FakeAudio &f) { f.failNextCover(42); }),
         req("recordCover", kExpectedCover, {"cover 1 A / B 47494638"}, coverArguments("A", "B", "R0lGOA==")),
     }},
    {"MalformedCoversAreRefused",
     {
         start("http://a.test/", 1),
         req("playerRecord", ok(true), {"record 1 /music mark"}, recordArguments(true, "/music")),
         req("recordCover", kExpectedCover, {}, "/9j/4A=="),
         req("recordCover", kExpectedCover, {}, Map{{"artist", "A"}, {"picture", "/9j/4A=="}}),
         req("recordCover", kExpectedCover, {}, coverArguments("A", 7)),
         req("recordCover", kExpectedCover, {}, coverArguments(nullptr, "B")),
         req("recordCover", kExpectedCover, {}, coverArguments("A", "B", List{255, 216})),
         req("recordCover", kExpectedCover, {}, coverArguments("A", "B", "")),
         req("recordCover", kExpectedCover, {}, coverArguments("A", "B", "/9j/\n4A==")),
         req("recordCover", kExpectedCover, {}, coverArguments("A", "B", "@@@@")),
         // Longer than the Base64 of 1 MiB: refused before it is decoded.
         req("recordCover", kExpectedCover, {}, coverArguments("A", "B", std::string(1398104 + 4, 'A'))),
     }},
    {"LevelOutsideZeroToOneIsRefused",
     {
         req("playerVolume", kExpectedLevel, {}, 1.5),
         req("playerVolume", kExpectedLevel, {}, -0.1),
         req("playerVolume", kExpectedLevel, {}, 2),
         req("playerVolume", kExpectedLevel, {}, std::nan("")),
         req("playerVolume", kExpectedLevel, {}, "0.5"),
         req("playerVolume", kExpectedLevel, {}, Map{{"level", 0.5}}),
         req("playerVolume", kExpectedLevel),
     }},
};

class PlayerRequests : public PlayerFixture, public ::testing::WithParamInterface<Scenario> {};

} // namespace

// Plays one scenario from start to end. For each request it checks standard error, the answer and
// the library calls, and because these are EXPECT checks a mismatch does not hide the later steps.
TEST_P(PlayerRequests, AnswersCallsAndConsole)
{
    int index = 0;
    for (const Step &step : GetParam().steps) {
        // Script steps are counted too, so the number is the step's position in the table,
        // starting at 0. Their method is empty, so their trace shows only the number.
        SCOPED_TRACE("step " + std::to_string(index++) + " " + step.method);
        if (step.script) {
            step.script(fake);
            continue;
        }
        // Drops anything logged earlier, so that the take after the answer holds this request's
        // calls alone.
        fake.takeCalls();
        // Capturing starts before the request is sent, because the player may write its line while
        // still handling it.
        CapturedOutput console(2);
        const MethodReply reply = request(step.method, step.argument);
        EXPECT_EQ(console.release(), step.console);
        expectAnswer(reply, step.answer);
        EXPECT_EQ(fake.takeCalls(), step.calls);
    }
}

// The scenario's name becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Scenarios, PlayerRequests, ::testing::ValuesIn(kScenarios),
                         [](const auto &info) { return info.param.name; });

using PlayerDispatch = PlayerFixture;

TEST_F(PlayerDispatch, ArgumentErrorsLeaveEveryStreamUntouched)
{
    // A muted, playing stream, so that every field of the state holds something to lose.
    expectAnswer(request("playStart", startArguments("http://a.test/")), kStarted);
    // Differs from the 1.0 a new stream has, so the mute saves a volume that could not be mistaken
    // for a default.
    fake.setVolume(1, 0.6f);
    expectAnswer(request("playerMute"), ok(true));
    // A copy taken while stream 1 is playing and muted with 0.6 saved. The loop compares each
    // refused request against it.
    const player::PlayerState before = player::playerState();

    // Anything but a map gets the map error. A map gets the URL error when "url" is missing, is
    // not a string or is spelt in another case.
    const std::vector<std::pair<Value, Answer>> cases = {
        {Value(), kExpectedMap},
        {Value("http://b.test/"), kExpectedMap},
        {Value(List{"http://b.test/"}), kExpectedMap},
        {Value(5), kExpectedMap},
        {Value(true), kExpectedMap},
        {Value(Map{}), kExpectedUrl},
        {Value(Map{{"station", "Probe"}, {"id", "7"}}), kExpectedUrl},
        {Value(Map{{"url", nullptr}}), kExpectedUrl},
        {Value(Map{{"url", true}}), kExpectedUrl},
        {Value(Map{{"url", 42}}), kExpectedUrl},
        {Value(Map{{"url", List{"http://b.test/"}}}), kExpectedUrl},
        {Value(Map{{"URL", "http://b.test/"}}), kExpectedUrl},
    };
    // Clears the calls made by the start and the mute above, so that the check in the loop sees
    // only the refused requests.
    fake.takeCalls();
    for (const auto &[argument, answer] : cases) {
        SCOPED_TRACE(argument.debugString());
        expectAnswer(request("playStart", argument), answer);
        // A valid playStart frees the running stream first, so an empty log shows that the
        // arguments were checked before that point.
        EXPECT_TRUE(fake.takeCalls().empty());
        const player::PlayerState after = player::playerState();
        EXPECT_EQ(after.currentStream, before.currentStream);
        EXPECT_EQ(after.streamPlaying, before.streamPlaying);
        EXPECT_EQ(after.streamMuted, before.streamMuted);
        EXPECT_EQ(after.savedVolume, before.savedVolume);
    }
    // 0 shows that stream 1 is still there and still muted; a freed stream would read -1.
    EXPECT_FLOAT_EQ(fake.volume(1), 0.0f);
}

TEST_F(PlayerDispatch, NamesAreMatchedExactly)
{
    // Covers differences in case, a trailing space, the empty name, and two names that are sent to
    // the UI but are not requests. The argument is valid for playStart, so only the name can cause
    // the refusal.
    for (const char *name : {"close", "PlayStart", "playstart", "playStart ", "isplaying", "updateMeta", "playBtn", ""}) {
        SCOPED_TRACE(std::string("\"") + name + "\"");
        expectAnswer(request(name, startArguments("http://a.test/")), notImplemented());
    }
    // Checked once after the loop, which covers all the names together.
    EXPECT_TRUE(fake.takeCalls().empty());
}

TEST_F(PlayerDispatch, AudioStartAndStopCallTheLibrary)
{
    player::audioStop(); // the host may stop before it starts; the library's refusal is ignored
    player::audioStart();
    player::audioStop();
    // The early stop is expected to reach the library as well, hence a "free" on either side of
    // "init". Start asks for device -1 at 44100.
    EXPECT_EQ(fake.takeCalls(), (Calls{"free", "init -1 44100", "free"}));
}
