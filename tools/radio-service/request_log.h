#pragma once

// Every request the four service hosts receive, in arrival order, so a test can assert what
// the player asked for (method, path, query, headers, body) and what it was answered.
// Kept in memory only and served on the control port; bounded, oldest entries dropped.
// Thread-safe: the web front's handler threads append, the control interface reads.

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "service_settings.h"

namespace radio {

struct LoggedRequest {
    unsigned long long seq = 0;
    Role role = Role::Player;
    std::string method;
    std::string path; // decoded path
    std::string target; // as sent, with the query
    std::string query; // raw text after '?'
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body; // at most kMaxBodyBytes
    bool bodyTruncated = false;
    double receivedMs = 0; // since the service started
    int status = 0; // 0 while the answer is pending
    bool overridden = false;
};

struct RequestFilter {
    unsigned long long since = 0; // only entries with seq > since
    std::string role; // empty: all hosts
    std::string method;
    std::string path;
};

class RequestLog {
public:
    static constexpr size_t kMaxBodyBytes = 64 * 1024;

    RequestLog();

    // Records an arriving request and returns its sequence number (from 1).
    unsigned long long begin(LoggedRequest request);
    void finish(unsigned long long seq, int status, bool overridden);
    nlohmann::ordered_json list(const RequestFilter &filter) const;
    void clear();

private:
    static constexpr size_t kCapacity = 20000;

    const std::chrono::steady_clock::time_point m_start;
    mutable std::mutex m_mutex;
    std::deque<LoggedRequest> m_entries;
    unsigned long long m_nextSeq = 1;
};

} // namespace radio
