#pragma once

#include <optional>

#include <QString>

#include "engine/value.h"
#include "app/common/json_value.h"

namespace app {

// The rules by which the main screen turns a station record into a playStart request and a
// song into its cover lookup. Pure functions, so each rule is tested as a table.

// The stream address of a station record: its vip1 value for a VIP listener when vip1 is
// present, not null and not the empty text; else its url1 value, whatever that is (null when
// the key is missing). A listener who is not a VIP always gets url1.
Json streamAddress(const Json &record, bool isVip);

// A station record's id: its id member when that is an integer that fits in 64 bits. Every
// reader of a station's id goes through here, so a record is the same station (or none) to
// the drawer, the selection and the lookups.
std::optional<qint64> stationId(const Json &record);

// The playStart argument map, keys in the order station, url, id, img, preference. id must be
// an integer (sent as its decimal text); otherwise there is no map and error says why.
// preference is null while it has not been read.
std::optional<engine::Map> playStartArguments(const Json &record, bool isVip, const std::optional<QString> &preference,
                                              QString *error = nullptr);

// What selecting a station record does, read from the record alone, so the program and the
// station list's fuzz target run the same code. id becomes currentStationId; historyPath is
// none when meta is not text (the selection then ends before playStart); name is what the
// listener's messages quote, empty when the record has no name or it is not text.
struct StationSelection {
    qint64 id = -1;
    engine::Map playStart;
    std::optional<QString> historyPath;
    QString name;
};

// The selection of record, or none when there is nothing to select (id is not an integer; error
// says why). No member is required besides id: a missing one is null in the request.
std::optional<StationSelection> stationSelection(const Json &record, bool isVip,
                                                 const std::optional<QString> &preference, QString *error = nullptr);

// artist, "-", title, lower-cased, with every character other than a-z, 0-9 and "-" removed.
QString songKey(const QString &artist, const QString &title);

// The notification-area tooltip for a song: artist, " - ", title, nothing else.
QString songTooltip(const QString &artist, const QString &title);

} // namespace app
