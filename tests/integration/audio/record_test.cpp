// Recording against the ICY test server with titles at known byte positions: one file per song,
// cut within a frame of its title's position, each the stream's own bytes, decodable on its own
// and tagged; a stall; a folder that cannot be written and a disk that fills; hostile titles.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include "audio/errors.h"
#include "record_fixture.h"

using namespace recordtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The first title sits 96000 bytes in, so a recording begun before it gives three files: the piece
// ahead of the first title, the song between the two titles, and the song still open at the stop.
// Only the middle one has both its ends in the stream, so it alone is whole.
TEST_F(RecordTest, OneFilePerSongCutAtItsTitleAsReceivedAndTagged)
{
    struct Case {
        const char *name;
        const std::string &body;
        const char *extension;
        std::uint64_t maxFrameBytes; // the longest frame of this encoding
    };
    const Case cases[] = {
        {"mp3", Tones::get().mp3, ".mp3", 418},
        {"aac", Tones::get().aac, ".aac", 1536},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_server.setRoute("/stream", route(c.body, {{96000, "Artist One - First Song"}, {144000, "Second Song"}}));
        const std::string folder = m_dir.file(c.name);
        std::vector<RecordLog::Entry> entries;
        {
            // Declared ahead of the session so that it is destroyed after it, because the recorder
            // is handed its address and may still report while the stream is being freed. The
            // entries are copied out before both go away.
            RecordLog log;
            AudioSession session("null");
            ASSERT_TRUE(session.ok());
            const audio::Handle h = audio::streamCreateURL(m_server.url("/stream").c_str());
            ASSERT_NE(h, 0u) << audio::errorText(audio::errorGetCode());
            // At 48000 bytes a second after a burst of 8000, the title at 96000 is due about 1.8
            // seconds in. If it had already passed, the piece named after the station would not
            // come first and the checks by index below would compare the wrong songs.
            ASSERT_LT(bytesReceived(h), 96000u) << "the first title went by before recording began";
            const audio::RecordSettings rs{folder.c_str(), nullptr, false, &RecordLog::onEvent, &log, false};
            ASSERT_TRUE(audio::streamRecordStart(h, &rs)) << audio::errorText(audio::errorGetCode());
            EXPECT_TRUE(audio::streamIsRecording(h));
            // The refused second start must leave the running recording alone; the three files
            // counted below show that it did.
            EXPECT_FALSE(audio::streamRecordStart(h, &rs));
            EXPECT_EQ(audio::errorGetCode(), audio::ErrorAlready);
            ASSERT_TRUE(audio::channelPlay(h, false));
            // The route does not loop, so the count comes to rest at the body's size and can be
            // tested for equality. It has to count the body's bytes alone, without the titles sent
            // between them, to be comparable with the title positions.
            ASSERT_TRUE(pollUntil([&] { return bytesReceived(h) == c.body.size(); }, 10s));
            // The stop closes the last file and reports it before it returns, so the log can be
            // read straight away without polling.
            ASSERT_TRUE(audio::streamRecordStop(h));
            EXPECT_FALSE(audio::streamIsRecording(h));
            entries = log.entries();
        }
        // Fatal on purpose: the loop below indexes three names and three title positions by entry
        // number.
        ASSERT_EQ(entries.size(), 3u);
        const std::vector<std::string> names = {std::string("Test FM (partial)") + c.extension,
                                                std::string("Artist One - First Song") + c.extension,
                                                std::string("Second Song (partial)") + c.extension};
        const std::uint64_t titleAt[] = {0, 96000, 144000};
        for (std::size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(names[i]);
            const RecordLog::Entry &e = entries[i];
            EXPECT_EQ(e.kind, audio::RecordFileWritten);
            EXPECT_EQ(e.path, folder + "/" + names[i]);
            EXPECT_EQ(e.partial, i != 1);
            if (i > 0) {
                // The cut is the first frame boundary at or after the title's position.
                EXPECT_GE(e.firstByte, titleAt[i]);
                // For the mp3, the song titled at 96000 may begin anywhere from 96000 to 96417.
                // The subtraction is unsigned, so a cut ahead of the title wraps to a huge number
                // and fails here too.
                EXPECT_LT(e.firstByte - titleAt[i], c.maxFrameBytes);
                EXPECT_EQ(e.firstByte, entries[i - 1].endByte) << "no byte lost or doubled between songs";
            }
            // The stream's own bytes behind the tag: nothing re-encoded.
            const std::string file = readFile(e.path);
            const std::size_t tag = tagSize(file);
            ASSERT_GT(tag, 0u);
            // The npos length takes in everything behind the tag, so a file with extra or missing
            // bytes at its end fails as surely as one with changed bytes.
            EXPECT_TRUE(file.compare(tag, std::string::npos, c.body, e.firstByte, e.endByte - e.firstByte) == 0);
            expectDecodesCleanly(e.path, m_dir.path());

            // The false skips reading the audio properties. Only the tag is wanted, which is why
            // an MPEG file object serves for the aac files as well.
            TagLib::MPEG::File tagged(e.path.c_str(), false);
            TagLib::ID3v2::Tag *id3 = tagged.ID3v2Tag();
            ASSERT_NE(id3, nullptr);
            // Text without a " - " goes wholly into the title, so "Second Song" has no artist, and
            // the piece before the first title has neither.
            EXPECT_EQ(id3->artist().to8Bit(true), i == 1 ? "Artist One" : "");
            EXPECT_EQ(id3->title().to8Bit(true), i == 0 ? "" : i == 1 ? "First Song" : "Second Song");
            const auto station = id3->frameListMap()["TRSN"];
            ASSERT_FALSE(station.isEmpty());
            EXPECT_EQ(station.front()->toString().to8Bit(true), "Test FM");
            const auto date = id3->frameListMap()["TDRC"];
            ASSERT_FALSE(date.isEmpty());
            EXPECT_EQ(date.front()->toString().size(), 10u); // YYYY-MM-DD
        }
        // The last frame has no other behind it, yet it must be in the file once recording has
        // stopped.
        EXPECT_EQ(entries.back().endByte, c.body.size());
    }
}

