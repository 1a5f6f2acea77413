#pragma once

// Small text helpers shared by the documents, the web front and the control interface.
// All functions are pure and thread-safe.

#include <chrono>
#include <map>
#include <string>
#include <string_view>

namespace radio {

// Percent-encodes every byte except the unreserved characters of RFC 3986.
std::string percentEncode(std::string_view text);
// Decodes %XX escapes; with plusIsSpace (form bodies) '+' becomes a blank. Malformed escapes
// are kept as written.
std::string percentDecode(std::string_view text, bool plusIsSpace);
// Parses an application/x-www-form-urlencoded body. A repeated name keeps its first value.
std::map<std::string, std::string> parseForm(std::string_view body);

std::string base64Encode(std::string_view bytes);
bool isValidUtf8(std::string_view bytes);

// Escapes text for XML and HTML character data and attribute values.
std::string xmlEscape(std::string_view text);

// The player's cover key: artist + "-" + title, lower-cased, keeping only a-z, 0-9 and '-'.
std::string songKey(std::string_view artist, std::string_view title);

// Local time as "YYYY-MM-DDTHH:MM:SS" (no zone designator: the history's times are local).
std::string isoLocalTime(std::chrono::system_clock::time_point when);
// RFC 822 date for RSS, in UTC: "Tue, 15 Dec 2026 09:30:00 +0000".
std::string rfc822Time(std::chrono::system_clock::time_point when);

} // namespace radio
