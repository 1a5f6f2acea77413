#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Builds one JSON object on one line, members in the order they are added.
class JsonLine {
public:
    JsonLine &add(std::string_view key, std::string_view value);
    JsonLine &add(std::string_view key, const char *value) { return add(key, std::string_view(value)); }
    JsonLine &add(std::string_view key, std::int64_t value);
    JsonLine &add(std::string_view key, int value) { return add(key, std::int64_t(value)); }
    JsonLine &add(std::string_view key, double value);
    JsonLine &addBool(std::string_view key, bool value);
    std::string str() const { return "{" + m_body + "}"; }

    // A JSON string literal. Valid UTF-8 passes through; any other byte becomes \u00XX (its
    // Latin-1 reading), so raw metadata of any encoding still gives valid JSON.
    static std::string quote(std::string_view bytes);

private:
    void key(std::string_view k);
    std::string m_body;
};
