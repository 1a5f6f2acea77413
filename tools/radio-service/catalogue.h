#pragma once

// The fixed programme of the local radio service: stations with their mounts, generated
// sound and playlists, billboard entries, blog posts and the chart. Everything here is
// invented for the service; the documents are rendered from it (documents.h) and the
// pictures drawn from it (artwork.h). Immutable after start; safe to read from any thread.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace radio {

struct Song {
    std::string artist; // empty for programme items whose stream title has no separator
    std::string title;
    bool hasCover = false; // a picture under /meta/cache/<key>.jpg exists

    // The text sent as StreamTitle: "artist - title", or the title alone.
    std::string streamTitle() const { return artist.empty() ? title : artist + " - " + title; }
};

struct Mount {
    std::string path; // icecast mount, e.g. "/zuravevidez.mp3"
    std::string muxer; // ffmpeg output format: "mp3" or "adts"
    std::string codec; // ffmpeg encoder: "libmp3lame" or "aac"
    std::string contentType;
    int bitrateKbps = 128;
    int channels = 2;
    std::string lavfiSource; // the generated sound, an ffmpeg lavfi graph
    std::string soundDescription; // what a listener hears, for the README and the status
    // A file below the service's fixtures folder sent as it is, looped, instead of encoding
    // lavfiSource: for a format Debian's FFmpeg cannot encode (HE-AAC).
    std::string loopFile;
};

// How a station record carries its VIP stream address.
enum class VipField { Absent, Empty, Present };

struct BillboardEntry {
    std::optional<std::string> link; // a path on the site host, made absolute when rendered
    std::optional<std::string> from;
    std::optional<std::string> to;
    // With a single picture and imageIsMap false, "image" is a string; else a map in this order.
    std::vector<std::pair<std::string, std::string>> images;
    bool imageIsMap = false;
};

struct Station {
    std::string slug; // member name in the station list and the history folder
    std::string name;
    int id = 0;
    std::string genre; // carried along in the record, not read by the player
    Mount mount;
    VipField vipField = VipField::Absent;
    std::optional<Mount> vipMount;
    // The same programme (its titles) in further formats, on mounts that the station list
    // does not name.
    std::vector<Mount> otherMounts;
    std::vector<Song> playlist;
    bool hasBillboardKey = true;
    std::vector<BillboardEntry> billboard;
    unsigned hue = 0; // 0..359, the station's colour in its pictures

    // Every mount that carries the station's titles: the stream, the VIP stream, the others.
    std::vector<const Mount *> mounts() const
    {
        std::vector<const Mount *> all {&mount};
        if (vipMount)
            all.push_back(&*vipMount);
        for (const Mount &other : otherMounts)
            all.push_back(&other);
        return all;
    }
};

struct BlogPost {
    std::string title;
    std::string creator;
    std::string summary;
    int daysAgo = 0;
    bool pngEnclosureFirst = false; // an image/png enclosure precedes the image/jpg one
};

struct ChartSong {
    int place = 0; // the song's place in the chart, drawn on its picture
    std::string num;
    std::string artistHtml; // the attribute's text: HTML read by the player
    std::string titleHtml;
    std::string img; // picture name below /load/charts/images/
    std::string plainArtist; // for the picture and the site pages
    std::string plainTitle;
    int depth = 0; // how many grouping elements below the chart element the song sits
    bool hasNum = true; // false: the song element carries no num attribute
    bool hasImg = true; // false: no img attribute, and no picture
};

struct Catalogue {
    std::vector<Station> stations;
    std::vector<BlogPost> posts;
    std::vector<ChartSong> chart;
};

const Catalogue &catalogue();

} // namespace radio
