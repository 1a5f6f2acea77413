#pragma once

// The player channel's contract between the UI module (app) and the player engine (host):
// the two channel names, the methods each side calls, the keys of their argument maps, and
// the error codes and texts of the engine's answers. Both sides spell every name from here,
// so a rename cannot leave one side listening for a word the other no longer says.
//
// Header only: the UI module links the engine library but never the host, and the host's
// player engine links no Qt Quick; both can include this.

namespace player_channel {

// The channel the UI's requests travel on to the engine, and the engine's notifications back.
inline constexpr const char *kPlayer = "velmora.radio/player";
// The channel the host calls the UI on outside the player (the connection watch, shut-down).
inline constexpr const char *kReceiver = "velmora.radio/receiver";

// Requests of the UI, answered by the player engine.
namespace request {
// Argument: a map with key::kUrl (the stream's address) beside key::kStation, key::kId,
// key::kImg and key::kPreference, which the engine passes by. Answered once the stream plays or fails, or a newer
// playStart replaces it.
inline constexpr const char *kPlayStart = "playStart";
inline constexpr const char *kPlayToggle = "playToggle";
inline constexpr const char *kIsStreamPaused = "isStreamPaused";
inline constexpr const char *kIsPlaying = "isPlaying";
inline constexpr const char *kPlayerMute = "playerMute";
// The listener's level, 0..1 (a slider position; the player applies its curve).
inline constexpr const char *kPlayerVolume = "playerVolume";
// Codec, bit rate, sample rate and channels of the stream that plays, or null.
inline constexpr const char *kStreamDetails = "streamDetails";
// Argument: a map with key::kRecord (true to record, false to stop), and for a start
// key::kFolder (the recordings' folder; each station's files go to a folder of its name
// inside) and key::kDropPartial (drop the first and last, partial, songs instead of marking
// them). Recording goes on across station changes until stopped. Answered with whether it
// records now, or an error when the stream that plays cannot be recorded.
inline constexpr const char *kPlayerRecord = "playerRecord";
// Argument: a map with key::kArtist and key::kTitle (a song as updateMeta announced it) and
// key::kPicture (its cover: a JPEG or PNG picture in Base64, at most kMaxCoverBytes decoded).
// The recording puts it into the file of that song, if that file is still open. Answered with
// whether a recording took it (false while nothing records), or kInvalidArguments for
// anything else, a picture that is not a JPEG or PNG included.
inline constexpr const char *kRecordCover = "recordCover";
} // namespace request

// The largest recordCover picture, decoded (the recording keeps no larger one).
inline constexpr int kMaxCoverBytes = 1024 * 1024;

// Notifications of the player engine, handled by the UI on the player channel.
namespace notification {
inline constexpr const char *kPlayBtn = "playBtn";
inline constexpr const char *kStopBtn = "stopBtn";
// Argument: a map with key::kArtist and key::kTitle.
inline constexpr const char *kUpdateMeta = "updateMeta";
// Argument: a map with key::kError, the audio library's error code.
inline constexpr const char *kStreamEnded = "streamEnded";
// Argument: a map with key::kIsPaused.
inline constexpr const char *kIsPaused = "isPaused";
// Recording stopped on its own: a file or the folder could not be written, or the stream
// cannot be recorded. Argument: a map with key::kError (the audio library's code) and
// key::kText. The files written before stay.
inline constexpr const char *kRecordStopped = "recordStopped";
} // namespace notification

// Calls of the host, handled by the UI on the receiver channel.
namespace receiver {
// The network went away while a stream played.
inline constexpr const char *kLost = "lost";
// Asks the UI to confirm leaving the program.
inline constexpr const char *kCloseMe = "closeme";
} // namespace receiver

// The keys of the argument maps.
namespace key {
inline constexpr const char *kUrl = "url";
inline constexpr const char *kStation = "station";
inline constexpr const char *kId = "id";
inline constexpr const char *kImg = "img";
inline constexpr const char *kPreference = "preference";
inline constexpr const char *kArtist = "artist";
inline constexpr const char *kTitle = "title";
inline constexpr const char *kError = "error";
inline constexpr const char *kIsPaused = "isPaused";
inline constexpr const char *kRecord = "record";
inline constexpr const char *kFolder = "folder";
inline constexpr const char *kDropPartial = "dropPartial";
inline constexpr const char *kText = "text";
inline constexpr const char *kPicture = "picture";
} // namespace key

// The error codes and fixed texts of the answers (the engine's, and the UI's to a notification
// it cannot read).
namespace error {
inline constexpr const char *kInvalidArguments = "Invalid Arguments";
inline constexpr const char *kExpectedMap = "Expected a map of arguments";
inline constexpr const char *kExpectedUrl = "Expected a URL string";
inline constexpr const char *kExpectedSong = "Expected text entries artist and title";
inline constexpr const char *kExpectedIsPaused = "Expected a boolean entry isPaused";
inline constexpr const char *kExpectedRecord = "Expected a boolean entry record, and a folder to start";
inline constexpr const char *kExpectedCover =
    "Expected text entries artist and title, and a JPEG or PNG picture of at most 1 MiB in Base64";
// A playerRecord that could not start; its message carries the audio library's text.
inline constexpr const char *kRecordFailed = "Recording Failed";
// A playStart whose stream cannot be created. Its message carries the audio library's error
// code and text; the URL is left out, since a VIP stream's address may hold the listener's
// credentials.
inline constexpr const char *kStreamCreationFailed = "Stream Creation Failed";
// A playStart whose stream was still connecting when a newer playStart came: its creation is
// called off, and the newer one is tried instead.
inline constexpr const char *kStreamCreationCancelled = "Stream Creation Cancelled";
inline constexpr const char *kStreamCreationCancelledText = "A newer playStart replaced this one";
} // namespace error

} // namespace player_channel
