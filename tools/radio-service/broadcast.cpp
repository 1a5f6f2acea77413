/*
 * Keeps one on-air song for each station, sends its title to the station's icecast mounts and
 * records the play. The rotation thread moves all stations on together when the period ends, then
 * calls pushPending, which sends the titles that mounts lack and flags the mounts that took them.
 * Control calls change the same state under the mutex and notify the thread. A play enters the
 * history when the station's first mount accepts the title. The catalogue must outlive the object,
 * since stations are kept by pointer.
 */
#include "broadcast.h"

#include <algorithm>
#include <cstdio>

#include <httplib.h>

#include "text_util.h"

namespace radio {

namespace {

constexpr size_t kHistoryLength = 30;
constexpr auto kRetryInterval = std::chrono::milliseconds(500);
constexpr auto kEarlierPlaySpacing = std::chrono::seconds(217);

std::chrono::steady_clock::duration seconds(double s)
{
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}

} // namespace

Broadcast::Broadcast(const Catalogue &catalogue, int icecastPort, std::string adminPassword, double titleSeconds)
    : m_icecastPort(icecastPort), m_adminPassword(std::move(adminPassword)), m_periodSeconds(titleSeconds)
{
    const auto now = std::chrono::system_clock::now();
    for (const Station &s : catalogue.stations) {
        OnAir onAir;
        onAir.station = &s;
        // What played before the service started: the rest of the playlist in order, then its
        // second song once more, so every history holds a repeated title from the start. The
        // song now on air (the first) follows once icecast has taken its title.
        std::vector<const Song *> earlier;
        for (size_t i = 1; i < s.playlist.size(); ++i)
            earlier.push_back(&s.playlist[i]);
        if (s.playlist.size() > 1)
            earlier.push_back(&s.playlist[1]);
        // A playlist of six gives five songs plus one repeat, so the first record lies 6 * 217 =
        // 1302 seconds back and the last 217. A playlist of one leaves the history empty.
        auto playedAt = now - kEarlierPlaySpacing * static_cast<int>(earlier.size());
        for (const Song *song : earlier) {
            // recordFor reads the song from onAir, so each earlier song is put there in turn
            // before the opening song takes its place below.
            onAir.song = *song;
            onAir.history.push_back(recordFor(onAir, playedAt));
            playedAt += kEarlierPlaySpacing;
        }
        // Every playlist needs at least one song: front() here and the modulo in run depend on it.
        onAir.song = s.playlist.front();
        onAir.pushed.assign(s.mounts().size(), false);
        m_stations.push_back(std::move(onAir));
    }
}

Broadcast::~Broadcast()
{
    stop();
}

void Broadcast::start()
{
    std::lock_guard lock(m_mutex);
    // Set before the thread exists; otherwise run would compare against a default time point and
    // could rotate at once.
    m_nextRotation = std::chrono::steady_clock::now() + seconds(m_periodSeconds);
    m_thread = std::thread([this] { run(); });
}

void Broadcast::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // The join waits for a push pass in progress, and joinable() lets the destructor call stop
    // again after an explicit stop.
    if (m_thread.joinable())
        m_thread.join();
}

void Broadcast::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        const auto now = std::chrono::steady_clock::now();
        if (!m_paused && now >= m_nextRotation) {
            for (OnAir &onAir : m_stations) {
                const auto &playlist = onAir.station->playlist;
                // Wraps to the first song after the last. setSong leaves index alone, so after a
                // song set by hand the playlist goes on where it would have anyway.
                onAir.index = (onAir.index + 1) % playlist.size();
                advanceLocked(onAir, playlist[onAir.index]);
            }
            // Counted from now and not from the missed deadline, so a late pass is not followed by
            // a burst of rotations.
            m_nextRotation = now + seconds(m_periodSeconds);
        }
        // pushPending locks m_mutex itself, so keeping it held here would deadlock.
        lock.unlock();
        const bool idle = pushPending();
        lock.lock();
        auto until = m_paused ? now + std::chrono::hours(1) : m_nextRotation;
        if (!idle)
            until = std::min(until, std::chrono::steady_clock::now() + kRetryInterval);
        m_wake.wait_until(lock, until);
    }
}

