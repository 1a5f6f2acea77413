#pragma once

// The audio library: internet-radio streams from a URL, decoded and played on the default
// output device. One process-wide instance, started by init() and released by free().
//
// Thread rules: every function may be called from any thread except the sync callbacks'
// restrictions noted below; none may be called from inside the output device callback
// (which is internal). streamCreateURL blocks the calling thread until the stream is
// connected, its format known and its first audio decoded, or until it fails.
// errorGetCode() reports the last failure of the calling thread.

#include <cstdint>

namespace audio {

using Handle = std::uint32_t; // 0 is never a valid handle

// State codes of channelIsActive.
enum State : int {
    Stopped = 0,
    Playing = 1,
    Stalled = 2,
    Paused = 3,
};

// Sync types of channelSetSync.
enum SyncType : std::uint32_t {
    SyncMeta = 4,  // a metadata block reached playback; channelGetTags(TagsMeta) returns it
    SyncStall = 6, // data 0: playback stalled; data 1: playback resumed
};

// Tag types of channelGetTags.
enum TagType : std::uint32_t {
    TagsMeta = 5, // the raw ICY metadata block, zero-terminated, bytes as received
};

// Attributes of channelGet/SetAttribute.
enum Attribute : std::uint32_t {
    AttribVolume = 2, // a gain, 0.0 = silent, 1.0 = unchanged (default)
};

// Error codes of errorGetCode(); errorText() turns one into words. The full list with
// meanings is in audio/errors.h.
int errorGetCode();
const char *errorText(int code);

// Sync callbacks run on the library's event thread, one at a time, in event order. They may
// call channelGetTags, errorGetCode and any non-blocking function; they must not call free().
using SyncProc = void (*)(Handle sync, Handle channel, std::uint32_t data, void *user);

// device -1 is the default output device; freq is the output rate (44100).
bool init(int device, std::uint32_t freq);
bool free();

// Creates a stream from an http(s) URL (UTF-8). Returns 0 on failure (see errorGetCode).
Handle streamCreateURL(const char *url);
bool streamFree(Handle stream);

Handle channelSetSync(Handle channel, std::uint32_t type, std::uint64_t param, SyncProc proc, void *user);
bool channelPlay(Handle channel, bool restart);
bool channelPause(Handle channel);
int channelIsActive(Handle channel);
bool channelGetAttribute(Handle channel, std::uint32_t attrib, float *value);
bool channelSetAttribute(Handle channel, std::uint32_t attrib, float value);
// The tag block, valid until the next metadata event of the channel or until it is freed;
// nullptr on failure.
const char *channelGetTags(Handle channel, std::uint32_t tags);

} // namespace audio
