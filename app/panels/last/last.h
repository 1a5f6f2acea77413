#pragma once

#include <QHash>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "app/common/http_client.h"
#include "app/panels/last/last_reader.h"
#include "app/panels/songs/song_panel.h"

namespace app {

// The last-played panel's object (`last`): created with the panel and handed the
// history path of the current station, it fetches that history once when the panel is
// complete and keeps the outcome for the panel's life. Selecting another station meanwhile
// changes nothing here; the next panel fetches the new station's history.
//
// Thread rules: UI thread only.
class last : public SongPanel {
    Q_OBJECT
    QML_NAMED_ELEMENT(Last)

    // Read once, when the panel starts; later writes are ignored.
    Q_PROPERTY(QString historyPath READ historyPath WRITE setHistoryPath NOTIFY historyPathChanged)

public:
    explicit last(QObject *parent = nullptr);

    QString historyPath() const { return m_historyPath; }
    void setHistoryPath(const QString &path);

    void fetchLastPlayedData(const QString &path);

    // The marks of loadedImages: list positions whose picture has once reported no load in
    // progress. They belong to positions, not songs, and live as long as this object. Setting
    // one changes nothing on screen by itself: a row reads its mark when it is built.
    Q_INVOKABLE bool isImageLoaded(int position) const { return m_loadedImages.value(position, false); }
    Q_INVOKABLE void markImageLoaded(int position) { m_loadedImages.insert(position, true); }

signals:
    void historyPathChanged();

protected:
    // One fetch of historyPath as it is when the panel starts.
    void fetch() override { fetchLastPlayedData(m_historyPath); }

private:
    void finish(const LastFetch &outcome);

    QString m_playerHost;
    HttpClient m_http;
    QString m_historyPath;
    QHash<int, bool> m_loadedImages;
};

} // namespace app
