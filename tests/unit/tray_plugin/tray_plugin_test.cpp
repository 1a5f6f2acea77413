// The notification-area plug-in keeps what it is given to its icon: nothing of it leaks into
// the application's process-wide names, its tooltip shows the text as written, and the mouse
// wheel over the icon reaches the app (under a real notification area: trayer in Xvfb).

#include <functional>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTextDocument>
#include <gtest/gtest.h>

#include "plugins/qt/qt_tray_icon.h"

namespace {

// A 32 x 32 icon file in dir; empty when it could not be written.
QString writeIcon(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("icon.png"));
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    return dir.isValid() && image.save(path) ? path : QString();
}

} // namespace

TEST(TrayPlugin, TheIconsTitleLeavesTheApplicationsNamesAlone)
{
    static int argc = 1;
    static char arg0[] = "tray_plugin_test";
    static char *argv[] = {arg0, nullptr};
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrune"));

    QTemporaryDir dir;
    const QString iconPath = writeIcon(dir);
    ASSERT_FALSE(iconPath.isEmpty());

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

// A song's artist and title reach the tooltip as the station sends them. Qt draws a tooltip
// that starts like markup as rich text (an <img> fetched, <b> bold): whatever the text, the
// listener reads it as written.
TEST(TrayPlugin, TheTooltipShowsTheTextAsWritten)
{
    static int argc = 1;
    static char arg0[] = "tray_plugin_test";
    static char *argv[] = {arg0, nullptr};
    QApplication app(argc, argv);

    QTemporaryDir dir;
    const QString iconPath = writeIcon(dir);
    ASSERT_FALSE(iconPath.isEmpty());

    // What a tooltip shows of the text the icon holds, read the way QToolTip reads it.
    auto drawn = [](const QString &held) {
        if (!Qt::mightBeRichText(held))
            return held;
        QTextDocument document;
        document.setHtml(held);
        return document.toPlainText();
    };

    const QString texts[] = {
        QStringLiteral("<b>Bold</b> - Song"),
        QStringLiteral("<img src=\"http://127.0.0.1:9/leak.png\"> - Title"),
        QStringLiteral("Artist - <i>Title</i>"),
        QStringLiteral("&lt;b&gt; - escaped once"),
        QStringLiteral("<qt>Artist</qt> - Title"),
        QStringLiteral("AC/DC - Back In Black"),
        QStringLiteral("Salt & Pepper - 1 < 2 > 0"),
        QStringLiteral(" - "),
    };
    plugins::QtTrayIcon tray(nullptr);
    ASSERT_TRUE(tray.create(QStringLiteral("Orvane Radio"), iconPath, texts[0])) << "the icon was not made";
    EXPECT_EQ(tray.toolTip(), texts[0]);
    EXPECT_EQ(drawn(tray.shownToolTip()), texts[0]);
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        ASSERT_TRUE(tray.setToolTip(text));
        EXPECT_EQ(tray.toolTip(), text);
        EXPECT_EQ(drawn(tray.shownToolTip()), text);
        if (!Qt::mightBeRichText(text)) {
            EXPECT_EQ(tray.shownToolTip(), text) << "a text without markup goes in unchanged";
        }
    }
    tray.destroy();
}

// A real notification area (trayer, an XEmbed tray, in Xvfb: the tray_plugin_xembed_test run)
// embeds the icon; the X server's wheel buttons over it come out as the plug-in's wheel
// signal, one notch 120 eighths of a degree, up positive. Elsewhere there is no tray to test.
TEST(TrayPlugin, TheWheelOverTheIconInANotificationAreaComesOutInNotches)
{
    static int argc = 1;
    static char arg0[] = "tray_plugin_test";
    static char *argv[] = {arg0, nullptr};
    QApplication app(argc, argv);
    const auto runUntil = [](const std::function<bool()> &done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    };
    if (!qEnvironmentVariableIsSet("KESTRUNE_TEST_TRAY_HOST"))
        GTEST_SKIP() << "no notification area started for this run";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_TRUE(runUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); })) << "trayer did not start";

    QTemporaryDir dir;
    const QString iconPath = writeIcon(dir);
    ASSERT_FALSE(iconPath.isEmpty());

    plugins::QtTrayIcon tray(nullptr);
    std::vector<int> notches;
    QObject::connect(&tray, &plugins::TrayIcon::wheel, [&](int angleDelta) { notches.push_back(angleDelta); });
    ASSERT_TRUE(tray.create(QStringLiteral("Orvane Radio"), iconPath, QString()));

    // Until trayer has embedded it, the icon is a window of its own at the screen's origin;
    // the tray sits at the top right.
    ASSERT_TRUE(runUntil([&] { return tray.geometry().x() > 0; })) << "the notification area did not embed the icon";
    const QPoint centre = tray.geometry().center();

    // xdotool's buttons 4 and 5 are the wheel's notches up and down.
    const QStringList moves = {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("5")};
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())}),
              0);
    for (const QString &button : moves)
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("click"), button}), 0);
    EXPECT_TRUE(runUntil([&] { return notches.size() == 3; }));
    EXPECT_EQ(notches, (std::vector<int>{120, -120, -120}));
    tray.destroy();
}
