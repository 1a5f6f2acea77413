/*
 * Holds the station records as rows and serves them to the view by role. setDocument rebuilds the
 * rows inside a model reset, and lookups read each record through Station, so a malformed record
 * keeps its row and merely yields empty values.
 */
#include "app/stations/station_list_model.h"

#include "app/common/json_value.h"

namespace app {

void StationListModel::setDocument(const Json &document)
{
    const int before = count();
    beginResetModel();
    m_stations.clear();
    for (const auto &item : document.items())
        m_stations.emplace_back(item.value());
    endResetModel();
    // The reset already announces the new rows; this signal serves the count property and stays
    // silent when 12 rows replace 12.
    if (count() != before)
        emit countChanged();
}

Station StationListModel::station(int row) const
{
    return row >= 0 && row < count() ? m_stations[std::size_t(row)] : Station();
}

int StationListModel::rowOf(qint64 id) const
{
    for (int row = 0; row < count(); ++row) {
        // A station without an id is passed over, because an empty optional equals no value.
        if (m_stations[std::size_t(row)].id() == id)
            return row;
    }
    return -1;
}

int StationListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QVariant StationListModel::data(const QModelIndex &index, int role) const
{
    const Station station = this->station(index.row());
    if (!station.record().is_object())
        return {};
    switch (role) {
    case NameRole:
    case Qt::DisplayRole:
        // A label must be text; a record whose name is something else gets an empty label
        // rather than a broken drawer.
        return station.name();
    case StationIdRole: {
        const auto id = station.id();
        return id ? QVariant(*id) : QVariant();
    }
    default: return {};
    }
}

QHash<int, QByteArray> StationListModel::roleNames() const
{
    return {{NameRole, "name"}, {StationIdRole, "stationId"}};
}

} // namespace app
