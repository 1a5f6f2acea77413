/*
 * Creates the three desktop fakes, publishes each under its interface's registration name and
 * returns the same pointers, so a test can read what was recorded. The engine must not be null.
 */
#include "fake_desktop_plugins.h"

#include "engine/engine.h"

namespace plugins::fake {

FakeDesktopPlugins installFakeDesktopPlugins(engine::Engine *engine)
{
    FakeDesktopPlugins fakes{new FakeMediaControls, new FakeDesktopNotifications, new FakeSleepMonitor};
    engine->registrarForPlugin(QString::fromLatin1(MediaControls::kRegistrationName))->publish(fakes.mediaControls);
    engine->registrarForPlugin(QString::fromLatin1(DesktopNotifications::kRegistrationName))->publish(fakes.notifications);
    engine->registrarForPlugin(QString::fromLatin1(SleepMonitor::kRegistrationName))->publish(fakes.sleepMonitor);
    return fakes;
}

} // namespace plugins::fake
