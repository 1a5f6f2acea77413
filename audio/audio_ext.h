#pragma once

// Additions to the audio library API (audio.h): settings, the choice of output, extra sync
// types and per-stream facts. Same thread rules as audio.h: any thread, never from inside the
// output callback; each call sets the calling thread's error code.

#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/audio.h"
#include "audio/errors.h"

namespace audio {

// Extra sync types for channelSetSync.
enum ExtSyncType : std::uint32_t {
    SyncEnd = 2,          // playback reached the end of the stream's data; data = Ok (0) when
                          // the server closed the stream, else the error code that ended it
    SyncFirstAudio = 256, // the stream's first sample was handed to the output (and, like
                          // every sync, is heard: see setOutput); data 0
};

// Settings (setConfig / getConfig). They apply to streams created afterwards.
enum ConfigOption : int {
    ConfigConnectTimeoutMs = 1, // default 5000; 1..600000
    ConfigReadTimeoutMs = 2,    // default 5000; 1..600000. Bounds the wait for the answer and,
                                // while playing, for any new data
    ConfigPreBufferMs = 3,      // default see kDefaultPreBufferMs; 0..2000. Audio buffered
                                // before playback starts. After a stall playback resumes once
                                // a larger cushion is buffered: 1 s, doubled at each further
                                // stall of the stream, up to 4 s (never less than this)
    ConfigOutputRestMs = 4,     // default 3000; 0..600000. How long the device output stays
                                // open after the last stream is freed (see outputAwake)
};

inline constexpr int kDefaultConnectTimeoutMs = 5000;
inline constexpr int kDefaultReadTimeoutMs = 5000;
// Chosen with audio_bench: against a server without burst that delivers in 250 ms lumps,
// 200 ms still stalls now and then and 300 ms does not. Servers with a burst (icecast, most
// SHOUTcast) fill it at once, so it costs no start-up time there.
inline constexpr int kDefaultPreBufferMs = 300;
// Long enough that a station switch (free, then create) keeps the device open.
inline constexpr int kDefaultOutputRestMs = 3000;

bool setConfig(int option, int value);
int getConfig(int option); // -1 (and ErrorType) for an unknown option

// Cancels every stream creation under way (each fails with ErrorCancelled at once) and makes
// later ones fail the same way, until free(). For an orderly shut-down: a creation that waits
// on a server that accepted and never answers would otherwise hold its caller for the connect
// and read time-outs. Fails with ErrorInit when the library is not started.
bool cancelStreamCreation();

class Library;
class Stream;

// One stream creation that another thread may call off, leaving later creations alone (unlike
// cancelStreamCreation, which is for shut-down). Pass it to streamCreateURLCancellable; cancel()
// makes that creation fail with ErrorCancelled at once, whether it is connecting, decoding its
// first audio, or not yet started. Use one object per creation.
//
// Thread rules: cancel() and cancelled() from any thread, also while the creation runs on
// another; the object must outlive the creation it was passed to.
class CreationCancel {
public:
    CreationCancel() = default;
    CreationCancel(const CreationCancel &) = delete;
    CreationCancel &operator=(const CreationCancel &) = delete;

    void cancel();
    bool cancelled() const;

private:
    friend class Library;
    bool attach(std::shared_ptr<Stream> stream); // false when already cancelled
    void detach();

