// libFuzzer target: a body of the charts document as the charts panel reads it (XML whose
// artist and title attributes are read again as HTML).
#include <cstdint>
#include <cstdlib>

#include "app/panels/chart/chart_reader.h"
#include "engine/fuzz/timed_input.h"

namespace {

void readChart(const std::uint8_t *data, std::size_t size)
{
    app::HttpResponse response;
    response.status = 200;
    response.body = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    response.contentType = "text/xml; charset=utf-8";
    const app::ChartFetch fetch = app::readChartResponse(response);
    if (fetch.songs.size() > app::kChartLength || (!fetch.error.isEmpty() && !fetch.songs.isEmpty()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return fuzz::timedInput(data, size, readChart);
}
