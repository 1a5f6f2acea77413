#include "app_identity.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>

namespace host {

namespace {
// From the build (KESTRUNE_VERSION in the top CMakeLists.txt).
constexpr const char *kApplicationVersion = KESTRUNE_VERSION;
} // namespace

QIcon applicationIcon()
{
    const QImage logo(QStringLiteral(":/kestrune/orv.png"));
    QIcon icon;
    if (logo.isNull())
        return icon;
    // Scaled once here, smoothly, rather than by each desktop from the largest size.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(logo.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    return icon;
}

void applyApplicationIdentity()
{
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kApplicationVersion));
    QApplication::setWindowIcon(applicationIcon());
}

} // namespace host
