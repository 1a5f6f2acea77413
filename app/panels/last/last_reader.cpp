#include "app/panels/last/last_reader.h"

#include <algorithm>

#include <QLocale>
#include <QSet>
#include <QStringDecoder>

#include "app/common/json_value.h"
#include "app/common/iso8601.h"

namespace app {

namespace {

// Raised by a bad member; caught once, at the document, since any one fails the whole list.
struct BadHistory {
    QString text;
};

QString quoted(const std::string &key)
{
    return QLatin1Char('"') + QString::fromStdString(key) + QLatin1Char('"');
}

// Base64 of RFC 4648 with its padding and nothing else (no line breaks, no URL alphabet), then
// UTF-8 without a single invalid sequence.
QString decodeMember(const Json &play, const char *name, const std::string &key)
{
    const auto member = play.find(name);
    if (member == play.end())
        throw BadHistory {QStringLiteral("FormatException: the play %1 has no member \"%2\"").arg(quoted(key), QLatin1String(name))};
    if (!member->is_string())
        throw BadHistory {QStringLiteral("FormatException: member \"%2\" of the play %1 is not text").arg(quoted(key), QLatin1String(name))};
    const std::string &encoded = member->get_ref<const std::string &>();
    const QByteArray base64 = QByteArray::fromStdString(encoded);
    const auto bytes = QByteArray::fromBase64Encoding(base64, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (bytes.decodingStatus != QByteArray::Base64DecodingStatus::Ok || base64.size() % 4 != 0)
        throw BadHistory {QStringLiteral("FormatException: member \"%2\" of the play %1 is not valid Base64").arg(quoted(key), QLatin1String(name))};
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes.decoded);
    if (utf8.hasError())
        throw BadHistory {QStringLiteral("FormatException: member \"%2\" of the play %1 is not valid UTF-8").arg(quoted(key), QLatin1String(name))};
    return text;
}

} // namespace

std::optional<QString> formatDateTime(QStringView text)
{
    const auto parsed = parseIso8601(text);
    if (!parsed)
        return std::nullopt;
    // The time of day alone: a local time is shown as written, also one that falls into a
    // daylight-saving gap of the listener's zone.
    const QTime time = parsed->timeSpec() == Qt::LocalTime ? parsed->time() : parsed->toUTC().time();
    // Qt's "a" is lower case ("pm"); "AP" is the locale's upper-case AM/PM.
    return QLocale(QStringLiteral("en_US")).toString(time, QStringLiteral("h:mm AP"));
}

bool readHistoryDocument(const QString &json, QList<LastSong> &songs, QString &error)
{
    Json document;
    QString parseError;
    if (!parseJson(json, document, &parseError)) {
        error = QStringLiteral("FormatException: %1").arg(parseError);
        return false;
    }
    if (!document.is_object()) {
        error = QStringLiteral("FormatException: the play history is not a JSON object");
        return false;
    }
    QList<LastSong> kept;
    QSet<QString> titles;
    try {
        for (const auto &[key, play] : document.items()) {
            if (!play.is_object())
                throw BadHistory {QStringLiteral("FormatException: the play %1 is not an object").arg(quoted(key))};
            const QString time = decodeMember(play, "time", key);
            LastSong song;
            song.artist = decodeMember(play, "artist", key);
            song.title = decodeMember(play, "title", key);
            decodeMember(play, "song", key); // not shown, but it has to be valid all the same
            song.image = decodeMember(play, "image", key);
            const auto shown = formatDateTime(time);
            if (!shown)
                throw BadHistory {QStringLiteral("FormatException: the play %1 has a time that is not ISO 8601: %2").arg(quoted(key), time)};
            song.time = *shown;
            if (titles.contains(song.title))
                continue;
            titles.insert(song.title);
            kept.append(std::move(song));
        }
    } catch (const BadHistory &bad) {
        error = bad.text;
        return false;
    }
    std::reverse(kept.begin(), kept.end());
    songs = std::move(kept);
    return true;
}

LastFetch readHistoryResponse(const HttpResponse &response)
{
    LastFetch fetch;
    if (response.status == 0) {
        fetch.error = response.error.isEmpty() ? QStringLiteral("No answer from the player host") : response.error;
        return fetch;
    }
    if (response.status != 200) {
        fetch.error = QStringLiteral("Exception: Failed to load last played data");
        return fetch;
    }
    QString text;
    if (!decodeBody(response.body, response.contentType, text, &fetch.error))
        return fetch;
    readHistoryDocument(text, fetch.songs, fetch.error);
    return fetch;
}

} // namespace app
