#pragma once

// Reading the song title out of a stream's ICY metadata block. Pure functions, safe on any
// thread; the metadata callback calls them on the audio library's event thread.

#include <optional>
#include <string>
#include <string_view>

namespace player {

inline constexpr std::string_view kTitleOpening = "StreamTitle='";
inline constexpr std::string_view kTitleTerminator = "';";
inline constexpr std::string_view kArtistTitleSeparator = " - ";

// The value of the first StreamTitle field of block: the bytes after the opening quote up to
// the first "';" after it (the value may hold single quotes, which servers do not escape).
// Empty when the value is; nullopt when there is no field or the field has no terminator.
std::optional<std::string_view> streamTitleOf(std::string_view block);

struct ArtistTitle {
    std::string artist;
    std::string title;
    bool operator==(const ArtistTitle &) const = default;
};

// Splits a title value at its first " - ". The bytes go through unchanged: spaces beside the
// separator stay with the parts, and either part may be empty. nullopt when the value is
// shorter than the separator or holds none.
std::optional<ArtistTitle> splitArtistTitle(std::string_view text);

// True when bytes are well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// Text for a channel string, which must be UTF-8: valid UTF-8 passes unchanged; anything else
// is read as Windows-1252, the charset of the many stations that send Latin-1 titles (the
// five bytes that code page leaves undefined map to the C1 controls, as browsers do).
std::string utf8TextOf(std::string_view bytes);

} // namespace player
