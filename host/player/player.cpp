// The stream player: audio start and stop, initChannels and the request handler.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QByteArray>

#include "engine/console_text.h"
#include "host/player/console_lines.h"
#include "host/player/notification_relay.h"
#include "host/player/playback_rules.h"
#include "host/player/stream_starter.h"
#include "host/player/player_engine.h"

namespace player {

NotificationRelay &notificationRelay(); // stream_callbacks.cpp

namespace {

constexpr const char *kAudioStarted = "Audio started successfully";
constexpr const char *kExpectedLevel = "Expected a level from 0 to 1";

std::atomic<AudioApi *> g_audio{nullptr};

// Player thread only; see PlayerState.
PlayerState g_state;

void playStart(const engine::Value &argument, const engine::MethodChannel::Result &result)
{
    if (!argument.isMap()) {
        result.error(player_channel::error::kInvalidArguments, player_channel::error::kExpectedMap);
        return;
    }
    const engine::Value *url = argument.toMap().find(player_channel::key::kUrl);
    if (!url || !url->isString()) {
        result.error(player_channel::error::kInvalidArguments, player_channel::error::kExpectedUrl);
        return;
    }

    // The latest choice wins: the creation under way is called off and its request answered
    // now, so requests never queue behind connects that nobody wants any more.
    if (g_state.pendingStart) {
        std::exchange(g_state.pendingStart, std::nullopt)->error(player_channel::error::kStreamCreationCancelled, player_channel::error::kStreamCreationCancelledText);
    }
    // The previous stream stops before the new one is tried, whether or not that succeeds.
    if (g_state.currentStream != 0) {
        audioApi().streamFree(g_state.currentStream);
        g_state.currentStream = 0;
    }
    const engine::Value *station = argument.toMap().find(player_channel::key::kStation);
    g_state.stationName = station && station->isString() ? station->toString() : std::string();
    g_state.pendingStart = result;
    g_state.pauseWhenStarted = false;
    streamStarter().start(++g_state.startSerial, url->toString());
}

void applyMuteToggle(AudioApi &audio)
{
    // streamMuted already says where the toggle went.
    if (g_state.streamMuted) {
        audio.channelGetAttribute(g_state.currentStream, audio::AttribVolume, &g_state.savedVolume);
        audio.channelSetAttribute(g_state.currentStream, audio::AttribVolume, 0.0f);
    } else {
        audio.channelSetAttribute(g_state.currentStream, audio::AttribVolume, g_state.savedVolume);
    }
}

// Records the current stream with the listener's settings, its files in a folder named after
// the station. Returns the library's code, Ok when it records.
int startRecording()
{
    const PlayerState::Recording &recording = *g_state.recording;
    const audio::RecordSettings settings{recording.folder.c_str(),
                                         g_state.stationName.empty() ? nullptr : g_state.stationName.c_str(),
                                         recording.dropPartial,
                                         onRecordEvent,
                                         nullptr,
                                         true};
    AudioApi &audio = audioApi();
    return audio.streamRecordStart(g_state.currentStream, &settings) ? int(audio::Ok) : audio.errorGetCode();
}

engine::Value recordStoppedArgument(int code)
{
    const char *text = audioApi().errorText(code);
    return engine::Map{{player_channel::key::kError, std::int64_t(code)},
                       {player_channel::key::kText, std::string(text ? text : "unknown")}};
}

void playerRecord(const engine::Value &argument, const engine::MethodChannel::Result &result)
{
    if (!argument.isMap()) {
        result.error(player_channel::error::kInvalidArguments, player_channel::error::kExpectedMap);
        return;
    }
    const engine::Map &map = argument.toMap();
    const engine::Value *record = map.find(player_channel::key::kRecord);
    const engine::Value *folder = map.find(player_channel::key::kFolder);
    const engine::Value *drop = map.find(player_channel::key::kDropPartial);
    const bool start = record && record->isBool() && record->toBool();
    if (!record || !record->isBool() || (start && (!folder || !folder->isString() || folder->toString().empty())) ||
        (start && drop && !drop->isBool())) {
        result.error(player_channel::error::kInvalidArguments, player_channel::error::kExpectedRecord);
        return;
    }
    AudioApi &audio = audioApi();
    // A running recording ends first, also when the settings change: the next one starts afresh.
    if (g_state.recording && g_state.currentStream != 0)
        audio.streamRecordStop(g_state.currentStream);
    g_state.recording.reset();
    if (!start) {
        result.success(false);
        return;
    }
    g_state.recording = PlayerState::Recording{folder->toString(), drop && drop->toBool()};
    if (g_state.currentStream != 0) {
        const int code = startRecording();
        if (code != audio::Ok) {
            g_state.recording.reset();
            const char *text = audio.errorText(code);
            result.error(player_channel::error::kRecordFailed,
                         "Recording could not start (audio error " + std::to_string(code) + ": " + (text ? text : "unknown") + ")");
            return;
        }
    }
    result.success(true);
}

// A song's cover for the recording of the stream that plays. The picture crosses the channel
// as Base64 (the channel has no bytes type), read strictly: a string that is not Base64 is
// refused, not read around. Whether it is a picture is the library's to tell.
void recordCover(const engine::Value &argument, const engine::MethodChannel::Result &result)
{
    const engine::Map empty;
    const engine::Map &map = argument.isMap() ? argument.toMap() : empty;
    const engine::Value *artist = map.find(player_channel::key::kArtist);
    const engine::Value *title = map.find(player_channel::key::kTitle);
    const engine::Value *picture = map.find(player_channel::key::kPicture);
    // Base64 of the largest picture: four characters for every three bytes begun.
    constexpr std::size_t kMaxEncoded = (std::size_t(player_channel::kMaxCoverBytes) + 2) / 3 * 4;
    std::optional<QByteArray> bytes;
    if (artist && artist->isString() && title && title->isString() && picture && picture->isString() &&
        picture->toString().size() <= kMaxEncoded) {
        const std::string &text = picture->toString();
        auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && !decoded.decoded.isEmpty())
            bytes = std::move(decoded.decoded);
    }
    if (!bytes) {
        result.error(player_channel::error::kInvalidArguments, player_channel::error::kExpectedCover);
        return;
    }
    if (g_state.currentStream == 0) {
        result.success(false);
        return;
    }
    AudioApi &audio = audioApi();
    if (audio.streamRecordCover(g_state.currentStream, artist->toString().c_str(), title->toString().c_str(),
                                bytes->constData(), std::uint32_t(bytes->size()))) {
        result.success(true);
        return;
    }
    const int code = audio.errorGetCode();
    if (code == audio::ErrorCover || code == audio::ErrorParam)
        result.error(player_channel::error::kInvalidArguments, player_channel::error::kExpectedCover);
    else
        result.success(false); // not recording, or the recording has just failed
}

std::string creationErrorLine(int code)
{
    return "Audio library stream creation error: " + std::to_string(code) + "\n";
}

// A stream creation has ended (StreamStarter). Player thread.
void onStreamCreated(const StreamStarter::Outcome &outcome)
{
    AudioApi &audio = audioApi();
    if (outcome.serial != g_state.startSerial || !g_state.pendingStart) {
        // Replaced while it connected; its request has had its answer.
        if (outcome.stream != 0)
            audio.streamFree(outcome.stream);
        return;
    }
    const engine::MethodChannel::Result result = *std::exchange(g_state.pendingStart, std::nullopt);
    const bool muteToggle = std::exchange(g_state.muteToggleWhenStarted, false);
    const bool paused = std::exchange(g_state.pauseWhenStarted, false);
    g_state.currentStream = outcome.stream;

    if (g_state.currentStream == 0) {
        const int code = outcome.errorCode;
        writeConsoleLine(Console::Error, creationErrorLine(code));
        // The UI swallows an error answer, so this is for diagnostics (the channel trace) and
        // any caller that cares; it must not claim success while nothing plays.
        const char *text = audio.errorText(code);
        result.error(player_channel::error::kStreamCreationFailed, "The stream could not be created (audio error " + std::to_string(code) +
                                           ": " + (text ? text : "unknown") + ")");
        return;
    }

    audio.channelSetSync(g_state.currentStream, audio::SyncStall, 0, onStreamStall, nullptr);
    audio.channelSetSync(g_state.currentStream, audio::SyncMeta, 0, onStreamMeta, nullptr);
    audio.channelSetSync(g_state.currentStream, audio::SyncEnd, 0, onStreamEnd, nullptr);
    if (muteToggle)
        applyMuteToggle(audio);
    audio.channelPlay(g_state.currentStream, false);
    g_state.streamPlaying = true;
    if (paused) {
        // Played first, so the library reports it paused (a stream never played is "stopped").
        audio.channelPause(g_state.currentStream);
        g_state.streamPlaying = false;
    }
    if (g_state.recording) {
        // Recording goes on with the new station; one that cannot be recorded ends it.
        const int code = startRecording();
        if (code != audio::Ok) {
            g_state.recording.reset();
            notificationRelay().post(player_channel::notification::kRecordStopped, recordStoppedArgument(code));
        }
    }
    result.success(kAudioStarted);
}

bool playToggle()
{
    if (g_state.pendingStart) {
        g_state.pauseWhenStarted = !g_state.pauseWhenStarted;
        return !g_state.pauseWhenStarted;
    }
    if (g_state.currentStream == 0)
        return g_state.streamPlaying;
    AudioApi &audio = audioApi();
    switch (audio.channelIsActive(g_state.currentStream)) {
    case audio::Playing:
        audio.channelPause(g_state.currentStream);
        g_state.streamPlaying = false;
        return false;
    case audio::Paused:
    case audio::Stopped:
        audio.channelPlay(g_state.currentStream, false);
        g_state.streamPlaying = true;
        return true;
    default:
        // Stalled, or a state the player did not cause (such as a device-forced pause):
        // leave it to the library.
        return g_state.streamPlaying;
    }
}

bool isStreamPaused()
{
    return g_state.currentStream != 0 && answersPaused(audioApi().channelIsActive(g_state.currentStream));
}

bool isPlaying()
{
    return g_state.currentStream != 0 && answersPlaying(audioApi().channelIsActive(g_state.currentStream));
}

bool playerMute()
{
    if (g_state.pendingStart) {
        g_state.muteToggleWhenStarted = !g_state.muteToggleWhenStarted;
        g_state.streamMuted = !g_state.streamMuted;
        return g_state.streamMuted;
    }
    if (g_state.currentStream == 0)
        return g_state.streamMuted;
    AudioApi &audio = audioApi();
    if (g_state.streamMuted) {
        audio.channelSetAttribute(g_state.currentStream, audio::AttribVolume, g_state.savedVolume);
        g_state.streamMuted = false;
        return false;
    }
    audio.channelGetAttribute(g_state.currentStream, audio::AttribVolume, &g_state.savedVolume);
    audio.channelSetAttribute(g_state.currentStream, audio::AttribVolume, 0.0f);
    g_state.streamMuted = true;
    return true;
}

// The listener's level (0..1, as the slider shows it) for every stream, present and later.
// Independent of the mute, which holds the stream's own volume at 0.
void playerVolume(const engine::Value &argument, const engine::MethodChannel::Result &result)
{
    double level = -1.0;
    if (argument.isDouble())
        level = argument.toDouble();
    else if (argument.isInt())
        level = double(argument.toInt());
    if (!(level >= 0.0 && level <= 1.0)) { // also NaN
        result.error(player_channel::error::kInvalidArguments, kExpectedLevel);
        return;
    }
    audioApi().setVolume(volumeGain(level));
    result.success(level);
}

// The current stream's codec (the decoder's name), declared bit rate, sample rate and
// channels, as far as they are known (0 unknown); null without a stream.
engine::Value streamDetails()
{
    audio::StreamInfo info{};
    if (g_state.currentStream == 0 || !audioApi().streamGetInfo(g_state.currentStream, &info))
        return nullptr;
    info.codec[sizeof info.codec - 1] = '\0';
    return engine::Map{{"codec", std::string(info.codec)},
                       {"bitrate", info.bitRate},
                       {"sampleRate", info.sourceRate},
                       {"channels", info.sourceChannels}};
}

} // namespace

