#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace engine {

class Value;

// A list of channel values.
using List = std::vector<Value>;

// A string-keyed map that keeps its entries in insertion order. Order matters on the wire
// (the receiver may show it), so this is a vector of pairs rather than a sorted or hashed map;
// channel maps are small, so lookups are linear.
class Map {
public:
    using Entry = std::pair<std::string, Value>;

    Map() = default;
    Map(std::initializer_list<Entry> entries);

    // Sets key to value: replaces the value in place when the key exists, else appends.
    void set(std::string key, Value value);
    // The value of key, or nullptr when the key is absent.
    const Value *find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    // Defined after Value: the entries' type needs Value complete (clang insists).
    const std::vector<Entry> &entries() const { return m_entries; }
    std::size_t size() const;
    bool empty() const;
    std::vector<Entry>::const_iterator begin() const;
    std::vector<Entry>::const_iterator end() const;

    bool operator==(const Map &other) const;

private:
    std::vector<Entry> m_entries;
};

// One value of the standard codec: null, bool, int64, double, UTF-8 string, list or map.
class Value {
public:
    enum class Type { Null, Bool, Int, Double, String, List, Map };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : m_data(b) {}
    Value(int i) : m_data(std::int64_t(i)) {}
    Value(std::int64_t i) : m_data(i) {}
    Value(double d) : m_data(d) {}
    Value(const char *s) : m_data(std::string(s)) {}
    Value(std::string s) : m_data(std::move(s)) {}
    Value(std::string_view s) : m_data(std::string(s)) {}
    Value(List l) : m_data(std::move(l)) {}
    Value(Map m) : m_data(std::move(m)) {}

    Type type() const { return Type(m_data.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInt() const { return type() == Type::Int; }
    bool isDouble() const { return type() == Type::Double; }
    bool isString() const { return type() == Type::String; }
    bool isList() const { return type() == Type::List; }
    bool isMap() const { return type() == Type::Map; }

    // Accessors assume the matching type; check with the predicates first.
    bool toBool() const { return std::get<bool>(m_data); }
    std::int64_t toInt() const { return std::get<std::int64_t>(m_data); }
    double toDouble() const { return std::get<double>(m_data); }
    const std::string &toString() const { return std::get<std::string>(m_data); }
    const List &toList() const { return std::get<List>(m_data); }
    const Map &toMap() const { return std::get<Map>(m_data); }

    bool operator==(const Value &other) const { return m_data == other.m_data; }

    // Compact JSON-like text for diagnostics (the channel trace, test failure messages).
    std::string debugString() const;

private:
    std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, List, Map> m_data;
};

inline std::size_t Map::size() const { return m_entries.size(); }
inline bool Map::empty() const { return m_entries.empty(); }
inline std::vector<Map::Entry>::const_iterator Map::begin() const { return m_entries.begin(); }
inline std::vector<Map::Entry>::const_iterator Map::end() const { return m_entries.end(); }

} // namespace engine
