/*
 * Renders the text bodies the service hands out: JSON for the player, an RSS feed, an XML chart,
 * HTML pages and station playlists. Each function builds its result in a local value from its
 * arguments and returns it whole, so nothing is shared between calls and they may come in whatever
 * order. JSON text is escaped by the library when dumped, while titles and summaries in XML and
 * HTML go through xmlEscape or cdata. A post is known outside by its position in the catalogue
 * counted from 1, and the feed, the news pages and the single post page all rely on that same
 * numbering.
 */
#include "documents.h"

#include <nlohmann/json.hpp>

#include "broadcast.h"
#include "catalogue.h"
#include "text_util.h"

namespace radio {

namespace {

using Json = nlohmann::ordered_json;

std::string cdata(const std::string &text)
{
    // "]]>" cannot occur inside one CDATA section; split it across two.
    std::string out = "<![CDATA[";
    size_t start = 0;
    // Each cut falls after the two brackets, and start lands on the ">", which opens the next
    // section. With a]]>b the match is at 1, the first section takes a]] and the second starts at
    // 3 with >b. Moving start by 3 would lose the ">".
    for (size_t pos; (pos = text.find("]]>", start)) != std::string::npos; start = pos + 2)
        out += text.substr(start, pos + 2 - start) + "]]><![CDATA[";
    out += text.substr(start) + "]]>";
    return out;
}

// Goes unescaped into the head of all three HTML builders below, so a change here restyles every
// page.
const char *kPageStyle = R"(<style>
body{margin:0;font-family:"DejaVu Sans",sans-serif;background:#16161b;color:#e8e8ee}
header{padding:24px 32px;background:linear-gradient(120deg,#e0533d,#7a2a6e)}
header h1{margin:0;font-size:28px}main{padding:8px 32px 32px}
article{margin:20px 0;padding:16px;background:#22222a;border-radius:12px;overflow:hidden}
article img{width:100%;max-width:480px;border-radius:8px;display:block;margin-bottom:12px}
a{color:#ff9d7e}nav{margin-top:24px;font-size:18px}
</style>)";

} // namespace

std::string configDocument(const Hosts &hosts)
{
    Json j;
    j["accent_color"] = "#e0533d";
    j["accent_text_color"] = "#ffffff";
    j["default_billboard"] = hosts.billboard + "/billboard/default.png";
    j["default_album"] = hosts.player + "/meta/cache/default.jpg";
    // A path alone, whereas stations_path below carries the player host in spite of its name.
    j["blog_feed_path"] = "/main/feed";
    j["stations_path"] = hosts.player + "/meta/stations.json";
    return j.dump(2) + "\n";
}

std::string stationListDocument(const Catalogue &catalogue, const Hosts &hosts)
{
    // The ordered JSON type keeps insertion order, so stations appear in catalogue order rather
    // than sorted by slug.
    Json doc = Json::object();
    for (const Station &s : catalogue.stations) {
        Json r;
        r["name"] = s.name;
        r["url1"] = hosts.icecast + s.mount.path;
        // Three outcomes reach the player: an address, an empty string, or no vip1 key at all for
        // the remaining state. Present requires vipMount to be set, since it is dereferenced
        // unchecked.
        if (s.vipField == VipField::Present)
            r["vip1"] = hosts.icecast + s.vipMount->path;
        else if (s.vipField == VipField::Empty)
            r["vip1"] = "";
        r["id"] = s.id;
        r["img"] = hosts.player + "/meta/stations/" + s.slug + ".png";
        // Unlike img, this is a path without a host.
        r["meta"] = "/meta/history/" + s.slug + "/" + s.slug + ".json";
        r["genre"] = s.genre;
        // The flag, not the list, decides whether the key exists: a station with the flag and no
        // entries gets an empty array.
        if (s.hasBillboardKey) {
            Json list = Json::array();
            for (const BillboardEntry &e : s.billboard) {
                Json entry;
                // Unset optional fields are left out instead of being written as null.
                if (e.link)
                    entry["link"] = hosts.site + *e.link;
                if (e.from)
                    entry["from"] = *e.from;
                if (e.to)
                    entry["to"] = *e.to;
                if (e.imageIsMap) {
                    Json images = Json::object();
                    for (const auto &[key, name] : e.images)
                        images[key] = name;
                    entry["image"] = images;
                } else {
                    // The single form keeps the first name and drops its key. It needs at least
                    // one image, because front() on an empty container is undefined; the map form
                    // copes with none.
                    entry["image"] = e.images.front().second;
                }
                list.push_back(entry);
            }
            r["billboard"] = list;
        }
        // Slugs must be unique: a second station with the same slug would replace the first one's
        // entry.
        doc[s.slug] = r;
    }
    // With its default error handling dump throws on invalid UTF-8, so catalogue text must be
    // valid.
    return doc.dump(2) + "\n";
}

std::string historyDocument(const std::vector<PlayRecord> &plays)
{
    Json doc = Json::object();
    for (const PlayRecord &p : plays) {
        // The order of plays is kept as given, so the caller supplies them oldest first. The
        // braces become an object only because every element is a pair starting with a string; one
        // element of another shape would make it an array.
        doc[std::to_string(p.seq)] = Json {{"time", base64Encode(p.time)},
                                           {"artist", base64Encode(p.artist)},
                                           {"title", base64Encode(p.title)},
                                           {"song", base64Encode(p.song)},
                                           {"image", base64Encode(p.image)}};
    }
    return doc.dump(2) + "\n";
}

std::string feedDocument(const Catalogue &catalogue, const Hosts &hosts, std::chrono::system_clock::time_point now)
{
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<rss version=\"2.0\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                    "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">\n<channel>\n"
                    "  <title>Orvane Radio Blog</title>\n";
    x += "  <link>" + xmlEscape(hosts.site + "/main/") + "</link>\n";
    x += "  <description>News and stories from the Orvane Radio team</description>\n"
         "  <language>en</language>\n";
    x += "  <lastBuildDate>" + rfc822Time(now) + "</lastBuildDate>\n";
    int n = 0;
    for (const BlogPost &post : catalogue.posts) {
        ++n;
        const std::string number = std::to_string(n);
        // Dates are relative to now, so they move forward with each rendering. The 37 minutes per
        // position keep neighbours with equal daysAgo apart: the third post at daysAgo 2 is dated
        // 48 h plus 111 min back, that is 49 h 51 min.
        const auto published = now - std::chrono::hours(24 * post.daysAgo) - std::chrono::minutes(37 * n);
        x += "  <item>\n";
        x += "    <title>" + cdata(post.title) + "</title>\n";
        x += "    <link>" + xmlEscape(hosts.site + "/main/post/" + number) + "</link>\n";
        x += "    <dc:creator>" + cdata(post.creator) + "</dc:creator>\n";
        x += "    <pubDate>" + rfc822Time(published) + "</pubDate>\n";
        x += "    <category>" + cdata("Radio") + "</category>\n";
        // Built from the position, not the content: inserting a post ahead of others shifts their
        // identifiers as well as their links.
        x += "    <guid isPermaLink=\"false\">orvane-post-" + number + "</guid>\n";
        x += "    <description>" + cdata(post.summary) + "</description>\n";
        // When present, the PNG comes before the JPEG, so a reader that takes the first enclosure
        // gets the PNG.
        if (post.pngEnclosureFirst)
            x += "    <enclosure url=\"" + xmlEscape(hosts.site + "/main/images/post-" + number + ".png")
                + "\" length=\"0\" type=\"image/png\"/>\n";
        x += "    <enclosure url=\"" + xmlEscape(hosts.site + "/main/images/post-" + number + ".jpg")
            + "\" length=\"0\" type=\"image/jpg\"/>\n";
        x += "  </item>\n";
    }
    x += "</channel>\n</rss>\n";
    return x;
}

std::string chartDocument(const Catalogue &catalogue, std::chrono::system_clock::time_point now)
{
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x += "<charts updated=\"" + isoLocalTime(now) + "\">\n  <chart name=\"Orvane Top 20\">\n";
    // Depth 1 is a section of the chart, depth 2 a group inside it; a song after a deeper run
    // closes what it leaves.
    static const char *const kOpen[] = {"", "    <section name=\"climbers\">\n", "      <group name=\"new entries\">\n"};
    // Indexed by depth like kOpen. Slot 0 is a filler, as depth 0 has nothing to open or close.
    // Song depths must stay within 0 to 2 to fit both tables.
    static const char *const kClose[] = {"", "    </section>\n", "      </group>\n"};
    int depth = 0;
    for (const ChartSong &s : catalogue.chart) {
        // Closing uses the depth before lowering it, opening raises it first, so tags nest
        // properly. Depths 0, 2, 1 give a plain song, then section and group opened, then the
        // group closed with the section still open.
        while (depth > s.depth)
            x += kClose[depth--];
        while (depth < s.depth)
            x += kOpen[++depth];
        x += std::string(4 + 2 * static_cast<size_t>(depth), ' ') + "<song";
        // Attribute values hold HTML: the escaping here is the XML layer only.
        if (s.hasNum)
            x += " num=\"" + xmlEscape(s.num) + "\"";
        x += " artist=\"" + xmlEscape(s.artistHtml) + "\" title=\"" + xmlEscape(s.titleHtml) + "\"";
        if (s.hasImg)
            x += " img=\"" + xmlEscape(s.img) + "\"";
        x += "/>\n";
    }
    // The last song may sit inside a section or group, which must be closed before the chart
    // element.
    while (depth > 0)
        x += kClose[depth--];
    x += "  </chart>\n</charts>\n";
    return x;
}

std::optional<std::string> newsPage(int page, const Catalogue &catalogue)
{
    if (page != 1 && page != 2)
        return std::nullopt;
    std::string h = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
    h += page == 1 ? "<title>Orvane News</title>" : "<title>Orvane News, page 2</title>";
    h += kPageStyle;
    h += "</head><body><header><h1>Orvane News</h1></header><main>\n";
    const size_t first = page == 1 ? 0 : 3;
    // Page 1 holds the first three posts and page 2 all the rest: with five posts, page 2 shows
    // numbers 4 and 5.
    const size_t last = page == 1 ? 3 : catalogue.posts.size();
    // The size test covers page 1 when there are fewer than three posts. With three or fewer, page
    // 2 is still returned, just without articles.
    for (size_t i = first; i < last && i < catalogue.posts.size(); ++i) {
        const BlogPost &post = catalogue.posts[i];
        const std::string number = std::to_string(i + 1);
        h += "<article id=\"post-" + number + "\"><img src=\"/main/images/post-" + number + ".jpg\" alt=\"\">";
        h += "<h2><a href=\"/main/post/" + number + "\">" + xmlEscape(post.title) + "</a></h2>";
        h += "<p>" + xmlEscape(post.summary) + "</p><p><small>by " + xmlEscape(post.creator) + "</small></p></article>\n";
    }
    h += page == 1 ? "<nav><a id=\"older\" href=\"/news/2\">Older news &rarr;</a></nav>"
                   : "<nav><a id=\"newer\" href=\"/news\">&larr; Newer news</a></nav>";
    h += "</main></body></html>\n";
    return h;
}

std::optional<std::string> postPage(int number, const Catalogue &catalogue)
{
    // Zero must be caught by the first test: it would pass the size test and then index at -1.
    if (number < 1 || static_cast<size_t>(number) > catalogue.posts.size())
        return std::nullopt;
    const BlogPost &post = catalogue.posts[static_cast<size_t>(number - 1)];
    const std::string n = std::to_string(number);
    std::string h = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + xmlEscape(post.title)
        + "</title>" + kPageStyle + "</head><body><header><h1>" + xmlEscape(post.title) + "</h1></header><main><article>";
    h += "<img src=\"/main/images/post-" + n + ".jpg\" alt=\"\"><p>" + xmlEscape(post.summary) + "</p><p><small>by "
        + xmlEscape(post.creator) + "</small></p></article><nav><a href=\"/news\">All news</a></nav></main></body></html>\n";
    return h;
}

std::string indexPage(const std::string &heading, const std::vector<std::string> &links)
{
    std::string h = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + xmlEscape(heading)
        + "</title>" + kPageStyle + "</head><body><header><h1>" + xmlEscape(heading) + "</h1></header><main><ul>";
    // Each link serves as both address and visible text and is escaped here, so callers pass it
    // raw; an already escaped one would be escaped twice.
    for (const std::string &link : links)
        h += "<li><a href=\"" + xmlEscape(link) + "\">" + xmlEscape(link) + "</a></li>";
    h += "</ul></main></body></html>\n";
    return h;
}

std::optional<std::string> stationPlaylist(const std::string &kind, const Station &station, const Hosts &hosts)
{
    const std::string stream = hosts.icecast + station.mount.path;
    // The name is written as it is in this form and in m3u, both line-based, so it must not
    // contain a line break. Length -1 marks a stream without a known end.
    if (kind == "pls") {
        return "[playlist]\r\nNumberOfEntries=2\r\n"
               "File1=" + hosts.icecast + "/relay" + station.mount.path + "\r\nTitle1=" + station.name + " (relay)\r\nLength1=-1\r\n"
               "File2=" + stream + "\r\nTitle2=" + station.name + "\r\nLength2=-1\r\nVersion=2\r\n";
    }
    if (kind == "m3u")
        return "#EXTM3U\n#EXTINF:-1," + station.name + "\n" + stream + "\n";
    if (kind == "xspf") {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n"
               "  <trackList>\n    <track><location>" + stream + "</location><title>" + xmlEscape(station.name) +
               "</title></track>\n  </trackList>\n</playlist>\n";
    }
    return std::nullopt;
}

} // namespace radio