void onRecordEvent(audio::Handle stream, const audio::RecordEvent *event, void *)
{
    if (event->kind == audio::RecordFileWritten) {
        writeConsoleLine(Console::Output, "Recorded: " + engine::consoleText(std::string_view(event->path)) + "\n");
        return;
    }
    const int code = event->error;
    writeConsoleLine(Console::Error, "Audio library recording error: " + std::to_string(code) + "\n");
    notificationRelay().post(player_channel::notification::kRecordStopped, recordStoppedArgument(code),
                             [stream] { return endFailedRecording(stream); });
}

bool endFailedRecording(audio::Handle stream)
{
    if (!g_state.recording || g_state.currentStream != stream)
        return false; // stopped or moved on meanwhile: nothing to tell
    audioApi().streamRecordStop(stream);
    g_state.recording.reset();
    return true;
}

float volumeGain(double level)
{
    // Loudness follows roughly the cube root of the amplitude, so a cubic curve makes equal
    // slider steps sound like equal steps (the sound server's own volume curve does the same).
    const double clamped = level > 0.0 ? (level < 1.0 ? level : 1.0) : 0.0;
    return float(clamped * clamped * clamped);
}

void setAudioApi(AudioApi *api)
{
    g_audio.store(api, std::memory_order_release);
}

