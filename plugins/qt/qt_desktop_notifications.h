#pragma once

#include <memory>

#include <QTemporaryDir>

#include "plugins/api/desktop_notifications.h"

namespace plugins {

// Notifications through org.freedesktop.Notifications on the session bus. The picture goes
// as a file (the image-path hint): every notification server reads files, not all read raw
// image data. The file lives in a private temporary folder until the plug-in goes.
class QtDesktopNotifications : public DesktopNotifications {
    Q_OBJECT
public:
    explicit QtDesktopNotifications(QObject *parent = nullptr);
    ~QtDesktopNotifications() override;

    Status show(const QString &summary, const QString &body, const QImage &picture) override;

private:
    QString savePicture(const QImage &picture);

    quint32 m_lastId = 0; // the notification that the next one replaces; 0 = none
    std::unique_ptr<QTemporaryDir> m_pictures;
    int m_pictureSerial = 0;
};

} // namespace plugins
