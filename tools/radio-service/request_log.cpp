/*
 * Keeps a bounded list of requests in memory and writes it out as JSON. begin() stores a request
 * and returns its number, and finish() uses that number later to fill in the answer. Entries stay
 * sorted by seq because numbering and appending share one lock, and finish() relies on that order.
 */
#include "request_log.h"

#include "text_util.h"

namespace radio {

RequestLog::RequestLog() : m_start(std::chrono::steady_clock::now()) {}

unsigned long long RequestLog::begin(LoggedRequest request)
{
    // A body of exactly 65536 bytes stays whole; one byte more is cut and flagged. The cut may
    // split a UTF-8 character, and list() then falls back to Base64.
    if (request.body.size() > kMaxBodyBytes) {
        request.body.resize(kMaxBodyBytes);
        request.bodyTruncated = true;
    }
    request.receivedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
    std::lock_guard lock(m_mutex);
    request.seq = m_nextSeq++;
    m_entries.push_back(std::move(request));
    // One entry in, at most one out: the 20001st request pushes out the oldest.
    if (m_entries.size() > kCapacity)
        m_entries.pop_front();
    return m_entries.back().seq;
}

// Does nothing if the entry was dropped or cleared in the meantime.
void RequestLog::finish(unsigned long long seq, int status, bool overridden)
{
    std::lock_guard lock(m_mutex);
    // Entries are in seq order; search from the back, where recent requests are.
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (it->seq == seq) {
            it->status = status;
            it->overridden = overridden;
            return;
        }
        if (it->seq < seq)
            return;
    }
}

nlohmann::ordered_json RequestLog::list(const RequestFilter &filter) const
{
    std::lock_guard lock(m_mutex);
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const LoggedRequest &r : m_entries) {
        // Passing the last seq seen returns only newer entries; 0 returns all, as numbers start at
        // 1. Filters that are set must all match exactly.
        if (r.seq <= filter.since)
            continue;
        if (!filter.role.empty() && filter.role != roleName(r.role))
            continue;
        if (!filter.method.empty() && filter.method != r.method)
            continue;
        if (!filter.path.empty() && filter.path != r.path)
            continue;
        nlohmann::ordered_json j;
        j["seq"] = r.seq;
        j["host"] = roleName(r.role);
        j["method"] = r.method;
        j["path"] = r.path;
        j["query"] = r.query;
        j["target"] = isValidUtf8(r.target) ? r.target : percentEncode(r.target);
        nlohmann::ordered_json headers = nlohmann::ordered_json::object();
        for (const auto &[name, value] : r.headers) {
            const std::string v = isValidUtf8(value) ? value : percentEncode(value);
            // Repeated headers are joined the way HTTP allows.
            if (headers.contains(name))
                headers[name] = headers[name].get<std::string>() + ", " + v;
            else
                headers[name] = v;
        }
        j["headers"] = headers;
        // Bodies are text when they are UTF-8, else Base64, so any byte can be checked.
        if (isValidUtf8(r.body))
            j["body"] = r.body;
        else
            j["body_base64"] = base64Encode(r.body);
        if (r.bodyTruncated)
            j["body_truncated"] = true;
        j["received_ms"] = r.receivedMs;
        j["status"] = r.status;
        j["overridden"] = r.overridden;
        out.push_back(j);
    }
    return out;
}

void RequestLog::clear()
{
    std::lock_guard lock(m_mutex);
    // m_nextSeq goes on counting, so a late finish() for a cleared request cannot hit a new entry.
    m_entries.clear();
}

} // namespace radio
