/*
 * Holds the player state shown to the desktop and reports a change only when a setter gets a value
 * different from the stored one. Each setter stores first and then calls published() with the one
 * property name, so an implementation that reads the getters there sees the new value.
 */
#include "media_controls.h"

namespace plugins {

void MediaControls::setPlaybackStatus(PlaybackStatus status)
{
    if (m_status == status)
        return;
    m_status = status;
    published({QStringLiteral("PlaybackStatus")});
}

void MediaControls::setTrack(const Track &track)
{
    if (m_track == track)
        return;
    m_track = track;
    published({QStringLiteral("Metadata")});
}

void MediaControls::setVolume(double volume)
{
    if (m_volume == volume)
        return;
    m_volume = volume;
    published({QStringLiteral("Volume")});
}

void MediaControls::setCanGoNext(bool can)
{
    if (m_canGoNext == can)
        return;
    m_canGoNext = can;
    published({QStringLiteral("CanGoNext")});
}

void MediaControls::setCanGoPrevious(bool can)
{
    if (m_canGoPrevious == can)
        return;
    m_canGoPrevious = can;
    published({QStringLiteral("CanGoPrevious")});
}

QString MediaControls::statusName(PlaybackStatus status)
{
    switch (status) {
    case PlaybackStatus::Playing: return QStringLiteral("Playing");
    case PlaybackStatus::Paused: return QStringLiteral("Paused");
    // Stopped shares the return after the switch, so a value outside the enum reads as Stopped
    // too.
    case PlaybackStatus::Stopped: break;
    }
    return QStringLiteral("Stopped");
}

} // namespace plugins
