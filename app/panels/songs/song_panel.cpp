/*
 * Runs a panel's fetch once and turns its outcome into status, message and rows, announced
 * together by one statusChanged.
 */
#include "app/panels/songs/song_panel.h"

namespace app {

SongPanel::SongPanel(QString pictureBase, QObject *parent)
    : QObject(parent), m_songs(std::move(pictureBase))
{
}

void SongPanel::start()
{
    if (m_started)
        return;
    m_started = true;
    fetch();
}

void SongPanel::finish(const QString &error, QList<ListedSong> rows)
{
    if (!error.isEmpty()) {
        m_status = Failed;
        m_message = QStringLiteral("Error: ") + error;
    } else {
        // The message is chosen before the move below, which may leave rows empty.
        m_message = rows.isEmpty() ? QStringLiteral("No data available") : QString();
        m_songs.setSongs(std::move(rows));
        m_status = Completed;
    }
    emit statusChanged();
}

} // namespace app