TEST_F(RecordTest, PartialSongsCanBeDropped)
{
    m_server.setRoute("/stream", route(Tones::get().mp3, {{96000, "A - One"}, {144000, "B - Two"}}));
    // Kept in a variable because the settings hold only a pointer to its characters, which must
    // stay valid while they are in use.
    const std::string folder = m_dir.file("dropped");
    {
        AudioSession session("null");
        ASSERT_TRUE(session.ok());
        const audio::Handle h = audio::streamCreateURL(m_server.url("/stream").c_str());
        ASSERT_NE(h, 0u);
        const audio::RecordSettings rs = settings(folder, true);
        ASSERT_TRUE(audio::streamRecordStart(h, &rs));
        // The channel is never played in this test: recording follows what is received, not what
        // is heard.
        ASSERT_TRUE(pollUntil([&] { return bytesReceived(h) == Tones::get().mp3.size(); }, 10s));
        // Freeing the stream ends the recording as stopping it does.
    }
    const auto entries = m_log.entries();
    // A dropped piece is not reported either, so of the three pieces only the one between the
    // titles leaves an entry.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path, folder + "/A - One.mp3");
    EXPECT_FALSE(entries[0].partial);
    std::vector<std::string> present;
    for (const auto &f : fs::directory_iterator(folder))
        present.push_back(f.path().filename().string());
    // The whole listing is compared, so a dropped piece left behind under any name would show.
    EXPECT_EQ(present, std::vector<std::string>{"A - One.mp3"});
}

