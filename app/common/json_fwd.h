#pragma once

#include <nlohmann/json_fwd.hpp>

namespace app {

// A decoded JSON document value, member order kept. Declared only: a header that passes one
// by reference needs no more; json_value.h brings the whole library where values are read.
using Json = nlohmann::ordered_json;

} // namespace app
