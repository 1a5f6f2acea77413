/*
 * Parses a text in one forward pass over a cursor, without backtracking. Date, time, fraction and
 * zone are read in that order, and each step either moves the cursor on or ends the parse with
 * nullopt. Where the text may stop, the cursor is asked whether it is at the end, and that decides
 * whether the result is local time or a zone must follow.
 */
#include "app/common/iso8601.h"

namespace app {

namespace {

// A cursor over the text that reads fixed-width decimal fields; every read checks the
// bounds, so a short text simply fails to parse.
class Reader
{
public:
    explicit Reader(QStringView text) : m_text(text) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    // Gives the null character at the end, which equals no separator and lies below '0', so take()
    // and digits() fail there without a bounds check of their own.
    QChar peek() const { return atEnd() ? QChar() : m_text[m_pos]; }

    bool take(QChar c)
    {
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }

    // Digits read before a failure stay consumed, so callers give up on nullopt rather than try
    // another form.
    std::optional<int> digits(int count)
    {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            const QChar c = peek();
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c.unicode() - u'0');
            ++m_pos;
        }
        return value;
    }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};

// The offset after "+" or "-": HH, HH:MM or HHMM, at most 23:59.
std::optional<int> readOffsetSeconds(Reader &in)
{
    // Kept before take() moves past it, since the sign is applied last.
    const QChar sign = in.peek();
    if (!in.take(u'+') && !in.take(u'-'))
        return std::nullopt;
    const auto hours = in.digits(2);
    if (!hours || *hours > 23)
        return std::nullopt;
    int minutes = 0;
    if (!in.atEnd()) {
        // The colon is optional, but whatever follows the hours must hold two minute digits:
        // "+0530" gives 5 * 3600 + 30 * 60 = 19800, while "+05:" fails.
        in.take(u':');
        const auto m = in.digits(2);
        if (!m || *m > 59)
            return std::nullopt;
        minutes = *m;
    }
    const int seconds = *hours * 3600 + minutes * 60;
    return sign == u'-' ? -seconds : seconds;
}

} // namespace

std::optional<QDateTime> parseIso8601(QStringView text)
{
    Reader in(text);
    const auto year = in.digits(4);
    if (!year || !in.take(u'-'))
        return std::nullopt;
    const auto month = in.digits(2);
    if (!month || !in.take(u'-'))
        return std::nullopt;
    const auto day = in.digits(2);
    if (!day)
        return std::nullopt;
    const QDate date(*year, *month, *day);
    if (!date.isValid())
        return std::nullopt;

    if (in.atEnd())
        return QDateTime(date, QTime(0, 0), Qt::LocalTime);

    if (!in.take(u'T') && !in.take(u' '))
        return std::nullopt;
    const auto hour = in.digits(2);
    if (!hour || !in.take(u':'))
        return std::nullopt;
    const auto minute = in.digits(2);
    if (!minute)
        return std::nullopt;
    int second = 0;
    int millisecond = 0;
    if (in.take(u':')) {
        const auto s = in.digits(2);
        if (!s)
            return std::nullopt;
        second = *s;
        if (in.take(u'.') || in.take(u',')) {
            int count = 0;
            // Weight of the next digit in milliseconds: ".5" gives 500, ".1234" gives 100 + 20 + 3
            // + 0 = 123. From the fourth digit on it is 0, so the value is cut, not rounded.
            int scale = 100;
            while (in.peek() >= u'0' && in.peek() <= u'9') {
                millisecond += (in.peek().unicode() - u'0') * scale;
                scale /= 10;
                in.digits(1);
                ++count;
            }
            if (count == 0)
                return std::nullopt;
        }
    }
    const QTime time(*hour, *minute, second, millisecond);
    if (!time.isValid())
        return std::nullopt;

    if (in.atEnd())
        return QDateTime(date, time, Qt::LocalTime);
    if (in.take(u'Z'))
        return in.atEnd() ? std::optional(QDateTime(date, time, Qt::UTC)) : std::nullopt;
    const auto offset = readOffsetSeconds(in);
    if (!offset || !in.atEnd())
        return std::nullopt;
    return QDateTime(date, time, Qt::OffsetFromUTC, *offset);
}

} // namespace app
