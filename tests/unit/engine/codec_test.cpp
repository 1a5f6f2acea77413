/*
 * Pins down the binary message format from both sides: values and method calls are encoded and
 * compared with literal bytes, and decoded back and compared with the originals. A value is a type
 * byte followed by its content, with sizes in front of strings, lists and maps. Calls and replies
 * are built from such values, so the method codec tests rest on the same byte rules. The rest
 * feeds cut or malformed input to the decoders, which must report failure through an empty result.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/codec.h"

using namespace engine;

namespace {

Value nestedSample()
{
    // The integers sit on both sides of the 32-bit limit, down to the smallest 64-bit one, and
    // 3.25 is exact in binary, so plain equality holds after the round trip. The last map has z
    // before a to expose a decoder or encoder that sorts its keys.
    return Map{
        {"null", nullptr},
        {"t", true},
        {"f", false},
        {"small", -5},
        {"int32max", std::int64_t(INT32_MAX)},
        {"big", std::int64_t(1) << 40},
        {"min", std::numeric_limits<std::int64_t>::min()},
        {"pi", 3.25},
        {"empty", ""},
        {"utf8", "Beyoncé – ♫"},
        {"list", List{1, "two", List{}, Map{}, List{nullptr, List{false}}}},
        {"z-first-then-a", Map{{"z", 1}, {"a", 2}, {"m", Map{{"deep", List{"x"}}}}}},
    };
}

} // namespace

TEST(StandardCodec, RoundTripsEveryKindNestedAndKeepsMapOrder)
{
    const Value v = nestedSample();
    auto back = StandardCodec::decode(StandardCodec::encode(v));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v) << back->debugString();
    // Order is checked on the entries themselves, so this holds even if map equality were to
    // ignore it.
    const auto &inner = back->toMap().find("z-first-then-a")->toMap();
    EXPECT_EQ(inner.entries()[0].first, "z");
    EXPECT_EQ(inner.entries()[1].first, "a");
}

TEST(StandardCodec, RoundTripsLongSizes)
{
    // The sizes straddle the prefix forms. 253 is the largest that fits in the single byte, as 254
    // and 255 announce a 16-bit and a 32-bit size; 65535 is the last for 16 bits and 65536 the
    // first for 32.
    for (std::size_t n : {253u, 254u, 65535u, 65536u, 70000u}) {
        const std::string s(n, 'x');
        auto back = StandardCodec::decode(StandardCodec::encode(Value(s)));
        ASSERT_TRUE(back) << n;
        EXPECT_EQ(back->toString().size(), n);
    }
    // Lists put their item count through the same kind of prefix, and 300 no longer fits in one
    // byte.
    List many(300, Value(true));
    auto back = StandardCodec::decode(StandardCodec::encode(Value(many)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toList().size(), 300u);
}

TEST(StandardCodec, NaNAndInfinitySurvive)
{
    auto nan = StandardCodec::decode(StandardCodec::encode(Value(std::nan(""))));
    ASSERT_TRUE(nan);
    // NaN is unequal to itself, so comparing the values would fail even after a perfect round
    // trip.
    EXPECT_TRUE(std::isnan(nan->toDouble()));
    auto inf = StandardCodec::decode(StandardCodec::encode(Value(-INFINITY)));
    ASSERT_TRUE(inf);
    EXPECT_EQ(inf->toDouble(), -INFINITY);
}

TEST(StandardCodec, KnownBytes)
{
    struct Case {
        const char *name;
        Value value;
        Bytes bytes;
    };
    // Numbers are little-endian: -2 becomes fe ff ff ff, and 1 << 32 has its single 1 in the fifth
    // byte. String sizes count bytes, not characters, so "hé" has size 3. A map key carries its
    // own string tag, 7, like any other value.
    const Case cases[] = {
        {"null", Value(), {0}},
        {"true", Value(true), {1}},
        {"false", Value(false), {2}},
        {"int32", Value(-2), {3, 0xfe, 0xff, 0xff, 0xff}},
        {"int64", Value(std::int64_t(1) << 32), {4, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"float64", Value(1.0), {6, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
        {"string", Value("hé"), {7, 3, 'h', 0xc3, 0xa9}},
        {"list", Value(List{true, nullptr}), {12, 2, 1, 0}},
        {"map", Value(Map{{"a", false}}), {13, 1, 7, 1, 'a', 2}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StandardCodec::encode(c.value), c.bytes) << c.name;

    Bytes longString = StandardCodec::encode(Value(std::string(300, 'a')));
    // 300 is 0x012C, so after the marker 254 come 2c 01.
    EXPECT_EQ((Bytes{longString.begin(), longString.begin() + 4}), (Bytes{7, 254, 0x2c, 0x01}));
    Bytes hugeString = StandardCodec::encode(Value(std::string(70000, 'a')));
    // 70000 is 0x00011170, so after the marker 255 come 70 11 01 00.
    EXPECT_EQ((Bytes{hugeString.begin(), hugeString.begin() + 6}), (Bytes{7, 255, 0x70, 0x11, 0x01, 0x00}));
}

TEST(MethodCodec, PlayStartCallHasExactBytes)
{
    const MethodCall call{"playStart", Map{{"station", "Rock"}, {"url", "http://h/s"}, {"id", "7"},
                                           {"img", "r.png"}, {"preference", nullptr}}};
    // A call is two values in a row, the method name as a string and then the argument. The null
    // preference still takes its key and a 0 byte; it is not left out.
    const Bytes expected = {
        7, 9, 'p', 'l', 'a', 'y', 'S', 't', 'a', 'r', 't',
        13, 5,
        7, 7, 's', 't', 'a', 't', 'i', 'o', 'n', 7, 4, 'R', 'o', 'c', 'k',
        7, 3, 'u', 'r', 'l', 7, 10, 'h', 't', 't', 'p', ':', '/', '/', 'h', '/', 's',
        7, 2, 'i', 'd', 7, 1, '7',
        7, 3, 'i', 'm', 'g', 7, 5, 'r', '.', 'p', 'n', 'g',
        7, 10, 'p', 'r', 'e', 'f', 'e', 'r', 'e', 'n', 'c', 'e', 0,
    };
    EXPECT_EQ(MethodCodec::encodeMethodCall(call), expected);
    auto back = MethodCodec::decodeMethodCall(expected);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->method, "playStart");
    EXPECT_EQ(back->argument, call.argument);
}

TEST(MethodCodec, RepliesHaveExactBytesAndRoundTrip)
{
    EXPECT_EQ(MethodCodec::encodeSuccess(Value(true)), (Bytes{0, 1}));
    // An error reply is the envelope byte 1 followed by code, message and details. Details that
    // are not given are still written, as null, which is the final 0.
    EXPECT_EQ(MethodCodec::encodeError("E", "m"), (Bytes{1, 7, 1, 'E', 7, 1, 'm', 0}));

    auto ok = MethodCodec::decodeReply(MethodCodec::encodeSuccess(Value("Audio started successfully")));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->kind, MethodReply::Kind::Success);
    EXPECT_EQ(ok->value.toString(), "Audio started successfully");

    auto err = MethodCodec::decodeReply(MethodCodec::encodeError("Invalid Arguments", "Expected a URL string"));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->kind, MethodReply::Kind::Error);
    EXPECT_EQ(err->errorCode, "Invalid Arguments");
    EXPECT_EQ(err->errorMessage, "Expected a URL string");
    EXPECT_TRUE(err->errorDetails.isNull());

    // A reply of no bytes at all is valid and means NotImplemented, whereas a lone envelope byte
    // is rejected as cut.
    auto none = MethodCodec::decodeReply({});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->kind, MethodReply::Kind::NotImplemented);
}

TEST(StandardCodec, EveryTruncationOfAValidMessageIsRejected)
{
    const Bytes full = StandardCodec::encode(nestedSample());
    for (std::size_t n = 0; n < full.size(); ++n) {
        // A heap copy of exactly n bytes, so ASan catches any read past the end.
        auto *cut = new std::uint8_t[n ? n : 1];
        std::copy(full.begin(), full.begin() + n, cut);
        // The check is a non-fatal EXPECT, so the loop goes on and the copy is freed even when a
        // length fails.
        EXPECT_FALSE(StandardCodec::decode(cut, n)) << "truncated at " << n;
        delete[] cut;
    }

    // The cut at 12 bytes is the interesting one: tag, size and the ten letters of the name are
    // complete, yet the call is refused because its argument is missing.
    const Bytes call = MethodCodec::encodeMethodCall({"updateMeta", Map{{"artist", "A"}, {"title", "B"}}});
    for (std::size_t n = 0; n < call.size(); ++n)
        EXPECT_FALSE(MethodCodec::decodeMethodCall(Bytes(call.begin(), call.begin() + n))) << n;
}

TEST(StandardCodec, MalformedInputsAreDecodeErrors)
{
    Bytes deep;
    // Each round opens a list of one item, and the final 0 is the null inside the innermost one.
    // All counts are consistent, so only the depth of 100000 can get it rejected; a decoder
    // recursing without a limit would run out of stack.
    for (int i = 0; i < 100000; ++i) {
        deep.push_back(12);
        deep.push_back(1);
    }
    deep.push_back(0);

    struct Case {
        const char *name;
        Bytes bytes;
    };
    // Each entry breaks one rule. The huge list count claims 2147483647 items with a single byte
    // behind it, so a count must not be believed before the data is there. In the map with the
    // wrong key, the int 1 and the null value both decode, and only the key's type is at fault.
    const Case cases[] = {
        {"empty", {}},
        {"unknown type 5", {5}},
        {"unknown type 8", {8, 0}},
        {"unknown type 255", {255}},
        {"string length past the end", {7, 5, 'a', 'b'}},
        {"16-bit length past the end", {7, 254, 0xff, 0xff, 'a'}},
        {"huge 32-bit string length", {7, 255, 0xff, 0xff, 0xff, 0xff}},
        {"huge list count", {12, 255, 0xff, 0xff, 0xff, 0x7f, 0}},
        {"huge map count", {13, 255, 0xff, 0xff, 0xff, 0xff}},
        {"size prefix cut", {7, 254, 0x01}},
        {"int32 cut", {3, 1, 2}},
        {"int64 cut", {4, 1, 2, 3, 4, 5, 6, 7}},
        {"float64 cut", {6, 0, 0}},
        {"map key not a string", {13, 1, 3, 1, 0, 0, 0, 0}},
        {"map value missing", {13, 1, 7, 1, 'k'}},
        {"trailing byte", {0, 0}},
        {"deep nesting", deep},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(StandardCodec::decode(c.bytes)) << c.name;
}

TEST(MethodCodec, MalformedCallsAndRepliesAreRejected)
{
    // A call without an argument has to carry an explicit null, so {7, 1, 'x', 0} would be valid
    // while the same bytes without the 0 are not.
    const Bytes callCases[] = {
        {},
        {0, 0},                 // name is null
        {3, 1, 0, 0, 0, 0},     // name is an int
        {7, 1, 'x'},            // no argument
        {7, 1, 'x', 0, 0},      // trailing byte
    };
    for (const auto &bytes : callCases)
        EXPECT_FALSE(MethodCodec::decodeMethodCall(bytes));

    // Both success and error have a fixed number of values after the envelope: one for success,
    // three for error. Too few, too many or a wrong type fails the whole reply.
    const Bytes replyCases[] = {
        {2},                    // unknown envelope
        {0},                    // success without value
        {0, 0, 0},              // trailing byte
        {1, 7, 1, 'E'},         // error without message
        {1, 0, 0, 0},           // error code null
        {1, 7, 1, 'E', 3, 0, 0, 0, 0, 0}, // message is an int
    };
    for (const auto &bytes : replyCases)
        EXPECT_FALSE(MethodCodec::decodeReply(bytes));
}
