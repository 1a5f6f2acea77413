#pragma once

// An HLS live station whose segments carry ID3 timed metadata, as many stations' packagers
// write it: each song is encoded by ffmpeg to AAC in ADTS, cut into segments of about 2 s at
// frame boundaries (a song starts a segment), and each segment begins with an ID3v2.4 tag
// naming its song (TPE1, TIT2). A segment is published in the live playlist (a window of six,
// older files deleted) once its time has come, on one continuous timeline.
//
// Packed as ADTS (the tag before the frames: <state>/hls/id3/, seg-NNNNN.aac) or as MPEG-TS
// (the tag as timed metadata, a PES stream of type 0x15 presented with the segment's first
// frame, after the tables each segment repeats: <state>/hls/id3ts/, seg-NNNNN.ts); the
// player host serves both.
// Threads: start() and stop() on the main thread; one writing thread in between.

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace radio {

class TitledHls {
public:
    enum class Packing { Adts, MpegTs };
    TitledHls(std::filesystem::path dir, double songSeconds, std::string ffmpegProgram, Packing packing = Packing::Adts);
    ~TitledHls();
    TitledHls(const TitledHls &) = delete;
    TitledHls &operator=(const TitledHls &) = delete;

    void start();
    void stop();
    bool onAir() const { return m_onAir.load(); }

private:
    void run();

    const std::filesystem::path m_dir;
    const double m_songSeconds;
    const std::string m_ffmpeg;
    const Packing m_packing;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_onAir{false};
    std::thread m_thread;
};

} // namespace radio
