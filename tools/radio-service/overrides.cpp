/*
 * Turns JSON from the control interface into overrides, keeps them in a table and hands out the
 * one that answers a request. overrideFromJson() checks a posted object member by member and fills
 * an Override; add() stores it under a new id; take() picks the newest match for a role, method
 * and path and uses up one of its counted answers. overrideToJson() is the way back, used by
 * list(). The table's methods hold m_mutex while they work and return copies or plain values, so
 * no caller keeps a reference into m_overrides.
 */
#include "overrides.h"

#include <algorithm>

#include <QByteArray>

#include "text_util.h"

namespace radio {

namespace {

// 600000 ms. The error texts in overrideFromJson() spell out this limit and the next one in
// digits, so a change here needs one there too.
constexpr int kMaxDelayMs = 10 * 60 * 1000;
constexpr long long kMaxSizeBytes = 1LL << 32;

// Returns nullopt both for any host and for an unknown name; ok tells the two apart. Icecast and
// Control are passed over, so "icecast" and "control" come back as unknown, like a misspelt name.
std::optional<Role> roleFromName(const std::string &name, bool &ok)
{
    ok = true;
    if (name.empty() || name == "any" || name == "*")
        return std::nullopt;
    for (int i = 0; i < kRoleCount; ++i) {
        const Role r = static_cast<Role>(i);
        if (r != Role::Icecast && r != Role::Control && name == roleName(r))
            return r;
    }
    ok = false;
    return std::nullopt;
}

// A wanted "GET" takes HEAD too, but a wanted "HEAD" does not take GET. Case counts: an override
// for "get" does not match a GET request.
bool methodMatches(const std::string &wanted, const std::string &method)
{
    return wanted.empty() || wanted == method || (wanted == "GET" && method == "HEAD");
}

} // namespace

// o is filled while the checks run, so after a false return it can hold some of the new values and
// should be dropped. Members left out keep what o had before, so it should start as a default
// Override.
bool overrideFromJson(const nlohmann::json &j, Override &o, std::string &error)
{
    if (!j.is_object()) {
        error = "an override is a JSON object";
        return false;
    }
    static const char *const kKnown[] = {"host", "method", "path", "status", "content_type", "body", "body_base64",
                                         "headers", "delay_ms", "times", "size_bytes", "endless", "fill"};
    // Unknown members are refused rather than ignored, so a slip such as "delay" for "delay_ms"
    // gives an error. A new member must be added to kKnown as well as parsed below.
    for (const auto &item : j.items()) {
        if (std::find_if(std::begin(kKnown), std::end(kKnown), [&](const char *k) { return item.key() == k; }) == std::end(kKnown)) {
            error = "unknown member: " + item.key();
            return false;
        }
    }
    // The order matters: get<std::string>() throws on other types, and front() needs at least one
    // character.
    if (!j.contains("path") || !j["path"].is_string() || j["path"].get<std::string>().empty()
        || j["path"].get<std::string>().front() != '/') {
        error = "path must be a string that starts with /";
        return false;
    }
    o.path = j["path"].get<std::string>();
    if (j.contains("host")) {
        bool ok = j["host"].is_string();
        if (ok)
            o.role = roleFromName(j["host"].get<std::string>(), ok);
        if (!ok) {
            error = "host must be one of player, site, billboard, vip, any";
            return false;
        }
    }
    if (j.contains("method")) {
        if (!j["method"].is_string()) {
            error = "method must be a string";
            return false;
        }
        o.method = j["method"].get<std::string>();
        // Stored as empty, so "any", "*" and a missing method are the same key when add() looks
        // for an override to replace.
        if (o.method == "any" || o.method == "*")
            o.method.clear();
    }
    if (j.contains("status")) {
        if (!j["status"].is_number_integer() || j["status"].get<int>() < 100 || j["status"].get<int>() > 599) {
            error = "status must be an integer from 100 to 599";
            return false;
        }
        o.status = j["status"].get<int>();
    }
    if (j.contains("content_type")) {
        // Set for null as well: the flag with an empty contentType drops the header, while a
        // missing member leaves the flag false and keeps the normal type.
        o.replaceContentType = true;
        if (j["content_type"].is_string())
            o.contentType = j["content_type"].get<std::string>();
        else if (!j["content_type"].is_null()) {
            error = "content_type must be a string, or null for no Content-Type header";
            return false;
        }
    }
    if (j.contains("body") && j.contains("body_base64")) {
        error = "give body or body_base64, not both";
        return false;
    }
    if (j.contains("body")) {
        if (!j["body"].is_string()) {
            error = "body must be a string (sent as UTF-8)";
            return false;
        }
        o.body = j["body"].get<std::string>();
    }
    if (j.contains("body_base64")) {
        const std::string text = j["body_base64"].is_string() ? j["body_base64"].get<std::string>() : std::string();
        // The abort option turns a stray character into an error; by default Qt skips it. A value
        // that is not a string gets here as empty text and is refused by the is_string() test
        // below, while an empty string is valid and sets an empty body.
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text), QByteArray::AbortOnBase64DecodingErrors);
        if (!j["body_base64"].is_string() || !decoded) {
            error = "body_base64 must be a Base64 string";
            return false;
        }
        o.body = decoded.decoded.toStdString();
    }
    if (j.contains("headers")) {
        if (!j["headers"].is_object()) {
            error = "headers must be an object of strings";
            return false;
        }
        for (const auto &item : j["headers"].items()) {
            const std::string &name = item.key();
            // A line break in a name or value would end the header line early, and a colon would
            // end the name early. Colons in values are fine.
            if (!item.value().is_string() || name.empty() || name.find_first_of("\r\n:") != std::string::npos
                || item.value().get<std::string>().find_first_of("\r\n") != std::string::npos) {
                error = "headers must be an object of strings without line breaks";
                return false;
            }
            o.headers.emplace_back(name, item.value().get<std::string>());
        }
    }
    if (j.contains("delay_ms")) {
        if (!j["delay_ms"].is_number_integer() || j["delay_ms"].get<int>() < 0 || j["delay_ms"].get<int>() > kMaxDelayMs) {
            error = "delay_ms must be an integer from 0 to 600000";
            return false;
        }
        o.delayMs = j["delay_ms"].get<int>();
    }
    if (j.contains("size_bytes")) {
        if (!j["size_bytes"].is_number_integer() || j["size_bytes"].get<long long>() < 0
            || j["size_bytes"].get<long long>() > kMaxSizeBytes) {
            error = "size_bytes must be an integer from 0 to 4294967296";
            return false;
        }
        o.sizeBytes = j["size_bytes"].get<long long>();
    }
    if (j.contains("endless")) {
        if (!j["endless"].is_boolean()) {
            error = "endless must be true or false";
            return false;
        }
        o.endless = j["endless"].get<bool>();
    }
    // Can only be tested once both are parsed. A size of 0 counts as given, since -1 is the unset
    // value; "endless": false beside a size is accepted.
    if (o.endless && o.sizeBytes >= 0) {
        error = "give size_bytes or endless, not both";
        return false;
    }
    if (j.contains("fill")) {
        // size() counts UTF-8 bytes, so a single accented letter, two bytes long, is refused.
        if (!j["fill"].is_string() || j["fill"].get<std::string>().size() != 1) {
            error = "fill must be a string of one byte";
            return false;
        }
        o.fill = j["fill"].get<std::string>()[0];
    }
    if (j.contains("times")) {
        // 0 is refused because take() counts down only values above 0, so a stored 0 would never
        // expire.
        if (!j["times"].is_number_integer() || j["times"].get<int>() < 1) {
            error = "times must be a positive integer";
            return false;
        }
        o.remaining = j["times"].get<int>();
    }
    return true;
}

