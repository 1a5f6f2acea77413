// A recorded song's cover against the ICY test server: a picture handed in for a song goes
// into that song's file as its front cover (the last song's too, closed at stop), never into
// another song's, with the file's audio untouched; what is not a picture is refused.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include "audio/errors.h"
#include "record_fixture.h"

using namespace recordtest;
using namespace std::chrono_literals;

namespace {

// A small picture made by the ffmpeg CLI ("jpg" or "png"), its bytes.
std::string picture(const TempDir &dir, const std::string &colour, const std::string &extension)
{
    const std::string path = dir.file(colour + "." + extension);
    if (runProcess({"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "color=c=" + colour + ":s=32x32",
                    "-frames:v", "1", "-y", path}) != 0)
        return {};
    return readFile(path);
}

bool handCover(audio::Handle h, const char *artist, const char *title, const std::string &bytes)
{
    return audio::streamRecordCover(h, artist, title, bytes.data(), std::uint32_t(bytes.size()));
}

struct FrontCover {
    bool present = false;
    std::string mime;
    std::string bytes;
    int type = -1;
};

FrontCover frontCoverOf(const std::string &path)
{
    TagLib::MPEG::File file(path.c_str(), false);
    FrontCover cover;
    TagLib::ID3v2::Tag *tag = file.ID3v2Tag();
    if (!tag)
        return cover;
    const TagLib::ID3v2::FrameList frames = tag->frameListMap()["APIC"];
    if (frames.isEmpty())
        return cover;
    EXPECT_EQ(frames.size(), 1u) << path;
    const auto *apic = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame *>(frames.front());
    if (!apic)
        return cover;
    cover.present = true;
    cover.mime = apic->mimeType().to8Bit(true);
    cover.type = int(apic->type());
    cover.bytes.assign(apic->picture().data(), apic->picture().size());
    return cover;
}

} // namespace

TEST_F(RecordTest, ACoverGoesIntoItsSongsFileAndNoOther)
{
    const std::string red = picture(m_dir, "red", "jpg");
    const std::string green = picture(m_dir, "green", "png");
    const std::string blue = picture(m_dir, "blue", "png");
    ASSERT_FALSE(red.empty() || green.empty() || blue.empty()) << "ffmpeg could not draw the pictures";
    ASSERT_NE(green, blue);

    struct Case {
        const char *name;
        const std::string &body;
        const char *extension;
    };
    for (const Case &c : {Case{"mp3", Tones::get().mp3, ".mp3"}, Case{"aac", Tones::get().aac, ".aac"}}) {
        SCOPED_TRACE(c.name);
        m_server.setRoute("/stream", route(c.body, {{96000, "Artist One - First Song"}, {144000, "Second Song"}}));
        const std::string folder = m_dir.file(c.name);
        RecordLog log;
        {
            AudioSession session("null");
            ASSERT_TRUE(session.ok());
            const audio::Handle h = audio::streamCreateURL(m_server.url("/stream").c_str());
            ASSERT_NE(h, 0u) << audio::errorText(audio::errorGetCode());
            EXPECT_FALSE(handCover(h, "Artist One", "First Song", red));
            EXPECT_EQ(audio::errorGetCode(), audio::ErrorNotAvailable) << "not recording yet";
            const audio::RecordSettings rs{folder.c_str(), nullptr, false, &RecordLog::onEvent, &log, false};
            ASSERT_TRUE(audio::streamRecordStart(h, &rs));
            ASSERT_TRUE(audio::channelPlay(h, false));

            // What is not a picture of at most 1 MiB is refused, whatever it is said to be.
            const std::string tooLarge = red + std::string(audio::kMaxRecordCoverBytes, '\0');
            for (const std::string &bytes : {std::string("GIF89a\x01\x00\x01\x00", 10), std::string("\xFF\xD8", 2),
                                             std::string("<html>not a picture</html>"), tooLarge}) {
                EXPECT_FALSE(handCover(h, "Artist One", "First Song", bytes)) << bytes.size();
                EXPECT_EQ(audio::errorGetCode(), audio::ErrorCover);
            }
            EXPECT_FALSE(audio::streamRecordCover(h, nullptr, "First Song", red.data(), std::uint32_t(red.size())));
            EXPECT_EQ(audio::errorGetCode(), audio::ErrorParam);

            // While the first song's file is open: a cover of another song (its file not open)
            // does not land on it; the song's own does. Handed in this order, the outcome does
            // not hang on whether the recorder has opened the file yet.
            ASSERT_TRUE(pollUntil([&] { return bytesReceived(h) >= 110000; }, 10s));
            ASSERT_LT(bytesReceived(h), 144000u) << "the second title went by too early";
            EXPECT_TRUE(handCover(h, "Someone", "Other Song", green));
            EXPECT_TRUE(handCover(h, "Artist One", "First Song", red));

            // The last song, open until recording stops: a late cover of the first song goes
            // nowhere, its own goes in when the stop closes it.
            ASSERT_TRUE(pollUntil([&] { return bytesReceived(h) == c.body.size(); }, 10s));
            EXPECT_TRUE(handCover(h, "Artist One", "First Song", green));
            EXPECT_TRUE(handCover(h, "", "Second Song", blue));
            ASSERT_TRUE(audio::streamRecordStop(h));
            EXPECT_FALSE(handCover(h, "", "Second Song", blue));
            EXPECT_EQ(audio::errorGetCode(), audio::ErrorNotAvailable);
        }

        const auto entries = log.entries();
        ASSERT_EQ(entries.size(), 3u);
        struct Expected {
            std::string name;
            const std::string *cover;
            const char *mime;
        };
        const Expected expected[] = {
            {std::string("Test FM (partial)") + c.extension, nullptr, ""},
            {std::string("Artist One - First Song") + c.extension, &red, "image/jpeg"},
            {std::string("Second Song (partial)") + c.extension, &blue, "image/png"},
        };
        for (std::size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(expected[i].name);
            const RecordLog::Entry &e = entries[i];
            EXPECT_EQ(e.path, folder + "/" + expected[i].name);
            const FrontCover cover = frontCoverOf(e.path);
            EXPECT_EQ(cover.present, expected[i].cover != nullptr);
            if (expected[i].cover) {
                EXPECT_TRUE(cover.bytes == *expected[i].cover) << cover.bytes.size() << " bytes";
                EXPECT_EQ(cover.mime, expected[i].mime);
                EXPECT_EQ(cover.type, int(TagLib::ID3v2::AttachedPictureFrame::FrontCover));
            }
            // Behind the new tag the stream's own bytes, as before; the other texts kept.
            const std::string file = readFile(e.path);
            EXPECT_TRUE(file.compare(tagSize(file), std::string::npos, c.body, e.firstByte, e.endByte - e.firstByte) == 0);
            TagLib::MPEG::File tagged(e.path.c_str(), false);
            ASSERT_NE(tagged.ID3v2Tag(), nullptr);
            EXPECT_EQ(tagged.ID3v2Tag()->title().to8Bit(true), i == 0 ? "" : i == 1 ? "First Song" : "Second Song");
            EXPECT_FALSE(tagged.ID3v2Tag()->frameListMap()["TRSN"].isEmpty());
            expectDecodesCleanly(e.path, m_dir.path());
        }
        // Nothing else left in the folder (the files written beside the songs were renamed).
        std::size_t files = 0;
        for ([[maybe_unused]] const auto &f : std::filesystem::directory_iterator(folder))
            ++files;
        EXPECT_EQ(files, entries.size());
    }
}
