#include "audio/decoder/ffmpeg_api.h"

#include <cstdlib>
#include <future>
#include <mutex>
#include <string>

#include <dlfcn.h>

namespace audio {

namespace {

#define KESTRUNE_STR2(x) #x
#define KESTRUNE_STR(x) KESTRUNE_STR2(x)

// Dependencies first, so each library finds the ones it needs already loaded.
const char *const kLibraries[] = {
    "libavutil.so." KESTRUNE_STR(LIBAVUTIL_VERSION_MAJOR),
    "libswresample.so." KESTRUNE_STR(LIBSWRESAMPLE_VERSION_MAJOR),
    "libavcodec.so." KESTRUNE_STR(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." KESTRUNE_STR(LIBAVFORMAT_VERSION_MAJOR),
};

// The loaded table, held where it outlives every static destructor: the future below is
// destroyed at exit, and the leak checker would then take the table for lost.
const FFmpegApi *g_loaded = nullptr;

const FFmpegApi *load()
{
    void *handles[std::size(kLibraries)] = {};
    for (std::size_t i = 0; i < std::size(kLibraries); ++i) {
        handles[i] = dlopen(kLibraries[i], RTLD_NOW | RTLD_LOCAL);
        if (!handles[i])
            return nullptr;
    }
    auto *api = new FFmpegApi; // lives as long as the process, like the libraries
    bool complete = true;
    auto resolve = [&](auto &fn, const char *name) {
        for (void *h : handles)
            if (void *p = dlsym(h, name)) {
                fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(p);
                return;
            }
        complete = false;
    };
#define KESTRUNE_FF(name) resolve(api->name, #name);
#include "audio/decoder/ffmpeg_functions.inc"
#undef KESTRUNE_FF
    if (!complete) {
        delete api;
        return nullptr;
    }
    // Joining a live stream mid-frame makes FFmpeg complain on every join; those are
    // expected and handled, so they stay quiet unless asked for.
    api->av_log_set_level(std::getenv("KESTRUNE_AUDIO_DEBUG") ? AV_LOG_INFO : AV_LOG_QUIET);
    g_loaded = api;
    return api;
}

std::once_flag g_started;
std::shared_future<const FFmpegApi *> g_api;

} // namespace

void preloadFFmpeg()
{
    std::call_once(g_started, [] { g_api = std::async(std::launch::async, load).share(); });
}

const FFmpegApi *ffmpeg()
{
    preloadFFmpeg();
    return g_api.get();
}

} // namespace audio
