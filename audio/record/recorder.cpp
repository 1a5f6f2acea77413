#include "audio/record/recorder.h"

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "audio/common/thread_name.h"
#include "audio/errors.h"

namespace audio {

namespace {

std::string todayLocal()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

bool sameSong(const SongTitle &a, const SongTitle &b)
{
    return a.artist == b.artist && a.title == b.title;
}

} // namespace

// The thread starts in the body, once the members it uses are built. m_scanner reads m_settings,
// so it must stay declared after it. The date is taken once: a recording that runs past midnight
// tags all its files with the day it began.
Recorder::Recorder(Settings settings, std::string currentBlock)
    : m_settings(std::move(settings))
    , m_scanner(m_settings.kind)
    , m_song(songTitleOf(currentBlock))
    , m_date(todayLocal())
{
    m_thread = std::thread([this] { run(); });
}

Recorder::~Recorder()
{
    finish();
}

// Copies the bytes, so the caller may reuse its buffer on return. The chunk that would pass
// kMaxQueuedBytes is dropped and so is everything after it, which keeps the queued audio free of
// gaps.
void Recorder::audio(std::uint64_t offset, const std::uint8_t *data, std::size_t size)
{
    std::lock_guard lock(m_lock);
    if (m_failed || m_stopping || m_overflow)
        return;
    if (m_queuedBytes + size > kMaxQueuedBytes) {
        m_overflow = true; // the writer reports it once it has written what is queued
    } else {
        m_queue.push_back({false, offset, std::string(reinterpret_cast<const char *>(data), size)});
        m_queuedBytes += size;
    }
    m_wake.notify_one();
}

// Title blocks do not count towards kMaxQueuedBytes. A block must be queued before the audio it
// applies to, since onFrame() sees only the cuts already taken from the queue.
void Recorder::meta(std::uint64_t offset, std::string block)
{
    std::lock_guard lock(m_lock);
    if (m_failed || m_stopping || m_overflow)
        return;
    m_queue.push_back({true, offset, std::move(block)});
    m_wake.notify_one();
}

bool Recorder::cover(Cover cover)
{
    std::optional<Cover> replaced; // freed after the lock, which the network thread takes too
    std::lock_guard lock(m_lock);
    if (m_failed || m_stopping)
        return false;
    if (m_openSong && sameSong(*m_openSong, cover.song))
        replaced = std::exchange(m_openCover, std::move(cover));
    else
        replaced = std::exchange(m_waitingCover, std::move(cover));
    return true;
}

// Input already queued is still written. A second call finds the thread joined and returns, so the
// destructor may follow an explicit finish().
void Recorder::finish()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

bool Recorder::failed() const
{
    std::lock_guard lock(m_lock);
    return m_failed;
}

void Recorder::run()
{
    setThreadName("kestrune-rec");
    std::unique_lock lock(m_lock);
    for (;;) {
        // m_overflow is never cleared, so without the m_failed test the wait would return at once
        // for good after a failure, and the loop would spin.
        m_wake.wait(lock, [this] { return !m_queue.empty() || m_stopping || (m_overflow && !m_failed); });
        if (m_queue.empty()) {
            if (m_overflow && !m_failed) {
                // fail() takes m_lock itself and calls the user's proc, so the lock must be
                // released around it.
                lock.unlock();
                fail(ErrorWrite, m_settings.folder);
                lock.lock();
                continue;
            }
            if (m_stopping)
                break;
            continue;
        }
        Item item = std::move(m_queue.front());
        m_queue.pop_front();
        if (!item.isMeta)
            m_queuedBytes -= item.bytes.size();
        const bool failed = m_failed;
        // Parsing and disk writes run unlocked, so a slow disk does not block audio() and meta().
        lock.unlock();
        if (!failed) {
            if (item.isMeta) {
                m_cuts.push_back({item.offset, std::move(item.bytes)});
            } else {
                m_scanner.feed(item.offset, reinterpret_cast<const std::uint8_t *>(item.bytes.data()), item.bytes.size(),
                               [this](std::uint64_t at, const std::uint8_t *p, std::size_t n) { onFrame(at, p, n); });
            }
        }
        lock.lock();
    }
    lock.unlock();
    if (m_fd >= 0)
        closeFile(true); // the last song: recording stopped before it ended
}

void Recorder::onFrame(std::uint64_t offset, const std::uint8_t *data, std::size_t size)
{
    // One chunk can hold several frames, and the scanner still hands over the rest after a write
    // has failed.
    if (m_writeFailed)
        return;
    bool cut = false;
    std::string block;
    // A cut takes effect at the first frame starting at or after it: with a cut at 1000 and frames
    // at 800 and 1218, the first stays in the old song and the second opens the new one. If
    // several cuts are due, the last one wins.
    while (!m_cuts.empty() && m_cuts.front().offset <= offset) {
        block = std::move(m_cuts.front().block);
        m_cuts.pop_front();
        cut = true;
    }
    if (cut) {
        const SongTitle next = songTitleOf(block);
        // A block that repeats the current song leaves its open file alone; with no file open it
        // starts one.
        if (!sameSong(next, m_song) || m_fd < 0) {
            if (m_fd >= 0)
                closeFile(!m_fromCut);
            // Changed only after closeFile(), which reports the old song and its first byte.
            // openFile() in turn needs m_firstByte set.
            m_song = next;
            m_firstByte = offset;
            if (!openFile(m_song, true))
                return;
        }
    }
    if (m_fd < 0) {
        // Joined mid-song (no title position passed yet): a partial first song.
        if (m_settings.dropPartial)
            return;
        m_firstByte = offset;
        if (!openFile(m_song, false))
            return;
    }
    if (!writeAll(m_fd, reinterpret_cast<const char *>(data), size)) {
        const std::string path = m_path;
        fail(ErrorWrite, path);
        return;
    }
    // Counted only once the whole frame is written, because closeFile() truncates to m_fileBytes.
    // That count includes the tag, while m_endByte is a position in the stream.
    m_fileBytes += size;
    m_endByte = offset + size;
}

bool Recorder::openFile(const SongTitle &song, bool fromCut)
{
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::u8path(m_settings.folder);
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        fail(ErrorWrite, m_settings.folder);
        return false;
    }
    // The name never holds a separator, so the file lands in the folder whatever the title
    // says; O_EXCL finds a free name without a window for another writer.
    for (int copy = 1; copy <= kMaxNameCopies; ++copy) {
        const std::string name = songFileName(song, m_settings.station, !fromCut, copy, m_settings.extension);
        const std::string path = (folder / std::filesystem::u8path(name)).string();
        // Read too: a cover that comes later gives the file a new tag, written with its audio beside it.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            fail(ErrorWrite, path);
            return false;
        }
        m_fd = fd;
        m_path = path;
        m_fromCut = fromCut;
        m_fileBytes = 0;
        m_endByte = m_firstByte;
        std::optional<Cover> early; // came before its file: it goes into the first tag
        {
            std::lock_guard lock(m_lock);
            m_openSong = song;
            // A waiting cover of another song is one whose file is closed (or was never
            // opened): it must not wait for a later file.
            early = std::exchange(m_waitingCover, std::nullopt);
            if (early && !sameSong(early->song, song))
                early.reset();
        }
        const std::string tag = renderSongTag(song, m_settings.station, m_date, early ? &*early : nullptr);
        if (!writeAll(m_fd, tag.data(), tag.size())) {
            fail(ErrorWrite, path);
            return false;
        }
        m_fileBytes = m_tagBytes = tag.size();
        return true;
    }
    fail(ErrorWrite, (folder / std::filesystem::u8path(songFileName(song, m_settings.station, !fromCut, 1,
                                                                      m_settings.extension))).string());
    return false;
}

