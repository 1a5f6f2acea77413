/*
 * Turns Value trees into a compact tagged byte format and back, and frames method calls and their
 * replies on top of it. Encoding appends to one growing buffer, recursing through lists and maps,
 * so several values can be laid end to end without separators. Decoding runs a single forward
 * cursor over borrowed bytes and reports malformed input through false or nullopt. The public
 * decoders also require that the cursor ends exactly at the last byte, so trailing data makes the
 * whole message invalid.
 */
#include "codec.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

namespace engine {

namespace {

// These numbers go on the wire, so changing one breaks exchange with any peer using the old value.
// Tags not listed, such as 5 or 8 to 11, are refused by the reader. The two booleans have a tag
// each and carry no payload.
enum TypeByte : std::uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kFloat64 = 6,
    kString = 7,
    kList = 12,
    kMap = 13,
};

template <typename T>
void putLittleEndian(Bytes &out, T v)
{
    // Going through memcpy keeps the access valid for any T and any buffer position; values follow
    // their tag directly, with no alignment padding.
    std::uint8_t raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof(T));
    // The wire is little-endian; every target we build for is too, which a static check keeps honest.
    static_assert(std::endian::native == std::endian::little);
    out.insert(out.end(), raw, raw + sizeof(T));
}

void putSize(Bytes &out, std::size_t size)
{
    // Sizes below 254 take one byte; 254 and 255 are markers for a 16-bit or 32-bit size that
    // follows. For example, 253 is written as 253, 254 as 254 254 0, and 300 (0x012c) as 254 44 1.
    if (size < 254) {
        out.push_back(std::uint8_t(size));
    } else if (size <= 0xffff) {
        out.push_back(254);
        putLittleEndian(out, std::uint16_t(size));
    } else {
        out.push_back(255);
        putLittleEndian(out, std::uint32_t(size));
    }
}

void putString(Bytes &out, const std::string &s)
{
    // The size counts bytes, not characters, and there is no terminator: "hi" becomes 2 104 105.
    putSize(out, s.size());
    out.insert(out.end(), s.begin(), s.end());
}

// Bounded reader over the input; every read checks what is left.
class Reader {
public:
    // Borrows the input without copying it, so the bytes must outlive the reader. Strings are
    // copied out, so decoded values do not depend on them.
    Reader(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}

    bool atEnd() const { return m_pos == m_size; }
    // The cursor moves only after a successful check, so it never passes the end and this
    // subtraction cannot wrap.
    std::size_t left() const { return m_size - m_pos; }

    bool byte(std::uint8_t &b)
    {
        if (left() < 1)
            return false;
        b = m_data[m_pos++];
        return true;
    }

    template <typename T>
    bool littleEndian(T &v)
    {
        if (left() < sizeof(T))
            return false;
        std::memcpy(&v, m_data + m_pos, sizeof(T));
        m_pos += sizeof(T);
        return true;
    }

    // Inverse of putSize. It also accepts longer forms than needed, so 254 5 0 reads as 5.
    bool size(std::size_t &n)
    {
        std::uint8_t b;
        if (!byte(b))
            return false;
        if (b < 254) {
            n = b;
        } else if (b == 254) {
            std::uint16_t v;
            if (!littleEndian(v))
                return false;
            n = v;
        } else {
            std::uint32_t v;
            if (!littleEndian(v))
                return false;
            n = v;
        }
        return true;
    }

    bool string(std::string &s)
    {
        std::size_t n;
        // The size is compared with what remains rather than added to the position, which rules
        // out overflow.
        if (!size(n) || n > left())
            return false;
        s.assign(reinterpret_cast<const char *>(m_data + m_pos), n);
        m_pos += n;
        return true;
    }

    // Reads one tagged value, recursing for list items and map values. After a false return the
    // cursor may stand in the middle of a value, so the caller has to give up on the whole
    // message.
    bool value(Value &out, int depth)
    {
        // Nesting comes from the input, so this limit bounds the recursion and keeps deep lists or
        // maps from exhausting the stack. The outermost value has depth 0.
        if (depth > StandardCodec::kMaxDepth)
            return false;
        std::uint8_t type;
        if (!byte(type))
            return false;
        switch (type) {
        case kNull: out = Value(); return true;
        case kTrue: out = Value(true); return true;
        case kFalse: out = Value(false); return true;
        case kInt32: {
            std::int32_t v;
            if (!littleEndian(v))
                return false;
            // Both integer widths decode to the same 64-bit Value, so the width used on the wire
            // is not visible to callers.
            out = Value(std::int64_t(v));
            return true;
        }
        case kInt64: {
            std::int64_t v;
            if (!littleEndian(v))
                return false;
            out = Value(v);
            return true;
        }
        case kFloat64: {
            double v;
            if (!littleEndian(v))
                return false;
            out = Value(v);
            return true;
        }
        case kString: {
            std::string s;
            if (!string(s))
                return false;
            out = Value(std::move(s));
            return true;
        }
        case kList: {
            std::size_t n;
            // Each item takes at least one byte, so a count beyond the bytes left is a lie
            // and is refused before anything is reserved.
            if (!size(n) || n > left())
                return false;
            List list;
            list.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                Value item;
                if (!value(item, depth + 1))
                    return false;
                list.push_back(std::move(item));
            }
            out = Value(std::move(list));
            return true;
        }
        case kMap: {
            std::size_t n;
            // An entry takes at least three bytes (key tag, key size, value tag), so a count above
            // half of what is left cannot be genuine. Dividing the remainder avoids multiplying
            // the count.
            if (!size(n) || n > left() / 2)
                return false;
            Map map;
            for (std::size_t i = 0; i < n; ++i) {
                std::uint8_t keyType;
                std::string key;
                // Keys carry a full string tag although no other key type is accepted.
                if (!byte(keyType) || keyType != kString || !string(key))
                    return false;
                Value item;
                if (!value(item, depth + 1))
                    return false;
                map.set(std::move(key), std::move(item));
            }
            out = Value(std::move(map));
            return true;
        }
        default:
            return false;
        }
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

} // namespace

