#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "value.h"

namespace engine {

using Bytes = std::vector<std::uint8_t>;

// The standard message codec: one type byte, then the payload, little-endian.
//   0 null, 1 true, 2 false, 3 int32, 4 int64, 6 float64, 7 UTF-8 string, 12 list, 13 map.
// Sizes (string bytes, list items, map entries) are written as one byte below 254, else 254
// and a uint16, else 255 and a uint32. Map keys are strings.
//
// Decoding trusts nothing: every size is checked against the bytes left, nesting is bounded,
// trailing bytes are an error. Malformed input yields std::nullopt, never a crash or over-read.
// All functions are pure and safe to call from any thread.
namespace StandardCodec {

inline constexpr int kMaxDepth = 64;

Bytes encode(const Value &value);
void encodeInto(Bytes &out, const Value &value);

std::optional<Value> decode(const Bytes &bytes);
std::optional<Value> decode(const std::uint8_t *data, std::size_t size);

} // namespace StandardCodec

// A method call: a name and exactly one argument value.
struct MethodCall {
    std::string method;
    Value argument;
};

// One answer to a method call.
struct MethodReply {
    enum class Kind { Success, Error, NotImplemented };

    Kind kind = Kind::NotImplemented;
    Value value;            // Success: the result
    std::string errorCode;  // Error
    std::string errorMessage;
    Value errorDetails;

    static MethodReply success(Value v) { return {Kind::Success, std::move(v), {}, {}, {}}; }
    static MethodReply error(std::string code, std::string message, Value details = {})
    {
        return {Kind::Error, {}, std::move(code), std::move(message), std::move(details)};
    }
    static MethodReply notImplemented() { return {}; }
};

// The standard method codec on top of StandardCodec.
//   call:      name (string value) then the argument value
//   success:   byte 0 then the value
//   error:     byte 1 then code (string), message (string or null), details (any value)
//   not implemented: the empty message
namespace MethodCodec {

Bytes encodeMethodCall(const MethodCall &call);
std::optional<MethodCall> decodeMethodCall(const Bytes &bytes);

Bytes encodeSuccess(const Value &value);
Bytes encodeError(const std::string &code, const std::string &message, const Value &details = {});
Bytes encodeReply(const MethodReply &reply);
// An empty message decodes as not implemented; malformed bytes as std::nullopt.
std::optional<MethodReply> decodeReply(const Bytes &bytes);

} // namespace MethodCodec

} // namespace engine