TEST_F(RecordTest, AStallKeepsTheFileWholeAndTheEndOfTheConnectionClosesItCleanly)
{
    // A pause inside a frame: shorter than the read time-out (the song goes on in the same
    // file, byte for byte), and longer (the connection ends; the file keeps its whole frames).
    struct Case {
        int pauseMs;
        bool connectionEnds;
    };
    const std::uint64_t pauseAt = 96000 + 150;
    // The two pauses lie on either side of the 2000 ms read time-out set below.
    for (const Case c : {Case{1500, false}, Case{3000, true}}) {
        SCOPED_TRACE(c.pauseMs);
        IcyRoute r = route(Tones::get().mp3, {{64000, "A - One"}});
        r.pauseAtByte = pauseAt;
        r.pauseMs = c.pauseMs;
        m_server.setRoute("/stream", r);
        const std::string folder = m_dir.file("stall" + std::to_string(c.pauseMs));
        RecordLog log;
        {
            AudioSession session("null");
            ASSERT_TRUE(session.ok());
            // Set before the stream is created, so that its connection is made with this time-out.
            audio::setConfig(audio::ConfigReadTimeoutMs, 2000);
            const audio::Handle h = audio::streamCreateURL(m_server.url("/stream").c_str());
            ASSERT_NE(h, 0u);
            const audio::RecordSettings rs{folder.c_str(), nullptr, false, &RecordLog::onEvent, &log, false};
            ASSERT_TRUE(audio::streamRecordStart(h, &rs));
            ASSERT_TRUE(audio::channelPlay(h, false));
            if (c.connectionEnds) {
                ASSERT_TRUE(pollUntil([&] { return bytesReceived(h) >= pauseAt; }, 10s));
                // 2500 ms falls after the time-out but before the server's 3000 ms pause is over,
                // so no further byte can have arrived when the count is checked.
                std::this_thread::sleep_for(2500ms); // past the read time-out
                EXPECT_EQ(bytesReceived(h), pauseAt);
            } else {
                ASSERT_TRUE(pollUntil([&] { return bytesReceived(h) == Tones::get().mp3.size(); }, 15s));
            }
            ASSERT_TRUE(audio::streamRecordStop(h));
        }
        const auto entries = log.entries();
        ASSERT_EQ(entries.size(), 2u);
        const RecordLog::Entry &song = entries[1];
        // Partial in both cases, since no later title ever closes this song.
        EXPECT_EQ(song.path, folder + "/A - One (partial).mp3");
        if (c.connectionEnds) {
            EXPECT_LE(song.endByte, pauseAt);
            // Together with the line above, the end must lie from 95733 to 96150: the unfinished
            // frame is cut off, and no whole one with it.
            EXPECT_GT(song.endByte + 418, pauseAt);
        } else {
            EXPECT_EQ(song.endByte, Tones::get().mp3.size());
        }
        const std::string file = readFile(song.path);
        EXPECT_TRUE(file.compare(tagSize(file), std::string::npos, Tones::get().mp3, song.firstByte,
                                 song.endByte - song.firstByte) == 0);
        expectDecodesCleanly(song.path, m_dir.path());
    }
}

TEST_F(RecordTest, AnUnwritableFolderOrAFullDiskStopsRecordingAndKeepsWhatWasWritten)
{
    // No title: one file grows until the disk is full.
    m_server.setRoute("/stream", route(Tones::get().mp3, {}));

    // A folder that cannot be made: a plain file stands where its parent should be.
    {
        // A file in the parent's place makes creating the folder fail whatever the user's rights,
        // so the test also holds when run as root.
        std::FILE *plain = std::fopen(m_dir.file("plain").c_str(), "w");
        ASSERT_NE(plain, nullptr);
        std::fclose(plain);
        const std::string folder = m_dir.file("plain") + "/station";
        AudioSession session("null");
        ASSERT_TRUE(session.ok());
        const audio::Handle h = audio::streamCreateURL(m_server.url("/stream").c_str());
        ASSERT_NE(h, 0u);
        const audio::RecordSettings rs = settings(folder);
        // The start succeeds even so; the failure comes later, as an event.
        ASSERT_TRUE(audio::streamRecordStart(h, &rs));
        ASSERT_TRUE(audio::channelPlay(h, false));
        ASSERT_TRUE(pollUntil([&] { return !m_log.entries().empty(); }, 10s));
        EXPECT_FALSE(audio::streamIsRecording(h));
        EXPECT_EQ(audio::channelIsActive(h), audio::Playing) << "the listener still hears the station";
        const auto entries = m_log.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].kind, audio::RecordFailed);
        EXPECT_EQ(entries[0].error, audio::ErrorWrite);
        // No file was ever opened, so the event names the folder instead.
        EXPECT_EQ(entries[0].path, folder);
    }

    // A disk that fills up in the middle of a frame (the file size limit makes write() fail
    // the way a full disk does): the file keeps its whole frames, is reported, then the error.
    RecordLog log;
    const std::string folder = m_dir.file("full");
    constexpr rlim_t kLimit = 30000;
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // The default action of this signal would kill the test process; when it is ignored, the write
    // fails with an error the recorder can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    {
        AudioSession session("null");
        ASSERT_TRUE(session.ok());
        const audio::Handle h = audio::streamCreateURL(m_server.url("/stream").c_str());
        ASSERT_NE(h, 0u);
        // Only the soft limit is lowered. The hard one stays as it was, since an unprivileged
        // process could not raise it again.
        const rlimit limit{kLimit, old.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
        const audio::RecordSettings rs{folder.c_str(), nullptr, false, &RecordLog::onEvent, &log, false};
        ASSERT_TRUE(audio::streamRecordStart(h, &rs));
        ASSERT_TRUE(pollUntil([&] { return log.entries().size() >= 2; }, 10s));
        EXPECT_FALSE(audio::streamIsRecording(h));
        // Lifted before the checks, because child processes such as ffmpeg inherit the limit.
        setrlimit(RLIMIT_FSIZE, &old);
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].kind, audio::RecordFileWritten);
    EXPECT_TRUE(entries[0].partial);
    EXPECT_EQ(entries[1].kind, audio::RecordFailed);
    EXPECT_EQ(entries[1].error, audio::ErrorWrite);
    const std::string file = readFile(entries[0].path);
    EXPECT_LE(file.size(), kLimit);
    // The size includes the tag, so the file must measure from 29583 to 30000 bytes.
    EXPECT_GT(file.size() + 418, kLimit) << "whole frames up to the limit are kept";
    // The reported end has to move back with the cut frame, or the lengths would differ here.
    EXPECT_TRUE(file.compare(tagSize(file), std::string::npos, Tones::get().mp3, entries[0].firstByte,
                             entries[0].endByte - entries[0].firstByte) == 0);
    expectDecodesCleanly(entries[0].path, m_dir.path());
}

