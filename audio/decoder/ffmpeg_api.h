#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

namespace audio {

// The FFmpeg functions the decoder uses, loaded at run time (dlopen) instead of linked.
//
// Why: FFmpeg's libraries pull in about 150 shared libraries (every codec library the
// distribution builds in). Linked, they are all loaded and relocated before main() runs,
// which delays the moment a stream can start connecting. Loaded on a thread of their own
// from init(), they load while the stream connects and the server answers.
//
// The sonames are those of the headers we build against (libavformat.so.59 with FFmpeg 5.1),
// so the ABI is the one compiled for. Loaded once per process and never unloaded.
struct FFmpegApi {
#define KESTRUNE_FF(name) decltype(&::name) name = nullptr;
#include "audio/decoder/ffmpeg_functions.inc"
#undef KESTRUNE_FF
};

// Starts loading on a background thread, once per process. Called by init().
void preloadFFmpeg();

// The loaded functions, waiting for the load if it is still running (starts it if nobody
// did); nullptr when a library or function is missing.
const FFmpegApi *ffmpeg();

} // namespace audio
