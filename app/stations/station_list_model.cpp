#include "app/stations/station_list_model.h"

namespace app {

void StationListModel::setDocument(Json document)
{
    const int before = count();
    beginResetModel();
    m_document = std::move(document);
    m_records.clear();
    for (const auto &item : m_document.items())
        m_records.push_back(&item.value());
    endResetModel();
    if (count() != before)
        emit countChanged();
}

const Json &StationListModel::record(int row) const
{
    static const Json none;
    return row >= 0 && row < count() ? *m_records[std::size_t(row)] : none;
}

int StationListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant StationListModel::data(const QModelIndex &index, int role) const
{
    const Json &station = record(index.row());
    if (!station.is_object())
        return {};
    switch (role) {
    case NameRole:
    case Qt::DisplayRole: {
        // A label must be text; a record whose name is something else gets an empty label
        // rather than a broken drawer.
        const auto it = station.find("name");
        return it != station.end() && it->is_string() ? QString::fromStdString(it->get_ref<const std::string &>())
                                                       : QString();
    }
    case StationIdRole: {
        const auto it = station.find("id");
        return it != station.end() && it->is_number_integer() ? QVariant(qint64(it->get<std::int64_t>())) : QVariant();
    }
    default: return {};
    }
}

QHash<int, QByteArray> StationListModel::roleNames() const
{
    return {{NameRole, "name"}, {StationIdRole, "stationId"}};
}

} // namespace app
