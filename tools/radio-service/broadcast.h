#pragma once

// What is on air: the current song of each station, the title rotation that sets it on the
// station's icecast mounts through the admin interface, and the play history that records a
// song once icecast has taken its title, so the histories follow what listeners hear.
//
// Threads: one rotation thread (start() .. stop()) advances the playlists and pushes titles;
// every other method may be called from any thread (web front, control interface, main).
// State is guarded by one mutex, which is never held across an HTTP call to icecast.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue.h"

namespace radio {

struct PlayRecord {
    unsigned long long seq = 0;
    std::string time; // ISO 8601 local time when the title went on air
    std::string artist;
    std::string title;
    std::string song; // the stream title as sent
    std::string image; // path below /meta/ on the player host
};

class Broadcast {
public:
    Broadcast(const Catalogue &catalogue, int icecastPort, std::string adminPassword, double titleSeconds);
    ~Broadcast();
    Broadcast(const Broadcast &) = delete;
    Broadcast &operator=(const Broadcast &) = delete;

    // Sends every title that a mount does not hold yet; true when none is pending any more.
    // Main calls it until the first titles are on air, then start() keeps it up.
    bool pushPending();
    void start();
    void stop();

    // Puts a song on air now (control interface). An empty artist sends the title alone.
    // False when the station is unknown.
    bool setSong(const std::string &slug, const std::string &artist, const std::string &title);
    void setPaused(bool paused);
    void setPeriod(double seconds);
    double period() const;
    // A mount's source came back after a restart: its title must be set again.
    void mountRestarted(const std::string &mountPath);

    std::vector<PlayRecord> history(const std::string &slug) const;
    nlohmann::ordered_json status(const std::string &icecastBase) const;

private:
    struct OnAir {
        const Station *station = nullptr;
        size_t index = 0;
        Song song;
        std::vector<bool> pushed; // for each of the station's mounts() in order: holds the song's title
        bool recorded = false;
        std::deque<PlayRecord> history;
    };

    void run();
    void advanceLocked(OnAir &onAir, Song song);
    bool pushTitle(const std::string &mount, const std::string &title) const;
    // Takes the next sequence number; the caller holds m_mutex (or is the constructor).
    PlayRecord recordFor(const OnAir &onAir, std::chrono::system_clock::time_point playedAt);

    const int m_icecastPort;
    const std::string m_adminPassword;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<OnAir> m_stations;
    double m_periodSeconds;
    bool m_paused = false;
    bool m_stopping = false;
    unsigned long long m_nextSeq = 1;
    std::chrono::steady_clock::time_point m_nextRotation;
    std::thread m_thread;
};

} // namespace radio
