#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/record/song_file_name.h"

namespace audio {

// The picture formats a recorded song's cover may have, told by their first bytes (what a
// server calls them is not trusted).
enum class PictureType { None, Jpeg, Png };
PictureType pictureTypeOf(const void *data, std::size_t size);
const char *mimeTypeOf(PictureType type); // "image/jpeg", "image/png"; "" for None

// A cover picture for the file of one song (matched by its artist and title).
struct Cover {
    SongTitle song;
    PictureType type = PictureType::None;
    std::string bytes;
};

// The ID3v2.4 tag for the front of a song's file: artist, title, station (TRSN), recording
// date (TDRC) and, when cover is given, its picture as the front cover (APIC). Empty texts are
// left out.
std::string renderSongTag(const SongTitle &song, const std::string &station, const std::string &date,
                          const Cover *cover = nullptr);

// Gives the file at path (open as fd, fileBytes long, beginning with a tag of oldTagBytes)
// newTag in place of its tag: the new file is written beside it (a hidden name in the same
// folder) and renamed over it once complete and synced, so a failure (a full disk) leaves the
// file as it was. Returns false, with nothing changed, when it could not; fd still refers to
// the old file either way (unlinked on success), and the caller closes it.
//
// Thread rules: any one thread per file; it blocks on the disk.
bool replaceSongTag(int fd, const std::string &path, std::uint64_t oldTagBytes, std::uint64_t fileBytes,
                    const std::string &newTag);

// Writes all of it, going on after an interrupted write; false with errno on failure.
bool writeAll(int fd, const char *data, std::size_t size);

} // namespace audio
