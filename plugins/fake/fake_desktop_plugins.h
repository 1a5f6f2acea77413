#pragma once

// Fakes of the desktop-integration plug-ins, for tests of the code that uses them. Like the
// six platform fakes they record their calls and answer from public fields.

#include <QList>
#include <QStringList>

#include "plugins/api/desktop_notifications.h"
#include "plugins/api/media_controls.h"
#include "plugins/api/sleep_monitor.h"

namespace engine {
class Engine;
}

namespace plugins::fake {

class FakeMediaControls : public MediaControls {
    Q_OBJECT
public:
    Status result;
    bool publishedOnBus = false;
    QString identity, desktopEntry;
    QStringList changes; // every property change, in order, one name per entry

    Status publish(const QString &id, const QString &entry) override
    {
        identity = id;
        desktopEntry = entry;
        publishedOnBus = result.isOk();
        return result;
    }
    bool isPublished() const override { return publishedOnBus; }

protected:
    void published(const QStringList &changed) override { changes << changed; }
};

class FakeDesktopNotifications : public DesktopNotifications {
    Q_OBJECT
public:
    struct Shown {
        QString summary, body;
        QImage picture;
    };
    QList<Shown> shown;
    Status result;

    Status show(const QString &summary, const QString &body, const QImage &picture) override
    {
        shown.append({summary, body, picture});
        return result;
    }
};

class FakeSleepMonitor : public SleepMonitor {
    Q_OBJECT
public:
    void sleep() { emit aboutToSleep(); }
    void wake() { emit resumed(); }
};

struct FakeDesktopPlugins {
    FakeMediaControls *mediaControls;
    FakeDesktopNotifications *notifications;
    FakeSleepMonitor *sleepMonitor;
};
// The three fakes, published on a running engine under their registration names.
FakeDesktopPlugins installFakeDesktopPlugins(engine::Engine *engine);

} // namespace plugins::fake
