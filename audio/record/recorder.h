#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "audio/audio_ext.h"
#include "audio/record/frame_scanner.h"
#include "audio/record/song_file_name.h"
#include "audio/record/song_tag.h"

namespace audio {

// Records one stream as received: its compressed audio bytes (the ICY metadata already cut
// out), one file per song, each cut on the first frame boundary at or after the stream
// position where the song's title arrived (the position the player shows that title at), so
// every file decodes on its own. Each file begins with an ID3v2 tag (artist, title, station,
// date): MP3 players read it, and it is the usual tag of raw AAC (ADTS) too.
//
// The first song is cut into mid-way and the last one ends when recording stops: they get
// " (partial)" in their names, or are not kept at all (Settings::dropPartial). A title block
// that repeats the current title does not cut.
//
// The network thread hands bytes and blocks over (audio, meta): they are queued, never
// written there. The recorder's own thread writes them, so neither the network, the decoder
// nor the output ever waits for the disk. Queued bytes are bounded (kMaxQueuedBytes): a disk
// that falls that far behind fails the recording like a full one. A failure to create the
// folder, open or write a file (disk full, no permission) ends recording: the open file keeps
// every whole frame written so far (a torn last frame is cut off), is closed and reported, and
// then the failure is reported once (RecordFailed); later bytes are dropped.
//
// A cover picture (cover()) goes into the file of its song, matched by artist and title as
// split here, and only that file: it usually comes while that file is open (the player learns
// the song when it is heard, seconds after its bytes arrived), and then waits beside it. The
// tag is at the file's start, so the file gets its new tag when it is closed, stop included:
// written beside it and renamed over it (see replaceSongTag). A file is not given room for a
// picture from the start: most songs get none, and the picture's size is not known before.
// A cover that comes before its song's file opens (the disk behind the stream) waits and goes
// into the file's first tag; one whose song's file is closed already, or never opened, is
// dropped when the next file opens. So at most two covers are held: the open file's and one
// waiting (each at most kMaxRecordCoverBytes). A file whose write failed, or that is dropped,
// gets none.
//
// Thread rules: audio and meta from one producer thread (the stream's network thread); cover()
// from any thread (it only hands the bytes over, never waits for the disk); finish() and the
// destructor on the owner's thread, not from inside the event callback; failed() from any
// thread. The callback runs on the recorder's thread, one event at a time.
class Recorder {
public:
    struct Settings {
        Handle stream = 0;
        std::string folder;     // made (with its parents) when the first file is opened
        std::string station;    // for the tag, and the file name of a song without a title
        std::string extension;  // ".mp3", ".aac"
        FrameScanner::Kind kind = FrameScanner::Kind::Mpeg;
        bool dropPartial = false;
        RecordProc proc = nullptr;
        void *user = nullptr;
    };

    // currentBlock: the last title block that arrived before the first byte to record.
    Recorder(Settings settings, std::string currentBlock);
    ~Recorder();
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    void audio(std::uint64_t offset, const std::uint8_t *data, std::size_t size);
    void meta(std::uint64_t offset, std::string block);
    // Keeps cover for the open file when it is that file's song, else as the one waiting (a
    // cover it replaces is dropped). False when recording has stopped or failed.
    bool cover(Cover cover);
    // Writes what is queued, ends the open file (the last, partial song) and joins the thread.
    void finish();
    bool failed() const;

    static constexpr std::size_t kMaxQueuedBytes = 32 * 1024 * 1024;
    static constexpr int kMaxNameCopies = 999;

private:
    struct Item {
        bool isMeta;
        std::uint64_t offset;
        std::string bytes;
    };
    struct Cut {
        std::uint64_t offset;
        std::string block;
    };

    void run();
    void onFrame(std::uint64_t offset, const std::uint8_t *data, std::size_t size);
    bool openFile(const SongTitle &song, bool fromCut);
    void closeFile(bool partial, bool keep = false);
    void fail(int error, const std::string &path);
    void report(const RecordEvent &event);

    const Settings m_settings;
    std::thread m_thread;

    // Guarded by m_lock.
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Item> m_queue;
    std::size_t m_queuedBytes = 0;
    bool m_stopping = false;
    bool m_failed = false;
    bool m_overflow = false;
    std::optional<SongTitle> m_openSong; // the open file's song; set and reset by the recorder's thread
    std::optional<Cover> m_openCover;    // the open file's, written into it when it closes
    std::optional<Cover> m_waitingCover; // the latest one of another song, for the next file

    // Owned by the recorder's thread.
    FrameScanner m_scanner;
    std::deque<Cut> m_cuts;
    SongTitle m_song;          // the song being recorded (or, before the first file, heard)
    int m_fd = -1;
    std::string m_path;        // the open file
    bool m_fromCut = false;    // the open file began at its title's position
    std::uint64_t m_firstByte = 0;
    std::uint64_t m_endByte = 0;
    std::uint64_t m_fileBytes = 0; // written to the open file, every one a whole frame or tag
    std::uint64_t m_tagBytes = 0;  // the tag at the open file's start
    bool m_writeFailed = false;
    std::string m_date;        // the recording's date, YYYY-MM-DD, local time
};

} // namespace audio
