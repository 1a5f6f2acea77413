#pragma once

// Per-path answers set by tests through the control interface. An override replaces parts
// of what a path would normally answer: its status, its content type (a given value, or no
// Content-Type header at all), its body, extra headers, and a delay before the answer.
// Parts left out keep the normal answer's value, so "the station list, but after 3 s" or
// "the configuration with status 204" need no copy of the document. A body without a status
// is answered with 200, also on a path that has no document of its own (normally 404).
// For tests of clients that must not keep everything a server sends, the body can be padded
// with a filler byte up to a size (50 MB without posting 50 MB), or without end; such bodies
// are made while they are sent, never held whole.
// Thread-safe: the control interface writes, the web front's handler threads read.

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "service_settings.h"

namespace radio {

struct Override {
    unsigned long long id = 0;
    std::optional<Role> role; // nullopt: any of the four hosts
    std::string method; // empty: any method; "GET" also answers HEAD, as HTTP servers do
    std::string path; // exact decoded path
    std::optional<int> status;
    bool replaceContentType = false;
    std::optional<std::string> contentType; // with replaceContentType: nullopt sends no header
    std::optional<std::string> body; // raw bytes
    std::vector<std::pair<std::string, std::string>> headers;
    int delayMs = 0;
    long long sizeBytes = -1; // >= 0: the body is followed by `fill` up to this many bytes
    bool endless = false;     // the body is followed by `fill` until the client goes away
    char fill = ' ';
    int remaining = -1; // answers left before it expires; -1: until removed
};

// Builds an override from the control interface's JSON; returns false with error set.
bool overrideFromJson(const nlohmann::json &j, Override &out, std::string &error);
nlohmann::ordered_json overrideToJson(const Override &o);

class OverrideTable {
public:
    // Adds an override; one with the same host, method and path is replaced. Returns its id.
    unsigned long long add(Override o);
    bool remove(unsigned long long id);
    void clear();
    // The newest override that matches, counting one use of it.
    std::optional<Override> take(Role role, const std::string &method, const std::string &path);
    nlohmann::ordered_json list() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Override> m_overrides;
    unsigned long long m_nextId = 1;
};

} // namespace radio
