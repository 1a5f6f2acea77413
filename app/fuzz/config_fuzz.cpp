// libFuzzer target: a body of the configuration document (/orvane.json) read the way the main
// screen and the radio panel read it: decoded with its charset, parsed, then checked key by key.
#include <cstdint>
#include <cstdlib>

#include "app/common/http_client.h"
#include "app/common/json_value.h"
#include "app/stations/orvane_config.h"
#include "engine/fuzz/timed_input.h"

namespace {

void readConfig(const std::uint8_t *data, std::size_t size)
{
    using namespace app;
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    QString text, error;
    Json document;
    if (!decodeBody(body, "application/json; charset=utf-8", text, &error) || !parseJson(text, document, &error)) {
        if (error.isEmpty())
            std::abort(); // a failure must say why
        return;
    }
    const auto config = OrvaneConfig::fromJson(document, &error);
    if (!config && error.isEmpty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return fuzz::timedInput(data, size, readConfig);
}
