#include "value.h"

#include <cstdio>

namespace engine {

Map::Map(std::initializer_list<Entry> entries)
{
    for (const auto &e : entries)
        set(e.first, e.second);
}

void Map::set(std::string key, Value value)
{
    for (auto &e : m_entries) {
        if (e.first == key) {
            e.second = std::move(value);
            return;
        }
    }
    m_entries.emplace_back(std::move(key), std::move(value));
}

const Value *Map::find(std::string_view key) const
{
    for (const auto &e : m_entries) {
        if (e.first == key)
            return &e.second;
    }
    return nullptr;
}

bool Map::operator==(const Map &other) const
{
    return m_entries == other.m_entries;
}

namespace {

// JSON text, and safe on a terminal (the channel trace writes it to standard error): besides
// the C0 controls, DEL and the C1 controls (U+0080 to U+009F, two bytes in UTF-8) are written as
// \u escapes. Channel strings are UTF-8, so other bytes are kept as they are.
void appendQuoted(std::string &out, const std::string &s)
{
    out += '"';
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        bool c1 = false;
        if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80
            && static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
            c = static_cast<unsigned char>(s[++i]); // U+0080 to U+009F: the code point is this byte
            c1 = true;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f || c1) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

void appendValue(std::string &out, const Value &v)
{
    switch (v.type()) {
    case Value::Type::Null: out += "null"; break;
    case Value::Type::Bool: out += v.toBool() ? "true" : "false"; break;
    case Value::Type::Int: out += std::to_string(v.toInt()); break;
    case Value::Type::Double: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.17g", v.toDouble());
        out += buf;
        break;
    }
    case Value::Type::String: appendQuoted(out, v.toString()); break;
    case Value::Type::List: {
        out += '[';
        bool first = true;
        for (const auto &item : v.toList()) {
            if (!first)
                out += ',';
            first = false;
            appendValue(out, item);
        }
        out += ']';
        break;
    }
    case Value::Type::Map: {
        out += '{';
        bool first = true;
        for (const auto &[key, item] : v.toMap()) {
            if (!first)
                out += ',';
            first = false;
            appendQuoted(out, key);
            out += ':';
            appendValue(out, item);
        }
        out += '}';
        break;
    }
    }
}

} // namespace

std::string Value::debugString() const
{
    std::string out;
    appendValue(out, *this);
    return out;
}

} // namespace engine
