#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include "engine/value.h"
#include "app/common/json_fwd.h"

namespace app {

// A decoded document value as a channel value (for requests to the player engine), member
// order kept. Nesting deeper than kMaxJsonDepth turns into null rather than recursing on: the
// documents come from a server and may be hostile.
inline constexpr int kMaxJsonDepth = 64;

engine::Value toChannelValue(const Json &json);

// How deep a document's arrays and objects may nest. The documents the service sends nest four
// levels at most; a decoded value is copied, compared and destroyed by recursion, so a body of
// a few hundred kilobytes of brackets would otherwise run the stack out.
inline constexpr int kMaxDocumentDepth = 256;

// Parses UTF-8 text. Returns false (and leaves out untouched) when it is not JSON, or when it
// nests deeper than kMaxDocumentDepth.
bool parseJson(const QString &text, Json &out, QString *error = nullptr);

} // namespace app
