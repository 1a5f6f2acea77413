// The shared ISO 8601 reader: what parses, to which instant and kind of time, and what does not.

#include <gtest/gtest.h>

#include "app/common/iso8601.h"

namespace {

// One accepted text with the fields it must yield, as written in the text and not converted to
// another zone.
struct Parsed
{
    const char *text;
    QDate date;
    QTime time;
    Qt::TimeSpec spec;
    // Compared only for Qt::OffsetFromUTC; the zeros in other rows are filler.
    int offsetSeconds;
};

} // namespace

TEST(Iso8601, ReadsEveryAcceptedForm)
{
    // Fractions become milliseconds: .5 is 500, and ,123456 is cut to 123. Offsets are signed
    // seconds: -0530 is -(5 * 3600 + 30 * 60) = -19800.
    const Parsed cases[] = {
        {"2024-05-01", {2024, 5, 1}, {0, 0}, Qt::LocalTime, 0},
        {"2024-05-01T15:07", {2024, 5, 1}, {15, 7}, Qt::LocalTime, 0},
        {"2024-05-01 15:07", {2024, 5, 1}, {15, 7}, Qt::LocalTime, 0},
        {"2024-05-01T15:07:09", {2024, 5, 1}, {15, 7, 9}, Qt::LocalTime, 0},
        {"2024-05-01T15:07:09.5", {2024, 5, 1}, {15, 7, 9, 500}, Qt::LocalTime, 0},
        {"2024-05-01T15:07:09,123456", {2024, 5, 1}, {15, 7, 9, 123}, Qt::LocalTime, 0},
        {"2024-05-01T15:07:09Z", {2024, 5, 1}, {15, 7, 9}, Qt::UTC, 0},
        {"2024-05-01T15:07Z", {2024, 5, 1}, {15, 7}, Qt::UTC, 0},
        {"2024-05-01T15:07:09+02:00", {2024, 5, 1}, {15, 7, 9}, Qt::OffsetFromUTC, 7200},
        {"2024-05-01T15:07:09-0530", {2024, 5, 1}, {15, 7, 9}, Qt::OffsetFromUTC, -19800},
        {"2024-05-01T15:07:09+01", {2024, 5, 1}, {15, 7, 9}, Qt::OffsetFromUTC, 3600},
        {"2024-02-29 00:00:00.000Z", {2024, 2, 29}, {0, 0}, Qt::UTC, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = app::parseIso8601(QString::fromUtf8(c.text));
        // This must be an ASSERT, since the lines below dereference the result.
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->date(), c.date);
        EXPECT_EQ(parsed->time(), c.time);
        EXPECT_EQ(parsed->timeSpec(), c.spec);
        if (c.spec == Qt::OffsetFromUTC) {
            EXPECT_EQ(parsed->offsetFromUtc(), c.offsetSeconds);
        }
    }
}

TEST(Iso8601, OffsetsNameTheSameInstant)
{
    const auto utc = app::parseIso8601(u"2024-05-01T13:07:00Z");
    const auto plusTwo = app::parseIso8601(u"2024-05-01T15:07:00+02:00");
    ASSERT_TRUE(utc && plusTwo);
    // The clock fields differ, so the instants are compared: 15:07 at +02:00 is 13:07 UTC.
    EXPECT_EQ(utc->toMSecsSinceEpoch(), plusTwo->toMSecsSinceEpoch());
}

TEST(Iso8601, RejectsEverythingElse)
{
    // Some texts have the right shape but impossible values: 2023-02-29 fails because 2023 is no
    // leap year, while 2024-02-29 is accepted above. Others break the form by one character, such
    // as a lower-case t, a second space or a blank at either end.
    for (const char *text : {"", "2024", "2024-05", "24-05-01", "2024/05/01", "2024-5-1", "2024-13-01",
                             "2023-02-29", "2024-05-01T", "2024-05-01T15", "2024-05-01T15:7",
                             "2024-05-01T24:00", "2024-05-01T15:60", "2024-05-01T15:07:61",
                             "2024-05-01T15:07:09.", "2024-05-01T15:07:09Zx", "2024-05-01T15:07+25:00",
                             "2024-05-01T15:07+02:7", "2024-05-01t15:07", "2024-05-01  15:07",
                             " 2024-05-01", "2024-05-01 ", "2024-05-01x", "now", "2024-05-01T15:07:09 Z"}) {
        SCOPED_TRACE(text);
        // EXPECT lets the loop go on after a failure, and the trace names the text concerned.
        EXPECT_FALSE(app::parseIso8601(QString::fromUtf8(text)));
    }
}
