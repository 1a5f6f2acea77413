/*
 * Sends each notification as an asynchronous Notify call and keeps the id from the reply, so that
 * the next call replaces the notification on screen. The picture is first written to a temporary
 * file whose path travels as a hint. A result of ok from show() means that the call was handed to
 * the bus; an error from the server arrives later and is logged.
 */
#include "qt_desktop_notifications.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusMessage>
#include <QFile>
#include <QLoggingCategory>

#include "engine/plugin_registrar.h"
#include "registration_desktop.h"

Q_LOGGING_CATEGORY(lcNotifications, "kestrune.notifications")

namespace plugins {

namespace {

// In milliseconds; Notify takes it as its last argument, the expiry timeout.
constexpr int kExpireMs = 8000;

} // namespace

QtDesktopNotifications::QtDesktopNotifications(QObject *parent)
    : DesktopNotifications(parent)
{
}

QtDesktopNotifications::~QtDesktopNotifications() = default;

QString QtDesktopNotifications::savePicture(const QImage &picture)
{
    if (picture.isNull())
        return {};
    // The folder is made for the first picture that is not null and reused for the later ones.
    if (!m_pictures)
        m_pictures = std::make_unique<QTemporaryDir>();
    if (!m_pictures->isValid())
        return {};
    // A new name each time: a server that caches pictures by path would show the old cover.
    const QString previous = m_pictures->filePath(QStringLiteral("cover-%1.png").arg(m_pictureSerial));
    // The serial goes up after the old name was built: at serial 1, previous is cover-1.png and
    // path is cover-2.png. The first time, previous names cover-0.png, which was never written,
    // and removing it has no effect.
    const QString path = m_pictures->filePath(QStringLiteral("cover-%1.png").arg(++m_pictureSerial));
    if (!picture.save(path, "PNG"))
        return {};
    // The old cover goes only once the new one is on disk.
    QFile::remove(previous);
    return path;
}

Status QtDesktopNotifications::show(const QString &summary, const QString &body, const QImage &picture)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Status::failure(QStringLiteral("no session bus"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("radio.velmora.kestrune"));
    hints.insert(QStringLiteral("category"), QStringLiteral("x-kestrune.song"));
    hints.insert(QStringLiteral("transient"), true);
    const QString picturePath = savePicture(picture);
    // Without a usable picture the notification is still sent, just without the hint.
    if (!picturePath.isEmpty())
        hints.insert(QStringLiteral("image-path"), picturePath);

    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("/org/freedesktop/Notifications"),
                                                       QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("Notify"));
    // The body is markup for servers that support it: the texts from the stream are escaped.
    call << QStringLiteral("Orvane Radio") << m_lastId << QStringLiteral("kestrune") << summary
         << body.toHtmlEscaped() << QStringList() << hints << kExpireMs;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<quint32> reply = *w;
        // After an error m_lastId keeps its value, so the next call still names the last
        // notification that was confirmed.
        if (reply.isError())
            qCWarning(lcNotifications) << "notification not shown:" << reply.error().message();
        else
            m_lastId = reply.value();
        // Deleted later because this handler runs inside the watcher's own signal.
        w->deleteLater();
    });
    return Status::ok();
}

void registerDesktopNotificationsPlugin(engine::PluginRegistrar *registrar)
{
    if (registrar)
        registrar->publish(new QtDesktopNotifications);
}

} // namespace plugins