namespace StandardCodec {

// Appends without clearing the buffer, which lets the method framing below put a prefix byte or
// earlier values in front.
void encodeInto(Bytes &out, const Value &value)
{
    switch (value.type()) {
    case Value::Type::Null: out.push_back(kNull); break;
    case Value::Type::Bool: out.push_back(value.toBool() ? kTrue : kFalse); break;
    case Value::Type::Int: {
        const std::int64_t v = value.toInt();
        // The narrow form is chosen by range: 2147483647 takes four payload bytes, 2147483648
        // takes eight.
        if (v >= INT32_MIN && v <= INT32_MAX) {
            out.push_back(kInt32);
            putLittleEndian(out, std::int32_t(v));
        } else {
            out.push_back(kInt64);
            putLittleEndian(out, v);
        }
        break;
    }
    case Value::Type::Double:
        out.push_back(kFloat64);
        putLittleEndian(out, value.toDouble());
        break;
    case Value::Type::String:
        out.push_back(kString);
        putString(out, value.toString());
        break;
    case Value::Type::List:
        out.push_back(kList);
        putSize(out, value.toList().size());
        for (const auto &item : value.toList())
            encodeInto(out, item);
        break;
    case Value::Type::Map:
        out.push_back(kMap);
        putSize(out, value.toMap().size());
        for (const auto &[key, item] : value.toMap()) {
            out.push_back(kString);
            putString(out, key);
            encodeInto(out, item);
        }
        break;
    }
}

Bytes encode(const Value &value)
{
    Bytes out;
    encodeInto(out, value);
    return out;
}

std::optional<Value> decode(const std::uint8_t *data, std::size_t size)
{
    Reader reader(data, size);
    Value v;
    // Empty input fails here too, since even null needs its tag byte.
    if (!reader.value(v, 0) || !reader.atEnd())
        return std::nullopt;
    return v;
}

std::optional<Value> decode(const Bytes &bytes)
{
    return decode(bytes.data(), bytes.size());
}

} // namespace StandardCodec

namespace MethodCodec {

// Two values back to back: method "hi" with a null argument gives 7 2 104 105 0.
Bytes encodeMethodCall(const MethodCall &call)
{
    Bytes out;
    StandardCodec::encodeInto(out, Value(call.method));
    StandardCodec::encodeInto(out, call.argument);
    return out;
}

std::optional<MethodCall> decodeMethodCall(const Bytes &bytes)
{
    Reader reader(bytes.data(), bytes.size());
    Value name;
    Value argument;
    // The order of these tests is the order of the wire, because each read moves the shared
    // cursor.
    if (!reader.value(name, 0) || !name.isString() || !reader.value(argument, 0) || !reader.atEnd())
        return std::nullopt;
    return MethodCall{name.toString(), std::move(argument)};
}

Bytes encodeSuccess(const Value &value)
{
    // The leading byte tells the reply kinds apart: 0 for success, 1 for error.
    Bytes out{0};
    StandardCodec::encodeInto(out, value);
    return out;
}

Bytes encodeError(const std::string &code, const std::string &message, const Value &details)
{
    Bytes out{1};
    StandardCodec::encodeInto(out, Value(code));
    StandardCodec::encodeInto(out, Value(message));
    StandardCodec::encodeInto(out, details);
    return out;
}

Bytes encodeReply(const MethodReply &reply)
{
    switch (reply.kind) {
    case MethodReply::Kind::Success: return encodeSuccess(reply.value);
    case MethodReply::Kind::Error: return encodeError(reply.errorCode, reply.errorMessage, reply.errorDetails);
    case MethodReply::Kind::NotImplemented: break;
    }
    // Not implemented is an empty buffer, which cannot be confused with the other kinds because
    // they start with a kind byte.
    return {};
}

std::optional<MethodReply> decodeReply(const Bytes &bytes)
{
    // Has to come before the reader is built, as size() - 1 would wrap on an empty buffer.
    if (bytes.empty())
        return MethodReply::notImplemented();
    Reader reader(bytes.data() + 1, bytes.size() - 1);
    if (bytes[0] == 0) {
        Value v;
        if (!reader.value(v, 0) || !reader.atEnd())
            return std::nullopt;
        return MethodReply::success(std::move(v));
    }
    if (bytes[0] == 1) {
        Value code, message, details;
        if (!reader.value(code, 0) || !code.isString() || !reader.value(message, 0)
            || !(message.isString() || message.isNull()) || !reader.value(details, 0) || !reader.atEnd())
            return std::nullopt;
        // A null message is accepted and becomes an empty string, so callers cannot tell the two
        // apart.
        return MethodReply::error(code.toString(), message.isString() ? message.toString() : std::string(),
                                  std::move(details));
    }
    return std::nullopt;
}

} // namespace MethodCodec

} // namespace engine
