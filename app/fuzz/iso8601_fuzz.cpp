// libFuzzer target: the ISO 8601 reader shared by the billboard's display windows and the
// play history, and the history's way of showing a play time.
#include <cstdint>
#include <cstdlib>

#include "app/common/iso8601.h"
#include "app/panels/last/last_reader.h"
#include "engine/fuzz/timed_input.h"

namespace {

void readDateTime(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto parsed = app::parseIso8601(text);
    if (parsed && !parsed->isValid())
        std::abort();
    const auto shown = app::formatDateTime(text);
    if (shown.has_value() != parsed.has_value() || (shown && shown->isEmpty()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return fuzz::timedInput(data, size, readDateTime);
}