void Recorder::closeFile(bool partial, bool keep)
{
    // Only whole frames count: a write that failed half-way leaves its torn end cut off.
    if (::ftruncate(m_fd, off_t(m_fileBytes)) != 0) {
        // Nothing to do: the file is as long as what was written.
    }
    std::optional<Cover> cover;
    {
        std::lock_guard lock(m_lock);
        cover = std::exchange(m_openCover, std::nullopt);
        m_openSong.reset(); // from here a cover of this song is a late one
    }
    const bool dropped = partial && m_settings.dropPartial && !keep;
    bool retagged = false;
    if (cover && !dropped && !m_writeFailed) {
        // A file that cannot take it (a full disk) stays as it was, without the picture: the
        // song matters more than its cover, and the next write tells of the disk.
        const std::string tag = renderSongTag(m_song, m_settings.station, m_date, &*cover);
        retagged = replaceSongTag(m_fd, m_path, m_tagBytes, m_fileBytes, tag);
    }
    if (!retagged)
        ::fsync(m_fd); // the new file was synced before it took this one's place
    ::close(m_fd);
    m_fd = -1;
    std::string path = m_path;
    if (dropped) {
        ::unlink(path.c_str());
        return;
    }
    if (partial && m_fromCut) {
        // It began at its title but recording ended before the song did: named partial now.
        const std::filesystem::path folder = std::filesystem::u8path(m_settings.folder);
        for (int copy = 1; copy <= kMaxNameCopies; ++copy) {
            const std::string name = songFileName(m_song, m_settings.station, true, copy, m_settings.extension);
            const std::string target = (folder / std::filesystem::u8path(name)).string();
            if (::link(path.c_str(), target.c_str()) == 0) {
                ::unlink(path.c_str());
                path = target;
                break;
            }
            if (errno != EEXIST)
                break; // keeps its name: what was written matters more than the mark
        }
    }
    RecordEvent event{};
    event.kind = RecordFileWritten;
    event.path = path.c_str();
    event.artist = m_song.artist.c_str();
    event.title = m_song.title.c_str();
    event.firstByte = m_firstByte;
    event.endByte = m_endByte;
    event.partial = partial;
    report(event);
}

// Runs on the writer thread without m_lock held. The open file is closed first, so its
// RecordFileWritten event comes before RecordFailed, which is sent once at most.
void Recorder::fail(int error, const std::string &path)
{
    m_writeFailed = true;
    if (m_fd >= 0)
        closeFile(true, true); // kept even when partial songs are dropped: nothing written is lost
    {
        std::lock_guard lock(m_lock);
        if (m_failed)
            return;
        m_failed = true;
        // With the queue empty and new input refused, run() sleeps until finish().
        m_queue.clear();
        m_queuedBytes = 0;
    }
    RecordEvent event{};
    event.kind = RecordFailed;
    event.path = path.c_str();
    event.artist = "";
    event.title = "";
    event.error = error;
    report(event);
}

// The proc is called on the writer thread, so it must not call finish(), which would have that
// thread join itself.
void Recorder::report(const RecordEvent &event)
{
    if (m_settings.proc)
        m_settings.proc(m_settings.stream, &event, m_settings.user);
}

} // namespace audio
