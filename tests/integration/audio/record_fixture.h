#pragma once

// What the recording suites share: the test tones, the recorder's events copied out of its
// thread, the ICY route with titles at known positions, and reading a recorded file back.

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audio.h"
#include "audio/audio_ext.h"
#include "audio_files.h"
#include "audio_test_helpers.h"
#include "icy_server.h"
#include "process.h"

namespace recordtest {

using namespace testsupport;

class Tones {
public:
    static Tones &get()
    {
        static Tones tones;
        return tones;
    }
    TempDir dir{"kestrune-record-files"};
    std::string mp3 = encodeTone(dir.path(), "mp3", 440, 12.0);
    std::string aac = encodeTone(dir.path(), "aac", 550, 12.0);
};

// The recorder's events, copied out of its thread.
class RecordLog {
public:
    struct Entry {
        int kind = 0;
        std::string path, artist, title;
        std::uint64_t firstByte = 0, endByte = 0;
        bool partial = false;
        int error = 0;
    };
    static void onEvent(audio::Handle, const audio::RecordEvent *e, void *self)
    {
        auto *log = static_cast<RecordLog *>(self);
        std::lock_guard lock(log->m_lock);
        log->m_entries.push_back({e->kind, e->path, e->artist, e->title, e->firstByte, e->endByte, e->partial, e->error});
    }
    std::vector<Entry> entries()
    {
        std::lock_guard lock(m_lock);
        return m_entries;
    }

private:
    std::mutex m_lock;
    std::vector<Entry> m_entries;
};

inline std::uint64_t bytesReceived(audio::Handle h)
{
    audio::StreamInfo info{};
    audio::streamGetInfo(h, &info);
    return info.bytesReceived;
}

// The size of the ID3v2 tag a file begins with, 0 without one.
inline std::size_t tagSize(const std::string &file)
{
    if (file.size() < 10 || file.compare(0, 3, "ID3") != 0)
        return 0;
    auto b = [&](int i) { return std::size_t(std::uint8_t(file[i]) & 0x7F); };
    return 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9));
}

// FFmpeg decodes the whole file without a complaint.
inline void expectDecodesCleanly(const std::string &path, const std::string &logDir)
{
    const std::string log = logDir + "/ffmpeg.log";
    EXPECT_EQ(runProcess({"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-f", "null", "-"}, log), 0) << path;
    EXPECT_EQ(readFile(log), "") << path;
}

class RecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Tones::get().mp3.empty()) << "ffmpeg could not encode the test tone";
        ASSERT_FALSE(Tones::get().aac.empty());
        ASSERT_TRUE(m_server.start());
    }

    // The body paced at three times its bit rate after a small burst, so recording starts
    // well before the first title (a second and more), and the stream is over in a few seconds.
    IcyRoute route(const std::string &body, const std::map<std::uint64_t, std::string> &titles)
    {
        IcyRoute r;
        r.body = body;
        r.loop = false;
        r.contentType = body == Tones::get().aac ? "audio/aac" : "audio/mpeg";
        r.extraHeaders = "icy-name: Test FM\r\n";
        r.burstBytes = 8000;
        r.bytesPerSecond = 48000;
        r.metaInterval = 8000;
        for (const auto &[offset, title] : titles)
            r.metaAt[offset] = "StreamTitle='" + title + "';";
        return r;
    }

    audio::RecordSettings settings(const std::string &folder, bool dropPartial = false)
    {
        return {folder.c_str(), nullptr, dropPartial, &RecordLog::onEvent, &m_log, false};
    }

    RecordLog m_log; // outlives the session: the recorder calls it until the stream is freed
    IcyServer m_server;
    TempDir m_dir;
};

} // namespace recordtest