// The caller holds m_mutex. Clearing pushed makes pushPending send the title to every mount of the
// station again, and clearing recorded allows one new history entry.
void Broadcast::advanceLocked(OnAir &onAir, Song song)
{
    onAir.song = std::move(song);
    onAir.pushed.assign(onAir.pushed.size(), false);
    onAir.recorded = false;
}

bool Broadcast::pushPending()
{
    struct Job {
        size_t station;
        size_t mount;
        std::string path;
        std::string title;
    };
    // Jobs carry copies and indices, so they do not refer to a song that may be replaced while the
    // lock is free. m_stations keeps its size after construction, so the indices stay valid.
    std::vector<Job> jobs;
    {
        std::lock_guard lock(m_mutex);
        for (size_t i = 0; i < m_stations.size(); ++i) {
            const OnAir &onAir = m_stations[i];
            const std::string title = onAir.song.streamTitle();
            const std::vector<const Mount *> mounts = onAir.station->mounts();
            for (size_t m = 0; m < mounts.size(); ++m)
                if (!onAir.pushed[m])
                    jobs.push_back({i, m, mounts[m]->path, title});
        }
    }
    bool allDone = true;
    for (const Job &job : jobs) {
        const bool ok = pushTitle(job.path, job.title);
        std::lock_guard lock(m_mutex);
        OnAir &onAir = m_stations[job.station];
        // The song may have changed while the request ran; then this push is stale.
        if (onAir.song.streamTitle() != job.title) {
            allDone = false;
            continue;
        }
        if (!ok) {
            allDone = false;
            continue;
        }
        onAir.pushed[job.mount] = true;
        // Only the first mount writes the history, so a station with three mounts gets one record
        // per song. recorded prevents a second one when mountRestarted has the same title sent
        // again.
        if (job.mount == 0 && !onAir.recorded) {
            onAir.history.push_back(recordFor(onAir, std::chrono::system_clock::now()));
            if (onAir.history.size() > kHistoryLength)
                onAir.history.pop_front();
            onAir.recorded = true;
        }
    }
    return allDone;
}

bool Broadcast::pushTitle(const std::string &mount, const std::string &title) const
{
    httplib::Client client("127.0.0.1", m_icecastPort);
    client.set_connection_timeout(2);
    client.set_read_timeout(3);
    // percentEncode does the escaping below, so httplib must not escape the path a second time.
    client.set_url_encode(false);
    client.set_basic_auth("admin", m_adminPassword.c_str());
    const std::string path = "/admin/metadata?mount=" + percentEncode(mount) + "&mode=updinfo&song=" + percentEncode(title);
    const auto res = client.Get(path.c_str());
    // Status 200 alone is not enough: the body must also report a return value of 1, or the title
    // stays pending and is sent again.
    return res && res->status == 200 && res->body.find("<return>1</return>") != std::string::npos;
}

PlayRecord Broadcast::recordFor(const OnAir &onAir, std::chrono::system_clock::time_point playedAt)
{
    PlayRecord r;
    r.seq = m_nextSeq++;
    r.time = isoLocalTime(playedAt);
    // A song without an artist is listed under the station's name, while r.song keeps the stream
    // title: "Morning Headlines" gets the artist "Talk Loop".
    r.artist = onAir.song.artist.empty() ? onAir.station->name : onAir.song.artist;
    r.title = onAir.song.title;
    r.song = onAir.song.streamTitle();
    r.image = onAir.song.hasCover ? "cache/" + songKey(onAir.song.artist, onAir.song.title) + ".jpg" : "cache/default.jpg";
    return r;
}

bool Broadcast::setSong(const std::string &slug, const std::string &artist, const std::string &title)
{
    {
        std::lock_guard lock(m_mutex);
        OnAir *target = nullptr;
        for (OnAir &onAir : m_stations)
            if (onAir.station->slug == slug)
                target = &onAir;
        if (!target)
            return false;
        Song song {artist, title, false};
        // A catalogue song keeps its cover.
        for (const Song &known : target->station->playlist)
            if (known.artist == artist && known.title == title)
                song = known;
        advanceLocked(*target, song);
        // Gives the new song a full period. The deadline is shared, so the next change on the
        // other stations moves too.
        m_nextRotation = std::chrono::steady_clock::now() + seconds(m_periodSeconds);
    }
    m_wake.notify_all();
    return true;
}

