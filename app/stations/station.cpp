/*
 * Wraps one JSON record in a shared, immutable pointer and reads single fields from it. The field
 * readers go through record(), which gives a null JSON value when there is no pointer, so they
 * need no null check of their own. The id and the play arguments follow the rules in
 * station_rules, while name and historyPath check the type themselves.
 */
#include "app/stations/station.h"

#include "app/common/json_value.h"
#include "app/stations/station_rules.h"

namespace app {

Station::Station() = default;

Station::Station(Json record)
    : m_record(std::make_shared<const Json>(std::move(record)))
{
}

bool Station::isNull() const
{
    return !m_record || m_record->is_null();
}

const Json &Station::record() const
{
    // Static because a reference to it is returned, which has to outlive the call.
    static const Json none;
    return m_record ? *m_record : none;
}

std::optional<qint64> Station::id() const
{
    return stationId(record());
}

QString Station::name() const
{
    const Json &station = record();
    const auto it = station.is_object() ? station.find("name") : station.end();
    return it != station.end() && it->is_string() ? QString::fromStdString(it->get_ref<const std::string &>())
                                                   : QString();
}

std::optional<QString> Station::historyPath() const
{
    const Json &station = record();
    const auto it = station.is_object() ? station.find("meta") : station.end();
    if (it == station.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get_ref<const std::string &>());
}

std::optional<engine::Map> Station::playArguments(bool isVip, const std::optional<QString> &preference,
                                                  QString *error) const
{
    return playStartArguments(record(), isVip, preference, error);
}

} // namespace app
