#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include "app/common/json_value.h"

namespace app {

// The station catalogue: the decoded station list document, one row per member in document
// order. The drawer lists it; the member names themselves are not shown. Records are kept
// whole (unread keys included) because stationSelect and the radio panel take the record.
class StationListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The station catalogue belongs to MainScreen")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, StationIdRole };

    using QAbstractListModel::QAbstractListModel;

    // Replaces the whole catalogue; document must be a JSON object.
    void setDocument(Json document);
    const Json &document() const { return m_document; }

    int count() const { return int(m_records.size()); }
    // The record of row; a null value outside the rows.
    const Json &record(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    Json m_document = Json::object();
    std::vector<const Json *> m_records; // into m_document, in member order
};

} // namespace app