AudioApi &audioApi()
{
    AudioApi *api = g_audio.load(std::memory_order_acquire);
    return api ? *api : systemAudioApi();
}

const PlayerState &playerState()
{
    return g_state;
}

void resetPlayerState()
{
    g_state = PlayerState{};
}

void audioStart()
{
    audioApi().init(-1, 44100);
}

void audioCancel()
{
    audioApi().cancelStreamCreation();
}

void audioStop()
{
    // Also reached before audioStart; the library then reports that it is not started.
    audioApi().free();
    // The last step of the player's shut-down: with the library gone no line can follow, and
    // the ones still queued (the last title, the stream's end) are written while the process
    // still lives, for as long as a console that reads them needs.
    flushConsole(kConsoleExitWait);
}

void initChannels(engine::Messenger *messenger, QObject *playerContext)
{
    initChannelEnds(messenger, messenger, playerContext);
}

void initChannelEnds(engine::Messenger *requests, engine::Messenger *notifications, QObject *playerContext)
{
    // The outbound channel exists before the handler is installed, so no request (and hence
    // no stream and no notification) can come before it.
    notificationRelay().attach(playerContext, notifications,
                               std::make_shared<const engine::MethodChannel>(notifications, player_channel::kPlayer,
                                                                             playerContext));
    streamStarter().attach(playerContext, onStreamCreated, [](const StreamStarter::Outcome &outcome) {
        // Called off by the shut-down: the player thread is gone, but the failure is still told.
        if (outcome.stream == 0)
            writeConsoleLine(Console::Error, creationErrorLine(outcome.errorCode));
    });
    engine::MethodChannel(requests, player_channel::kPlayer, playerContext).setMethodCallHandler(handlePlayerCall);
}

void handlePlayerCall(const engine::MethodCall &call, const engine::MethodChannel::Result &result)
{
    const std::string &method = call.method;
    if (method == player_channel::request::kPlayStart)
        playStart(call.argument, result);
    else if (method == player_channel::request::kPlayToggle)
        result.success(playToggle());
    else if (method == player_channel::request::kIsStreamPaused)
        result.success(isStreamPaused());
    else if (method == player_channel::request::kIsPlaying)
        result.success(isPlaying());
    else if (method == player_channel::request::kPlayerMute)
        result.success(playerMute());
    else if (method == player_channel::request::kStreamDetails)
        result.success(streamDetails());
    else if (method == player_channel::request::kPlayerVolume)
        playerVolume(call.argument, result);
    else if (method == player_channel::request::kPlayerRecord)
        playerRecord(call.argument, result);
    else if (method == player_channel::request::kRecordCover)
        recordCover(call.argument, result);
    else
        result.notImplemented();
}

} // namespace player