    mutable std::mutex m_lock; // guards both members; never held while waiting
    bool m_cancelled = false;
    std::shared_ptr<Stream> m_stream; // the stream being created, while it is
};

// streamCreateURL that cancel can call off (see CreationCancel). cancel may be nullptr.
Handle streamCreateURLCancellable(const char *url, CreationCancel *cancel);

// Extra trust anchors for HTTPS (a PEM file), on top of the system's; nullptr or "" removes
// them. For tests with a local certificate authority.
bool setCaFile(const char *pemPath);

// The output used by the next init(): "device" (the default: the sound server through
// libpulse when one answers, else SDL2; SDL2 also when SDL_AUDIODRIVER names another driver,
// such as the tests' dummy, or init() names a device by number), "pulse" (the sound server
// only; init() fails with ErrorDevice without one), "sdl" (SDL2 only), "null" (discards audio
// at the pace of a real device) or "wav:PATH" (writes 32-bit float stereo WAV at the pace of a
// real device). Fails with ErrorParam for anything else. init() with device 0 also selects
// "null", as "no sound".
//
// Syncs fire when their audio is heard: the sound server's output queues about half a second
// and reports which frame it plays; the other outputs hand audio on as it is heard.
bool setOutput(const char *spec);

// Frames the output has taken since init(), silence included. For a wav output this is the
// frame index in the file. 0 when not initialised. The device output takes nothing while it
// rests (see outputAwake), so its position stands still then; the sound server's output takes
// no silence either while no stream plays, and runs up to half a second ahead of what is heard.
std::uint64_t outputPosition();

// Whether the output is taking audio now. The device output ("device") rests, closed, from
// init() until a stream is created, and again once no stream has existed for the
// ConfigOutputRestMs setting: an open device wakes its thread every period even to play
// silence. Stream creation opens it while the stream connects, and fails with ErrorDevice
// when it cannot be opened. The "null" and "wav" outputs never rest.
bool outputAwake();

// What the library knows about a stream. Times are steady-clock nanoseconds
// (CLOCK_MONOTONIC); 0 means "not yet".
struct StreamInfo {
    int httpStatus;                  // 200 for "ICY 200 OK" too
    std::uint32_t metaIntervalBytes; // icy-metaint, 0 without metadata
    char contentType[128];           // lower case, without parameters
    char name[256];                  // icy-name, raw bytes, possibly truncated
    char format[32];                 // FFmpeg demuxer ("mp3", "aac", "ogg", ...)
    char codec[32];                  // FFmpeg decoder ("mp3float", "aac", "vorbis", "opus")
    int sourceRate;                  // the decoded rate before resampling
    int sourceChannels;
    int bitRate;                     // bits per second as the stream declares it, 0 unknown
    std::int64_t createStartNs;      // streamCreateURL was called
    std::int64_t headersNs;          // the answer's headers were in
    std::int64_t firstDecodedNs;     // the first audio was decoded
    std::int64_t firstOutputNs;      // the first sample was handed to the output
    std::uint64_t bytesReceived;     // audio bytes (metadata cut out)
    std::uint64_t framesPlayed;      // frames of this stream handed to the output
};
bool streamGetInfo(Handle stream, StreamInfo *info);

// The raw metadata block current for channelGetTags(TagsMeta), with its length (the block as
// received, without the terminating zero the library adds). Same lifetime rule as
// channelGetTags.
const char *channelGetTagsBlock(Handle channel, std::uint32_t tags, std::uint32_t *length);

// The library's volume: a gain (0.0 silent .. 1.0 unchanged, default 1.0) applied to every
// stream on top of its own AttribVolume, so a stream muted with AttribVolume 0 stays silent
// whatever the level, and a stream created later plays at it from its first sample. Heard at
// once on every output: where the sound server mixes a lone stream it is applied there,
// ahead of what the server has queued. Kept across free() and init(). setVolume fails with
// ErrorParam outside 0..1 (and for NaN).
bool setVolume(float gain);
float getVolume();

// The peak level (0..1, before the volume gain) of the stream's last output period.
bool channelGetLevel(Handle channel, float *peak);

// Recording: the stream as received, one file per song (see record/recorder.h for the rules).
enum RecordEventKind : int {
    RecordFileWritten = 1, // a file is complete and closed
    RecordFailed = 2,      // recording stopped on an error (error; path names what failed);
                           // the files written before it stay and were reported
};
struct RecordEvent {
    int kind;
    const char *path;        // UTF-8 bytes as the file system has them
    const char *artist;      // UTF-8, may be ""
    const char *title;       // UTF-8, may be ""
    std::uint64_t firstByte; // the file's audio: stream positions [firstByte, endByte) of the
    std::uint64_t endByte;   // audio bytes (metadata cut out), whole frames
    bool partial;            // the song was joined late or left early
    int error;               // RecordFailed: ErrorWrite
};
// Runs on the recorder's own thread; it must not call streamRecordStop or streamFree of the
// stream, and should hand the event on rather than block.
using RecordProc = void (*)(Handle stream, const RecordEvent *event, void *user);

struct RecordSettings {
    const char *folder;  // UTF-8; made with its parents at the first file
    const char *station; // for the tags (and a name for songs without a title); may be nullptr
    bool dropPartial;    // keep the first and last (partial) songs marked "(partial)", or drop them
    RecordProc proc;     // may be nullptr
    void *user;
    bool stationFolder;  // the files go to a folder named after the station (made safe for a
                         // name, as a song's is) inside folder
};
// Starts recording from the next bytes received. Fails with ErrorRecordFormat for a stream that
// cannot be recorded, ErrorAlready while recording, ErrorParam without a folder.
bool streamRecordStart(Handle stream, const RecordSettings *settings);
// Ends the recording: what was received is written, the last file closed and reported. Blocks
// until then. Fails with ErrorNotAvailable when not recording. streamFree ends it the same way.
bool streamRecordStop(Handle stream);
// Whether the stream is recording: started and not stopped, and not failed.
bool streamIsRecording(Handle stream);

// The largest cover picture streamRecordCover takes.
inline constexpr std::uint32_t kMaxRecordCoverBytes = 1024 * 1024;
// A cover picture for the recorded file of one song, the song named by artist and title (UTF-8)
// as the recording splits the stream's title at its first " - " (the texts the stream's
// metadata gives for that song). It goes into that song's file only, as its ID3v2 front cover
// (APIC, image/jpeg or image/png by the picture's first bytes), when the file is closed (its
// song ended, or recording stopped); a cover for a song whose file is already closed is
// dropped. The recording keeps at most two: the open file's latest, and the latest of any
// other song (for a file not open yet). The bytes are copied.
// Fails with ErrorParam for a null pointer, ErrorCover for bytes that are not a JPEG or PNG
// picture or more than kMaxRecordCoverBytes, ErrorNotAvailable when not recording.
//
// Thread rules: any thread, as audio.h; it only hands the picture to the recorder's thread
// (never waits for the disk, nor holds up the stream's network thread).
bool streamRecordCover(Handle stream, const char *artist, const char *title, const void *picture,
                       std::uint32_t length);

} // namespace audio
