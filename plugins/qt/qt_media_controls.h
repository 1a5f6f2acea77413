/*
 * Declares the object that is registered on the bus and the two adaptors that give it its D-Bus
 * interfaces. An adaptor keeps no player state: it answers a property read with a constant or by
 * asking QtMediaControls through m_controls. Requests from the bus go the opposite way, as signals
 * of QtMediaControls. The adaptors rely on being its children, both for their lifetime and for
 * being exported.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

#include "plugins/api/media_controls.h"

namespace plugins {

// The media controls as an MPRIS2 player on the session bus: the object
// /org/mpris/MediaPlayer2 with the interfaces org.mpris.MediaPlayer2 and
// org.mpris.MediaPlayer2.Player, under org.mpris.MediaPlayer2.kestrune (a second instance
// takes org.mpris.MediaPlayer2.kestrune.instance<pid>, a name MPRIS clients also look for).
class QtMediaControls : public MediaControls {
    Q_OBJECT
public:
    explicit QtMediaControls(QObject *parent = nullptr);
    ~QtMediaControls() override;

    // Can be called again to change the two texts. It fails without a session bus, when the object
    // path cannot be registered, or when both bus names are refused.
    Status publish(const QString &identity, const QString &desktopEntry) override;
    bool isPublished() const override { return !m_serviceName.isEmpty(); }

    QString identity() const { return m_identity; }
    QString desktopEntry() const { return m_desktopEntry; }
    // Built anew from the current track on each call, so a property read and a change signal give
    // the same map for the same track.
    QVariantMap metadata() const;

    // The MPRIS Metadata of a track: xesam:title, xesam:artist (a list), xesam:album,
    // mpris:artUrl (only when there is one) and mpris:trackid.
    static QVariantMap metadataOf(const Track &track);

protected:
    // Takes MPRIS property names such as "Volume" and looks up their current values itself; before
    // a successful publish() it does nothing.
    void published(const QStringList &changed) override;

private:
    QString m_identity;
    QString m_desktopEntry;
    // The name that was really obtained, plain or with the process id, because the destructor has
    // to give back that same one. Empty means not published.
    QString m_serviceName;
};

// org.mpris.MediaPlayer2
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool CanSetFullscreen READ canSetFullscreen)
    Q_PROPERTY(bool Fullscreen READ fullscreen)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    explicit MprisRootAdaptor(QtMediaControls *controls);

    // Quitting and raising are offered because Quit() and Raise() pass the request on as signals.
    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool canSetFullscreen() const { return false; }
    bool fullscreen() const { return false; }
    bool hasTrackList() const { return false; }
    QString identity() const { return m_controls->identity(); }
    QString desktopEntry() const { return m_controls->desktopEntry(); }
    // No schemes and no types, in keeping with OpenUri(), which ignores its argument.
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public slots:
    void Raise();
    void Quit();

private:
    // Not owned: this is the adaptor's parent, which deletes the adaptor.
    QtMediaControls *m_controls;
};

// org.mpris.MediaPlayer2.Player. A live stream: no seeking, no position, rate 1.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canControl)
    Q_PROPERTY(bool CanPause READ canControl)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    explicit MprisPlayerAdaptor(QtMediaControls *controls);

    QString playbackStatus() const { return MediaControls::statusName(m_controls->playbackStatus()); }
    double rate() const { return 1.0; }
    // Rate is writable in MPRIS, so a write is accepted but has no effect; the rate stays at 1.0,
    // which is also the minimum and the maximum.
    void setRate(double) {}
    QVariantMap metadata() const { return m_controls->metadata(); }
    double volume() const { return m_controls->volume(); }
    // Only asks for the change: volume() goes on returning the value of the controls until they
    // take the new one.
    void setVolume(double volume);
    qlonglong position() const { return 0; }
    bool canGoNext() const { return m_controls->canGoNext(); }
    bool canGoPrevious() const { return m_controls->canGoPrevious(); }
    bool canSeek() const { return false; }
    // Also answers CanPlay and CanPause, which therefore stay true whatever the playback status
    // is.
    bool canControl() const { return true; }

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    // The interface requires these methods; the seeking ones do nothing, in line with CanSeek
    // being false.
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath &, qlonglong) {}
    void OpenUri(const QString &) {}

signals:
    void Seeked(qlonglong position);

private:
    QtMediaControls *m_controls;
};

} // namespace plugins
