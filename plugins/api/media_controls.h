#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "plugin_lookup.h"
#include "plugin_status.h"

namespace plugins {

// The desktop's media controls (media keys, the panel's player widget, playerctl): on Linux
// the MPRIS2 interfaces on the session bus.
//
// The app keeps the state here up to date through the setters; every change that alters a
// value is published at once (PropertiesChanged). What the desktop asks for arrives as the
// request signals; the app carries them out through its own operations, and the state follows
// from the engine's answers, never from the request itself. Main thread only.
class MediaControls : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kRegistrationName = "media_controls";
    static MediaControls *get() { return lookup<MediaControls>(); }

    enum class PlaybackStatus { Stopped, Paused, Playing };
    Q_ENUM(PlaybackStatus)

    struct Track {
        QString title;
        QString artist;
        QString album;    // the station's name
        QString artUrl;   // the cover the player bar shows
        quint64 number = 0; // changes with every song, so the desktop sees a new track

        bool operator==(const Track &) const = default;
    };

    using QObject::QObject;

    // Puts the player on the bus under its name. Failure (no session bus, the name is taken
    // by another program) is reported once; the app runs on without media controls.
    virtual Status publish(const QString &identity, const QString &desktopEntry) = 0;
    virtual bool isPublished() const = 0;

    PlaybackStatus playbackStatus() const { return m_status; }
    const Track &track() const { return m_track; }
    double volume() const { return m_volume; }
    bool canGoNext() const { return m_canGoNext; }
    bool canGoPrevious() const { return m_canGoPrevious; }

    void setPlaybackStatus(PlaybackStatus status);
    void setTrack(const Track &track);
    void setVolume(double volume);
    void setCanGoNext(bool can);
    void setCanGoPrevious(bool can);

    static QString statusName(PlaybackStatus status);

signals:
    void raiseRequested();
    void quitRequested();
    void playPauseRequested();
    void playRequested();
    void pauseRequested();
    void stopRequested();
    void nextRequested();
    void previousRequested();
    // The desktop set the volume (0.0 to 1.0).
    void volumeRequested(double volume);

protected:
    // The named properties of the player interface changed; an implementation tells the
    // desktop. Called after the new values are in place.
    virtual void published(const QStringList &changed) = 0;

private:
    PlaybackStatus m_status = PlaybackStatus::Stopped;
    Track m_track;
    double m_volume = 1.0;
    bool m_canGoNext = false;
    bool m_canGoPrevious = false;
};

} // namespace plugins
