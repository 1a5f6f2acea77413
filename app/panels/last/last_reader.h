#pragma once

// The play history: which plays it lists, how its members are decoded and how a play time is
// written.

#include <optional>

#include <QList>
#include <QString>
#include <QStringView>

#include "app/common/http_client.h"

namespace app {

// One row of the last-played list; every field is decoded text.
struct LastSong {
    QString time;   // the play time as "h:mm AM"
    QString artist;
    QString title;
    QString image;  // the picture's path below /meta/ on the player host

    bool operator==(const LastSong &) const = default;
};

// The play time as the listener reads it: hour 1 to 12 without a leading zero, two-digit
// minutes, "AM" or "PM" (en_US). A time without zone designator is shown as written; one with
// "Z" or an offset is shown in UTC, never in the listener's own zone. nullopt when text is not
// an ISO 8601 date-time.
std::optional<QString> formatDateTime(QStringView text);

// Reads a whole play-history document (JSON text): an object whose values each hold the
// Base64 of UTF-8 texts time, artist, title, song and image. The first play of each title
// survives, then the order is reversed (the newest play first). Any bad value fails the whole
// document with error.
bool readHistoryDocument(const QString &json, QList<LastSong> &songs, QString &error);

// The outcome of the history request: the songs, or the text of the error (without the
// "Error: " that the panel puts before it).
struct LastFetch {
    QList<LastSong> songs;
    QString error; // empty: success
};
LastFetch readHistoryResponse(const HttpResponse &response);

} // namespace app
