// libFuzzer target: arbitrary bytes through every decoder, and decoded values back through the
// encoder, whose output must decode back to the same bytes.
#include <cstdint>
#include <cstdlib>

#include "engine/codec.h"
#include "engine/fuzz/timed_input.h"

namespace {

void roundTrip(const std::uint8_t *data, std::size_t size)
{
    using namespace engine;
    const Bytes bytes(data, data + size);

    if (auto value = StandardCodec::decode(bytes)) {
        const Bytes again = StandardCodec::encode(*value);
        // Compared as bytes: a NaN never equals itself, and the input may use longer size
        // forms than the encoder writes, but the encoder's own output must be a fixed point.
        auto back = StandardCodec::decode(again);
        if (!back || StandardCodec::encode(*back) != again)
            std::abort();
    }
    if (auto call = MethodCodec::decodeMethodCall(bytes)) {
        auto back = MethodCodec::decodeMethodCall(MethodCodec::encodeMethodCall(*call));
        if (!back || back->method != call->method
            || StandardCodec::encode(back->argument) != StandardCodec::encode(call->argument))
            std::abort();
    }
    (void)MethodCodec::decodeReply(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return fuzz::timedInput(data, size, roundTrip);
}