void Broadcast::setPaused(bool paused)
{
    {
        std::lock_guard lock(m_mutex);
        // Only a real resume restarts the period; passing false while the rotation is already
        // running leaves the deadline alone.
        if (m_paused && !paused)
            m_nextRotation = std::chrono::steady_clock::now() + seconds(m_periodSeconds);
        m_paused = paused;
    }
    m_wake.notify_all();
}

void Broadcast::setPeriod(double s)
{
    {
        std::lock_guard lock(m_mutex);
        m_periodSeconds = s;
        m_nextRotation = std::chrono::steady_clock::now() + seconds(s);
    }
    m_wake.notify_all();
}

double Broadcast::period() const
{
    std::lock_guard lock(m_mutex);
    return m_periodSeconds;
}

void Broadcast::mountRestarted(const std::string &mountPath)
{
    {
        std::lock_guard lock(m_mutex);
        for (OnAir &onAir : m_stations) {
            const std::vector<const Mount *> mounts = onAir.station->mounts();
            for (size_t m = 0; m < mounts.size(); ++m)
                if (mounts[m]->path == mountPath)
                    onAir.pushed[m] = false;
        }
    }
    m_wake.notify_all();
}

// Returns a copy, oldest play first, that stays valid once the lock is released; an unknown slug
// gives an empty list.
std::vector<PlayRecord> Broadcast::history(const std::string &slug) const
{
    std::lock_guard lock(m_mutex);
    for (const OnAir &onAir : m_stations)
        if (onAir.station->slug == slug)
            return {onAir.history.begin(), onAir.history.end()};
    return {};
}

nlohmann::ordered_json Broadcast::status(const std::string &icecastBase) const
{
    std::lock_guard lock(m_mutex);
    nlohmann::ordered_json stations = nlohmann::ordered_json::array();
    auto mountJson = [&](const Mount &m) {
        return nlohmann::ordered_json {{"url", icecastBase + m.path},
                                       {"mount", m.path},
                                       {"content_type", m.contentType},
                                       {"bitrate_kbps", m.bitrateKbps},
                                       {"channels", m.channels},
                                       {"sound", m.soundDescription}};
    };
    for (const OnAir &onAir : m_stations) {
        const Station &s = *onAir.station;
        nlohmann::ordered_json j;
        j["slug"] = s.slug;
        j["name"] = s.name;
        j["id"] = s.id;
        j["stream"] = mountJson(s.mount);
        // Without a VIP mount the value is null, so the key is present for every station.
        j["vip_stream"] = s.vipMount ? mountJson(*s.vipMount) : nlohmann::ordered_json();
        nlohmann::ordered_json others = nlohmann::ordered_json::array();
        for (const Mount &other : s.otherMounts)
            others.push_back(mountJson(other));
        j["other_streams"] = others;
        j["history_path"] = "/meta/history/" + s.slug + "/" + s.slug + ".json";
        j["on_air"] = {{"artist", onAir.song.artist},
                       {"title", onAir.song.title},
                       {"stream_title", onAir.song.streamTitle()},
                       {"cover", onAir.song.hasCover ? "/meta/cache/" + songKey(onAir.song.artist, onAir.song.title) + ".jpg"
                                                     : "/meta/cache/default.jpg"},
                       {"on_mounts", std::all_of(onAir.pushed.begin(), onAir.pushed.end(), [](bool b) { return b; })}};
        nlohmann::ordered_json playlist = nlohmann::ordered_json::array();
        for (const Song &song : s.playlist)
            playlist.push_back(song.streamTitle());
        j["playlist"] = playlist;
        j["plays_recorded"] = onAir.history.size();
        stations.push_back(j);
    }
    return {{"stations", stations}, {"rotation", {{"paused", m_paused}, {"seconds", m_periodSeconds}}}};
}

} // namespace radio
