/*
 * Tells a cover's format by its first bytes, renders a song's texts and cover into an ID3v2 tag in
 * memory, and swaps such a tag for the one at the front of a file. Rendering touches no file; the
 * swap takes the rendered bytes and copies the audio behind them into a temporary file. The
 * functions share no state.
 */
#include "audio/record/song_tag.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>

namespace audio {

namespace {

TagLib::String utf8(const std::string &text)
{
    // TagLib reads a std::string as Latin-1 unless told otherwise, which would garble non-ASCII
    // letters.
    return TagLib::String(text, TagLib::String::UTF8);
}

// Copies [from, to) of in to the end of out.
bool copyRange(int in, int out, std::uint64_t from, std::uint64_t to)
{
    std::vector<char> buffer(64 * 1024);
    while (from < to) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(buffer.size(), to - from));
        // pread takes its own offset, so the file position of the caller's descriptor does not
        // move.
        const ssize_t n = ::pread(in, buffer.data(), want, off_t(from));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before to; that counts as failure, so a short copy is not
        // renamed over the song.
        if (n <= 0 || !writeAll(out, buffer.data(), std::size_t(n)))
            return false;
        from += std::uint64_t(n);
    }
    return true;
}

} // namespace

PictureType pictureTypeOf(const void *data, std::size_t size)
{
    static const unsigned char kJpeg[] = {0xFF, 0xD8, 0xFF};
    static const unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!data)
        return PictureType::None;
    // The size test comes first so that memcmp does not read past the end of short data.
    if (size >= sizeof kJpeg && std::memcmp(data, kJpeg, sizeof kJpeg) == 0)
        return PictureType::Jpeg;
    if (size >= sizeof kPng && std::memcmp(data, kPng, sizeof kPng) == 0)
        return PictureType::Png;
    return PictureType::None;
}

const char *mimeTypeOf(PictureType type)
{
    switch (type) {
    case PictureType::Jpeg: return "image/jpeg";
    case PictureType::Png: return "image/png";
    case PictureType::None: break;
    }
    return "";
}

std::string renderSongTag(const SongTitle &song, const std::string &station, const std::string &date, const Cover *cover)
{
    TagLib::ID3v2::Tag tag;
    if (!song.artist.empty())
        tag.setArtist(utf8(song.artist));
    if (!song.title.empty())
        tag.setTitle(utf8(song.title));
    auto addText = [&tag](const char *id, const std::string &value) {
        if (value.empty())
            return;
        auto *frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
        frame->setText(utf8(value));
        tag.addFrame(frame); // the tag owns it
    };
    addText("TRSN", station); // internet radio station name
    addText("TDRC", date);    // recording time
    if (cover && cover->type != PictureType::None) {
        auto *picture = new TagLib::ID3v2::AttachedPictureFrame;
        picture->setTextEncoding(TagLib::String::UTF8);
        picture->setMimeType(mimeTypeOf(cover->type));
        picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        picture->setPicture(TagLib::ByteVector(cover->bytes.data(), static_cast<unsigned int>(cover->bytes.size())));
        tag.addFrame(picture);
    }
    const TagLib::ByteVector bytes = tag.render();
    // The size is passed along because a rendered tag contains zero bytes.
    return std::string(bytes.data(), bytes.size());
}

bool replaceSongTag(int fd, const std::string &path, std::uint64_t oldTagBytes, std::uint64_t fileBytes,
                    const std::string &newTag)
{
    if (oldTagBytes > fileBytes)
        return false;
    // Beside the file, so the rename stays in one file system; hidden, and named after a
    // name the recorder made safe, so it lands nowhere else.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // mkostemp overwrites the X's in place, so temp then holds the real name for rename and
    // unlink: /rec/Song.mp3 gives /rec/.Song.mp3. plus six characters.
    std::string temp = folder + "/." + name + ".XXXXXX";
    const int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0)
        return false;
    struct stat old{};
    // mkostemp creates the file with mode 0600, so the old mode is copied over. The chain stops at
    // the first failure. With an old tag of 2000 bytes in a file of 10000, the last 8000 bytes
    // follow the new tag.
    bool ok = ::fstat(fd, &old) == 0 && ::fchmod(out, old.st_mode & 07777) == 0 && writeAll(out, newTag.data(), newTag.size()) &&
              copyRange(fd, out, oldTagBytes, fileBytes) && ::fsync(out) == 0;
    // close stands first so that it runs even after a failure; its own error also prevents the
    // rename.
    ok = ::close(out) == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temp.c_str());
    return false;
}

bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // After a partial write, say 600 of 1000 bytes, the loop goes on with the remaining 400.
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

} // namespace audio
