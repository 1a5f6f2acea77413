#pragma once

// An icecast source that starts a new chained Ogg link at every title change, as stations
// that send Ogg Vorbis or Opus do: each song is a complete Ogg stream of its own (its own
// serial number, ARTIST and TITLE in its comment header), and the songs follow each other on
// one source connection. ffmpeg encodes each song (its Ogg muxer cannot start a new link in a
// running stream); this source sends the pages to icecast over HTTP PUT at the pace their
// granule positions give, on one continuous timeline, so listeners hear no gap between songs.
//
// Threads: start() and stop() on the main thread; one sending thread in between. A lost
// connection is made again after a short wait.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace radio {

struct ChainedMount {
    std::string path;        // "/chain.ogg"
    std::string name;        // the stream's name (ice-name)
    std::string codec;       // ffmpeg encoder: "libvorbis", "libopus" or "flac"
    std::string contentType; // "application/ogg", "audio/ogg"
    int bitrateKbps = 96;     // 0: the encoder's own (lossless)
    int sampleRate = 44100;   // of the generated sound; Opus granules count at 48 kHz anyway
    struct Song {
        std::string artist;
        std::string title;
        int frequency = 440; // each song its own tone, so a listener can tell where it begins
    };
    std::vector<Song> songs;
};

// Runs a program (an ffmpeg encode) and returns what it wrote to its standard output, or ""
// when it failed.
std::string ffmpegOutput(const std::vector<std::string> &args);

// The chained mounts of the local service.
const std::vector<ChainedMount> &chainedMounts();

class ChainedSource {
public:
    ChainedSource(ChainedMount mount, int icecastPort, std::string sourcePassword, double songSeconds,
                  std::string ffmpegProgram);
    ~ChainedSource();
    ChainedSource(const ChainedSource &) = delete;
    ChainedSource &operator=(const ChainedSource &) = delete;

    void start();
    void stop();
    // The connection to icecast is up and the first song's pages went out.
    bool onAir() const { return m_onAir.load(); }

private:
    void run();
    std::string encode(const ChainedMount::Song &song, unsigned serial) const;
    int connectSource() const;
    bool sleepUntil(double seconds) const;

    const ChainedMount m_mount;
    const int m_icecastPort;
    const std::string m_sourcePassword;
    const double m_songSeconds;
    const std::string m_ffmpeg;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_onAir{false};
    std::thread m_thread;
};

} // namespace radio
