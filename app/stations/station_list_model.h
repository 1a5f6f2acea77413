#pragma once

#include <vector>

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include "app/stations/station.h"

namespace app {

// The station list: the decoded station list document, one row per member in document
// order. The drawer lists it; the member names themselves are not shown.
class StationListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The station list belongs to the station catalogue")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, StationIdRole };

    using QAbstractListModel::QAbstractListModel;

    // Replaces the whole list; document must be a JSON object.
    void setDocument(const Json &document);

    int count() const { return int(m_stations.size()); }
    // The station of row; none outside the rows.
    Station station(int row) const;
    // The first row whose station has id; -1 when none has.
    int rowOf(qint64 id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    std::vector<Station> m_stations; // in member order
};

} // namespace app