TEST_F(RecordTest, HostileTitlesStayInsideTheFolder)
{
    const std::string longTitle(600, 'y');
    m_server.setRoute("/stream", route(Tones::get().mp3, {{64000, "../../x"},
                                                          {80000, "a/b - c/d"},
                                                          {96000, longTitle},
                                                          {112000, ".."},
                                                          {128000, "../../x"}}));
    // Two levels deep and not yet made, so the recorder must create both. A title "../../x" taken
    // literally would land directly in the test's own folder, where the scan at the end looks.
    const std::string folder = m_dir.file("rec") + "/station";
    {
        AudioSession session("null");
        ASSERT_TRUE(session.ok());
        const audio::Handle h = audio::streamCreateURL(m_server.url("/stream").c_str());
        ASSERT_NE(h, 0u);
        ASSERT_LT(bytesReceived(h), 64000u);
        const audio::RecordSettings rs = settings(folder);
        ASSERT_TRUE(audio::streamRecordStart(h, &rs));
        ASSERT_TRUE(pollUntil([&] { return bytesReceived(h) == Tones::get().mp3.size(); }, 10s));
        ASSERT_TRUE(audio::streamRecordStop(h));
    }
    std::set<std::string> reported;
    for (const auto &e : m_log.entries()) {
        ASSERT_EQ(e.kind, audio::RecordFileWritten);
        EXPECT_EQ(fs::path(e.path).parent_path(), fs::path(folder));
        reported.insert(fs::path(e.path).filename().string());
    }
    // Slashes become underscores and leading dots go, so "../../x" gives "_.._x". The title ".."
    // leaves nothing and falls back to the station's name, and 600 letters are cut to 180. The
    // repeated title at the end is still open at the stop, so "(partial)" keeps it apart from the
    // first.
    const std::set<std::string> expected = {"Test FM (partial).mp3", "_.._x.mp3", "a_b - c_d.mp3",
                                            std::string(180, 'y') + ".mp3", "Test FM.mp3", "_.._x (partial).mp3"};
    EXPECT_EQ(reported, expected);
    // Nothing anywhere else under the test's folder.
    std::set<std::string> onDisk;
    for (const auto &f : fs::recursive_directory_iterator(m_dir.path()))
        if (f.is_regular_file())
            onDisk.insert(f.path().string());
    std::set<std::string> expectedOnDisk;
    for (const std::string &name : expected)
        expectedOnDisk.insert(folder + "/" + name);
    // Exact equality catches a file outside the folder as well as a leftover inside it. This test
    // does not run the ffmpeg check, whose log would otherwise be found here.
    EXPECT_EQ(onDisk, expectedOnDisk);
}
