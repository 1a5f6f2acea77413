// kestrune-play: plays one stream with the audio library, headless, and prints one JSON line
// per event on standard output, each with "t", the milliseconds since the process started
// (taken when the program's static data is initialised, before main).
//
//   kestrune-play URL [--output device|pulse|sdl|null|wav:FILE] [--seconds N] [--volume V]
//                 [--prebuffer MS] [--connect-timeout MS] [--read-timeout MS] [--ca-file PEM]
//                 [--record DIR [--drop-partial]]
//
// Events: connected, first_audio, metadata, stall, resume, end, error; with --record one
// "recorded" line per file written (path, artist, title, its audio's stream byte range
// [first_byte, end_byte), partial) and "record_error" when recording stops on an error. Exit status: 0 when
// the stream ended or --seconds ran out, 1 on an error, 2 on a usage error.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "audio/audio.h"
#include "audio/audio_ext.h"
#include "json_line.h"

namespace {

std::int64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

const std::int64_t g_startNs = nowNs();
std::mutex g_printLock;
std::atomic<bool> g_ended{false};
std::atomic<int> g_endCode{0};

double msSinceStart(std::int64_t ns)
{
    return double(ns - g_startNs) / 1e6;
}

void print(JsonLine line)
{
    const std::string text = line.str();
    std::lock_guard lock(g_printLock);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

JsonLine event(const char *name, std::int64_t atNs = 0)
{
    JsonLine line;
    line.add("t", msSinceStart(atNs ? atNs : nowNs()));
    line.add("event", name);
    return line;
}

// The StreamTitle value: from after "StreamTitle='" up to the first "';".
std::string streamTitle(std::string_view block, bool &found)
{
    found = false;
    const auto p = block.find("StreamTitle='");
    if (p == std::string_view::npos)
        return {};
    const auto q = block.find("';", p + 13);
    if (q == std::string_view::npos)
        return {};
    found = true;
    return std::string(block.substr(p + 13, q - p - 13));
}

void onMeta(audio::Handle, audio::Handle channel, std::uint32_t, void *)
{
    std::uint32_t length = 0;
    const char *block = audio::channelGetTagsBlock(channel, audio::TagsMeta, &length);
    JsonLine line = event("metadata");
    if (!block) {
        line.add("code", audio::errorGetCode());
        print(line);
        return;
    }
    // What a player sees: the zero-terminated text; the full block's length beside it.
    const std::string_view text(block);
    line.add("raw", text).add("bytes", std::int64_t(length));
    bool found = false;
    const std::string title = streamTitle(text, found);
    if (found)
        line.add("title", title);
    print(line);
}

void onStall(audio::Handle, audio::Handle, std::uint32_t data, void *)
{
    print(event(data == 0 ? "stall" : "resume"));
}

void onFirstAudio(audio::Handle, audio::Handle channel, std::uint32_t, void *)
{
    audio::StreamInfo info{};
    audio::streamGetInfo(channel, &info);
    JsonLine line = event("first_audio", info.firstOutputNs);
    line.add("create_to_first_sample_ms", double(info.firstOutputNs - info.createStartNs) / 1e6);
    // CLOCK_MONOTONIC, for tools that time the sound at the output against these.
    line.add("create_start_ns", info.createStartNs);
    line.add("first_sample_ns", info.firstOutputNs);
    print(line);
}

void onEnd(audio::Handle, audio::Handle, std::uint32_t data, void *)
{
    const int code = int(data);
    if (code != audio::Ok)
        print(event("error").add("code", code).add("text", audio::errorText(code)));
    print(event("end").add("code", code));
    g_endCode.store(code);
    g_ended.store(true);
    kill(getpid(), SIGUSR1); // wakes main's sigtimedwait
}

void onRecord(audio::Handle, const audio::RecordEvent *e, void *)
{
    if (e->kind == audio::RecordFileWritten) {
        print(event("recorded")
                  .add("path", e->path)
                  .add("artist", e->artist)
                  .add("title", e->title)
                  .add("first_byte", std::int64_t(e->firstByte))
                  .add("end_byte", std::int64_t(e->endByte))
                  .addBool("partial", e->partial));
    } else {
        print(event("record_error").add("code", e->error).add("text", audio::errorText(e->error)).add("path", e->path));
    }
}

int usage()
{
    std::fprintf(stderr,
                 "usage: kestrune-play URL [--output device|pulse|sdl|null|wav:FILE] [--seconds N] [--volume V]\n"
                 "                    [--prebuffer MS] [--connect-timeout MS] [--read-timeout MS] [--ca-file PEM]\n"
                 "                    [--record DIR [--drop-partial]]\n");
    return 2;
}

bool parseNumber(const char *text, double &out)
{
    char *end = nullptr;
    out = std::strtod(text, &end);
    return end && *end == '\0' && end != text;
}

} // namespace

int main(int argc, char **argv)
{
    std::string url;
    std::string output = "device";
    double seconds = -1;
    double volume = 1.0;
    std::string recordDir;
    bool dropPartial = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&](double &out) { return i + 1 < argc && parseNumber(argv[++i], out); };
        double v = 0;
        if (arg == "--output" && i + 1 < argc) {
            output = argv[++i];
        } else if (arg == "--seconds") {
            if (!value(seconds) || seconds < 0)
                return usage();
        } else if (arg == "--volume") {
            if (!value(volume))
                return usage();
        } else if (arg == "--prebuffer") {
            if (!value(v) || !audio::setConfig(audio::ConfigPreBufferMs, int(v)))
                return usage();
        } else if (arg == "--connect-timeout") {
            if (!value(v) || !audio::setConfig(audio::ConfigConnectTimeoutMs, int(v)))
                return usage();
        } else if (arg == "--read-timeout") {
            if (!value(v) || !audio::setConfig(audio::ConfigReadTimeoutMs, int(v)))
                return usage();
        } else if (arg == "--record" && i + 1 < argc) {
            recordDir = argv[++i];
        } else if (arg == "--drop-partial") {
            dropPartial = true;
        } else if (arg == "--ca-file" && i + 1 < argc) {
            audio::setCaFile(argv[++i]);
        } else if (!arg.empty() && arg[0] != '-' && url.empty()) {
            url = argv[i];
        } else {
            return usage();
        }
    }
    if (url.empty() || (dropPartial && recordDir.empty()))
        return usage();
    if (!audio::setOutput(output.c_str()))
        return usage();

    // The main thread sleeps in sigtimedwait until a signal, the end of the stream (SIGUSR1
    // from the end callback) or the --seconds deadline. Blocked before init() so that the
    // library's threads inherit the mask and the signals stay pending for main.
    sigset_t waitSet;
    sigemptyset(&waitSet);
    sigaddset(&waitSet, SIGINT);
    sigaddset(&waitSet, SIGTERM);
    sigaddset(&waitSet, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &waitSet, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (!audio::init(-1, 44100)) {
        const int code = audio::errorGetCode();
        print(event("error").add("code", code).add("text", audio::errorText(code)).add("stage", "init"));
        return 1;
    }
    const audio::Handle stream = audio::streamCreateURL(url.c_str());
    if (!stream) {
        const int code = audio::errorGetCode();
        print(event("error").add("code", code).add("text", audio::errorText(code)).add("stage", "connect"));
        audio::free();
        return 1;
    }
    audio::StreamInfo info{};
    audio::streamGetInfo(stream, &info);
    print(event("connected", info.headersNs)
              .add("status", info.httpStatus)
              .add("content_type", info.contentType)
              .add("metaint", std::int64_t(info.metaIntervalBytes))
              .add("name", info.name)
              .add("format", info.format)
              .add("codec", info.codec)
              .add("rate", info.sourceRate)
              .add("channels", info.sourceChannels)
              .add("decoded_ms", msSinceStart(info.firstDecodedNs))
              .add("create_ms", double(info.firstDecodedNs - info.createStartNs) / 1e6));

    audio::channelSetSync(stream, audio::SyncStall, 0, onStall, nullptr);
    audio::channelSetSync(stream, audio::SyncMeta, 0, onMeta, nullptr);
    audio::channelSetSync(stream, audio::SyncFirstAudio, 0, onFirstAudio, nullptr);
    audio::channelSetSync(stream, audio::SyncEnd, 0, onEnd, nullptr);
    audio::channelSetAttribute(stream, audio::AttribVolume, float(volume));
    if (!recordDir.empty()) {
        const audio::RecordSettings record{recordDir.c_str(), nullptr, dropPartial, onRecord, nullptr, false};
        if (!audio::streamRecordStart(stream, &record)) {
            const int code = audio::errorGetCode();
            print(event("error").add("code", code).add("text", audio::errorText(code)).add("stage", "record"));
            audio::free();
            return 1;
        }
    }
    audio::channelPlay(stream, false);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!g_ended.load()) {
        auto wait = std::chrono::nanoseconds(std::chrono::hours(1));
        if (seconds >= 0) {
            wait = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
            if (wait.count() <= 0)
                break;
        }
        const timespec ts{time_t(wait.count() / 1'000'000'000), long(wait.count() % 1'000'000'000)};
        const int sig = sigtimedwait(&waitSet, nullptr, &ts);
        if (sig == SIGINT || sig == SIGTERM)
            break;
    }
    // Before free(), so the last file's line comes before the program ends.
    if (!recordDir.empty())
        audio::streamRecordStop(stream);
    audio::free();
    return g_ended.load() && g_endCode.load() != audio::Ok ? 1 : 0;
}
