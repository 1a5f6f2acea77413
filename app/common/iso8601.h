#pragma once

// The one reader of ISO 8601 date-times that the panels share (the billboard's display
// windows and the play history's times).

#include <optional>

#include <QDateTime>
#include <QStringView>

namespace app {

// Reads a calendar date (YYYY-MM-DD), optionally followed by a time ("T" or one blank, then
// HH:MM with optional :SS and an optional fraction of a second after "." or ","), optionally
// followed by the zone designator "Z" or a numeric offset (+HH:MM, +HHMM or +HH). Anything
// else, including trailing text and out-of-range fields, gives nullopt.
//
// A text without zone designator is local time (Qt::LocalTime); a date alone is local
// midnight. A text with "Z" gives Qt::UTC and one with an offset Qt::OffsetFromUTC, so the
// caller can tell the kinds apart through timeSpec(). Fractions are kept to the millisecond,
// QDateTime's resolution; further digits are read and dropped.
std::optional<QDateTime> parseIso8601(QStringView text);

} // namespace app
