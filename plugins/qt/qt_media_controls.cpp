/*
 * Exports a media player on the session bus and carries traffic both ways. publish() registers the
 * object and then a bus name, and published() sends the current values of the named properties to
 * the clients. In the other direction the adaptors turn method calls and volume writes from the
 * bus into request signals on QtMediaControls, without changing its state themselves. A non-empty
 * m_serviceName marks the whole as published; it is set only when both registrations have
 * succeeded.
 */
#include "qt_media_controls.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>

#include "engine/plugin_registrar.h"
#include "registration_desktop.h"

namespace plugins {

namespace {

const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kBusName = QStringLiteral("org.mpris.MediaPlayer2.kestrune");

} // namespace

QtMediaControls::QtMediaControls(QObject *parent)
    : MediaControls(parent)
{
    // Both adaptors are children of this object, which deletes them. ExportAdaptors finds them as
    // children, so they have to exist before publish() registers the object.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
}

QtMediaControls::~QtMediaControls()
{
    // A failed publish() has already taken its object registration back, so there is nothing to
    // release.
    if (!isPublished())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(kObjectPath);
    bus.unregisterService(m_serviceName);
}

Status QtMediaControls::publish(const QString &identity, const QString &desktopEntry)
{
    // Stored before the check below, so a repeated call updates both texts and leaves the bus
    // registration alone.
    m_identity = identity;
    m_desktopEntry = desktopEntry;
    if (isPublished())
        return Status::ok();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Status::failure(QStringLiteral("no session bus: %1").arg(bus.lastError().message()));
    // The object comes before the name, so a client that sees the name appear finds the object in
    // place.
    if (!bus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors))
        return Status::failure(QStringLiteral("cannot register %1 on the session bus").arg(kObjectPath));
    // The plain name is tried first; if it is taken, process 4242 asks for
    // org.mpris.MediaPlayer2.kestrune.instance4242.
    for (const QString &name : {kBusName, kBusName + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid())}) {
        if (bus.registerService(name)) {
            m_serviceName = name;
            return Status::ok();
        }
    }
    // With neither name obtained the object is withdrawn, so a later publish() can start from the
    // beginning.
    bus.unregisterObject(kObjectPath);
    return Status::failure(QStringLiteral("the bus name %1 is not available: %2").arg(kBusName, bus.lastError().message()));
}

QVariantMap QtMediaControls::metadataOf(const Track &track)
{
    QVariantMap map;
    // MPRIS wants the track id as a D-Bus object path, not a string: track number 7 becomes
    // /org/kestrune/track/7.
    map.insert(QStringLiteral("mpris:trackid"),
               QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/kestrune/track/%1").arg(track.number))));
    map.insert(QStringLiteral("xesam:title"), track.title);
    map.insert(QStringLiteral("xesam:artist"), QStringList{track.artist});
    map.insert(QStringLiteral("xesam:album"), track.album);
    if (!track.artUrl.isEmpty())
        map.insert(QStringLiteral("mpris:artUrl"), track.artUrl);
    return map;
}

QVariantMap QtMediaControls::metadata() const
{
    return metadataOf(track());
}

void QtMediaControls::published(const QStringList &changed)
{
    if (!isPublished())
        return;
    QVariantMap values;
    // A name that is none of these five adds no value to the signal.
    for (const QString &name : changed) {
        if (name == QLatin1String("PlaybackStatus"))
            values.insert(name, statusName(playbackStatus()));
        else if (name == QLatin1String("Metadata"))
            values.insert(name, metadata());
        else if (name == QLatin1String("Volume"))
            values.insert(name, volume());
        else if (name == QLatin1String("CanGoNext"))
            values.insert(name, canGoNext());
        else if (name == QLatin1String("CanGoPrevious"))
            values.insert(name, canGoPrevious());
    }
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The arguments are the interface that owns the properties, the new values, and the names
    // invalidated without a value. The last list is empty because the values are sent along.
    signal << kPlayerInterface << values << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

MprisRootAdaptor::MprisRootAdaptor(QtMediaControls *controls)
    : QDBusAbstractAdaptor(controls)
    , m_controls(controls)
{
}

void MprisRootAdaptor::Raise()
{
    emit m_controls->raiseRequested();
}

void MprisRootAdaptor::Quit()
{
    emit m_controls->quitRequested();
}

MprisPlayerAdaptor::MprisPlayerAdaptor(QtMediaControls *controls)
    : QDBusAbstractAdaptor(controls)
    , m_controls(controls)
{
}

void MprisPlayerAdaptor::setVolume(double volume)
{
    // std::clamp would let NaN through, since its comparisons with NaN are false. Other values are
    // limited: 1.4 becomes 1.0 and -0.2 becomes 0.0.
    if (std::isnan(volume))
        return;
    emit m_controls->volumeRequested(std::clamp(volume, 0.0, 1.0));
}

void MprisPlayerAdaptor::Next() { emit m_controls->nextRequested(); }
void MprisPlayerAdaptor::Previous() { emit m_controls->previousRequested(); }
void MprisPlayerAdaptor::Pause() { emit m_controls->pauseRequested(); }
void MprisPlayerAdaptor::PlayPause() { emit m_controls->playPauseRequested(); }
void MprisPlayerAdaptor::Stop() { emit m_controls->stopRequested(); }
void MprisPlayerAdaptor::Play() { emit m_controls->playRequested(); }

void registerMediaControlsPlugin(engine::PluginRegistrar *registrar)
{
    if (registrar)
        registrar->publish(new QtMediaControls);
}

} // namespace plugins
