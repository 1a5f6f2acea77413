/*
 * Answers each query from the screens QGuiApplication has at that moment and keeps no list of its
 * own. Added, removed and newly primary screens are all forwarded as the one signal
 * displaysChanged, after which a listener queries again. The application object must exist before
 * a QtScreen is made, since the constructor connects to it.
 */
#include "qt_screen.h"

#include <limits>

#include <QGuiApplication>
#include <QScreen>

#include "engine/plugin_registrar.h"
#include "registration.h"

namespace plugins {

QtScreen::QtScreen(QObject *parent)
    : Screen(parent)
{
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &Screen::displaysChanged);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &Screen::displaysChanged);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &Screen::displaysChanged);
}

Display QtScreen::displayOf(const QScreen *screen)
{
    if (!screen)
        return {};
    return Display{screen->name(), screen->geometry(), screen->availableGeometry(), screen->devicePixelRatio()};
}

QList<Display> QtScreen::displays() const
{
    QList<Display> result;
    for (const QScreen *screen : QGuiApplication::screens())
        result << displayOf(screen);
    return result;
}

Display QtScreen::primaryDisplay() const
{
    return displayOf(QGuiApplication::primaryScreen());
}

Display QtScreen::displayNearest(const QPoint &point) const
{
    const QScreen *best = nullptr;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        // Zero on an axis where the point lies within the screen's span. For a screen of 1920 by
        // 1080 at the origin, right() is 1919, so the point (2000, 500) gives dx 81, dy 0 and
        // distance 6561.
        const qint64 dx = point.x() < g.left() ? g.left() - point.x() : point.x() > g.right() ? point.x() - g.right() : 0;
        const qint64 dy = point.y() < g.top() ? g.top() - point.y() : point.y() > g.bottom() ? point.y() - g.bottom() : 0;
        // The square is enough for comparing, and 64 bits hold products that would overflow an
        // int.
        const qint64 distance = dx * dx + dy * dy;
        // Strictly less, so on a tie the screen listed first wins.
        if (distance < bestDistance) {
            best = screen;
            bestDistance = distance;
        }
    }
    return best ? displayOf(best) : primaryDisplay();
}

void registerScreenPlugin(engine::PluginRegistrar *registrar)
{
    if (registrar)
        registrar->publish(new QtScreen);
}

} // namespace plugins