// The id is for output only: it is not in kKnown, so overrideFromJson() refuses this object until
// the id is taken out.
nlohmann::ordered_json overrideToJson(const Override &o)
{
    nlohmann::ordered_json j;
    j["id"] = o.id;
    j["host"] = o.role ? roleName(*o.role) : "any";
    j["method"] = o.method.empty() ? "any" : o.method;
    j["path"] = o.path;
    if (o.status)
        j["status"] = *o.status;
    if (o.replaceContentType)
        j["content_type"] = o.contentType ? nlohmann::ordered_json(*o.contentType) : nlohmann::ordered_json();
    if (o.body) {
        // JSON strings must be UTF-8, so other bytes go out as Base64, under the member name that
        // overrideFromJson() reads them from.
        if (isValidUtf8(*o.body))
            j["body"] = *o.body;
        else
            j["body_base64"] = base64Encode(*o.body);
    }
    if (!o.headers.empty()) {
        nlohmann::ordered_json h = nlohmann::ordered_json::object();
        for (const auto &[name, value] : o.headers)
            h[name] = value;
        j["headers"] = h;
    }
    j["delay_ms"] = o.delayMs;
    if (o.sizeBytes >= 0)
        j["size_bytes"] = o.sizeBytes;
    if (o.endless)
        j["endless"] = true;
    if (o.sizeBytes >= 0 || o.endless)
        j["fill"] = std::string(1, o.fill);
    // Shows the answers still left, not the number first asked for: posted with times 3, an
    // override lists 2 after one take().
    if (o.remaining >= 0)
        j["times"] = o.remaining;
    return j;
}

unsigned long long OverrideTable::add(Override o)
{
    std::lock_guard lock(m_mutex);
    // The old entry is erased and the new one appended, not updated in place, so a replacement
    // also becomes the newest and wins in take(). Methods are compared as stored: an override for
    // any method and one for "GET" on the same path stay side by side.
    std::erase_if(m_overrides, [&](const Override &x) { return x.role == o.role && x.method == o.method && x.path == o.path; });
    // Ids are not reused, even after clear(), so an old id cannot remove a later override.
    o.id = m_nextId++;
    m_overrides.push_back(std::move(o));
    return m_overrides.back().id;
}

bool OverrideTable::remove(unsigned long long id)
{
    std::lock_guard lock(m_mutex);
    return std::erase_if(m_overrides, [&](const Override &x) { return x.id == id; }) > 0;
}

void OverrideTable::clear()
{
    std::lock_guard lock(m_mutex);
    m_overrides.clear();
}

std::optional<Override> OverrideTable::take(Role role, const std::string &method, const std::string &path)
{
    std::lock_guard lock(m_mutex);
    // Runs from the back, where add() puts new entries, so the newest match wins even if an older
    // one names the host or method more exactly.
    for (auto it = m_overrides.rbegin(); it != m_overrides.rend(); ++it) {
        if (it->path != path || (it->role && *it->role != role) || !methodMatches(it->method, method))
            continue;
        // Copied before the count goes down, as the entry may be erased next. With times 2, the
        // first call returns a copy with remaining 2 and leaves 1; the second returns 1 and erases
        // the entry. The default -1 is not counted.
        Override found = *it;
        // A reverse iterator's base() points one element further on, so next() is needed to erase
        // the entry that it stands on.
        if (it->remaining > 0 && --it->remaining == 0)
            m_overrides.erase(std::next(it).base());
        return found;
    }
    return std::nullopt;
}

nlohmann::ordered_json OverrideTable::list() const
{
    std::lock_guard lock(m_mutex);
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const Override &o : m_overrides)
        out.push_back(overrideToJson(o));
    return out;
}

} // namespace radio
