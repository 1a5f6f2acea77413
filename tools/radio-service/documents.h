#pragma once

// Renders the documents the player reads, from the catalogue and what is on air. Each
// function returns the body text (UTF-8); the web front picks the content type.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace radio {

struct Catalogue;
struct PlayRecord;
struct Station;

// Base addresses without a trailing slash, e.g. "http://127.0.0.1:18601".
struct Hosts {
    std::string icecast;
    std::string player;
    std::string site;
    std::string billboard;
    std::string vip;
    std::string control;
};

std::string configDocument(const Hosts &hosts);
std::string stationListDocument(const Catalogue &catalogue, const Hosts &hosts);
// Members keyed by play number, oldest first; every value Base64 of UTF-8 text.
std::string historyDocument(const std::vector<PlayRecord> &plays);
std::string feedDocument(const Catalogue &catalogue, const Hosts &hosts, std::chrono::system_clock::time_point now);
std::string chartDocument(const Catalogue &catalogue, std::chrono::system_clock::time_point now);
// News pages 1 and 2 link to each other; nullopt for any other page.
std::optional<std::string> newsPage(int page, const Catalogue &catalogue);
std::optional<std::string> postPage(int number, const Catalogue &catalogue);
std::string indexPage(const std::string &heading, const std::vector<std::string> &links);
// Playlist documents that name a station's stream, as stations link them: "pls" lists first a
// relay mount that is not on air (the player must go on to the next entry), then the stream;
// "m3u" and "xspf" list the stream alone. nullopt for another kind.
std::optional<std::string> stationPlaylist(const std::string &kind, const Station &station, const Hosts &hosts);

} // namespace radio
