// libFuzzer target: a body of the site's RSS feed as the radio panel's headlines read it.
#include <cstdint>
#include <cstdlib>

#include "app/common/http_client.h"
#include "app/panels/radio/blog_headline.h"
#include "engine/fuzz/timed_input.h"

namespace {

void readFeed(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    QString text, error;
    if (!app::decodeBody(body, "application/rss+xml; charset=UTF-8", text, &error))
        return;
    const auto headlines = app::BlogHeadline::parseFeed(text, QStringLiteral("http://127.0.0.1:18603"), &error);
    if (!headlines && error.isEmpty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return fuzz::timedInput(data, size, readFeed);
}
