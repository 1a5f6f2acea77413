/*
 * Reads station records whose fields may be missing or of the wrong type, and builds the playStart
 * request, the selection and the song texts from them. For fields other than the id, member turns
 * a non-object and a missing key alike into JSON null, so later steps face one case. stationId is
 * the gate: without an id playStartArguments returns nothing, and stationSelection then does the
 * same.
 */
#include "app/stations/station_rules.h"

#include "engine/player_channel.h"

namespace app {

namespace {

Json member(const Json &record, const char *key)
{
    if (!record.is_object())
        return nullptr;
    const auto it = record.find(key);
    return it == record.end() ? Json(nullptr) : *it;
}

QString textOf(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get_ref<const std::string &>()) : QString();
}

} // namespace

Json streamAddress(const Json &record, bool isVip)
{
    if (isVip) {
        Json vip = member(record, "vip1");
        // Only null and the empty text fall through to url1; a vip1 of another type, such as a
        // number, is returned as it stands.
        if (!vip.is_null() && vip != Json(""))
            return vip;
    }
    return member(record, "url1");
}

std::optional<qint64> stationId(const Json &record)
{
    const auto id = record.is_object() ? record.find("id") : record.end();
    // An unsigned value above INT64_MAX would turn negative in the conversion below:
    // 9223372036854775808 would come out as -9223372036854775808. Negative integers are accepted
    // as ids.
    if (id == record.end() || !id->is_number_integer() ||
        (id->is_number_unsigned() && id->get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
        return std::nullopt;
    return id->get<std::int64_t>();
}

std::optional<engine::Map> playStartArguments(const Json &record, bool isVip, const std::optional<QString> &preference,
                                              QString *error)
{
    const auto id = stationId(record);
    if (!id) {
        if (error)
            *error = QStringLiteral("The station's id is not an integer");
        return std::nullopt;
    }
    engine::Map arguments;
    arguments.set(player_channel::key::kStation, toChannelValue(member(record, "name")));
    arguments.set(player_channel::key::kUrl, toChannelValue(streamAddress(record, isVip)));
    arguments.set(player_channel::key::kId, std::to_string(*id));
    arguments.set(player_channel::key::kImg, toChannelValue(member(record, "img")));
    arguments.set(player_channel::key::kPreference, preference ? engine::Value(preference->toStdString()) : engine::Value());
    return arguments;
}

std::optional<StationSelection> stationSelection(const Json &record, bool isVip,
                                                 const std::optional<QString> &preference, QString *error)
{
    auto arguments = playStartArguments(record, isVip, preference, error);
    if (!arguments)
        return std::nullopt;
    StationSelection selection;
    // Needs no check: the arguments exist only when stationId found an id in this same record.
    selection.id = *stationId(record);
    selection.playStart = std::move(*arguments);
    if (const Json meta = member(record, "meta"); meta.is_string())
        selection.historyPath = textOf(meta);
    selection.name = textOf(member(record, "name"));
    return selection;
}

QString songKey(const QString &artist, const QString &title)
{
    // "AC/DC" and "T.N.T." become "ac/dc-t.n.t." here and "acdc-tnt" after the loop. Letters
    // outside a-z are dropped, not replaced, so "Beyoncé" contributes "beyonc" and different songs
    // can share a key.
    const QString lowered = (artist + QLatin1Char('-') + title).toLower();
    QString key;
    key.reserve(lowered.size());
    for (const QChar c : lowered) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
            c == QLatin1Char('-'))
            key.append(c);
    }
    return key;
}

QString songTooltip(const QString &artist, const QString &title)
{
    return artist + QStringLiteral(" - ") + title;
}

} // namespace app
