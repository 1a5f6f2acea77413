// The notification-area plug-in keeps what it is given to its icon: nothing of it leaks into
// the application's process-wide names.

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "plugins/qt/qt_tray_icon.h"

TEST(TrayPlugin, TheIconsTitleLeavesTheApplicationsNamesAlone)
{
    static int argc = 1;
    static char arg0[] = "tray_plugin_test";
    static char *argv[] = {arg0, nullptr};
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrune"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString iconPath = dir.filePath(QStringLiteral("icon.png"));
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(iconPath));

    struct Case {
        const char *name;
        QString displayNameBefore; // empty: none set
    };
    const Case cases[] = {{"no display name", QString()}, {"a display name", QStringLiteral("Kestrune Player")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::setApplicationDisplayName(c.displayNameBefore);
        const QString before = QGuiApplication::applicationDisplayName();
        plugins::QtTrayIcon tray(nullptr);
        ASSERT_TRUE(tray.create(QStringLiteral("Orvane Radio"), iconPath, QString())) << "the icon was not made";
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), before);
        EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("kestrune"));
        EXPECT_EQ(tray.toolTip(), QStringLiteral("Orvane Radio")) << "without a tooltip the icon shows its title";
        tray.destroy();
    }
}
