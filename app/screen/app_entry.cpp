/*
 * Prepares the application window once and then reports the application as started. Showing the
 * window is left to a callback that the window manager runs when ready, whereas a missing or
 * failing window manager ends the run before started is set.
 */
#include "app/screen/app_entry.h"

#include "app/common/app_log.h"

namespace app {

AppEntry::AppEntry(QObject *parent)
    : AppEntry(plugins::WindowManager::get(), parent)
{
}

AppEntry::AppEntry(plugins::WindowManager *windowManager, QObject *parent)
    : QObject(parent)
    , m_windowManager(windowManager)
{
}

void AppEntry::main()
{
    if (m_ran)
        return;
    // Set before the steps that can fail, so a failed run is not repeated by a later call.
    m_ran = true;

    plugins::WindowManager *windowManager = m_windowManager;
    if (!windowManager) {
        qCWarning(lcApp) << "main: no window-management plug-in; the application is not shown";
        return;
    }
    if (auto status = windowManager->ensureInitialized(); !status) {
        qCWarning(lcApp) << "main: the window manager did not initialise:" << status.error();
        return;
    }

    plugins::WindowOptions options;
    options.size = QSize(kWindowWidth, kWindowHeight);
    options.center = true;
    options.backgroundColor = QColor(0, 0, 0, 0);
    options.skipTaskbar = false;
    // The callback may outlive the window manager, so it holds a guarded pointer and checks it
    // first.
    QPointer<plugins::WindowManager> guard(windowManager);
    windowManager->waitUntilReadyToShow(options, [guard] {
        if (!guard)
            return;
        // Each step goes on after a failure of the one before; the failure is only written down.
        for (auto status : {guard->setTitle(QStringLiteral("Orvane Radio")), guard->show(), guard->focus()}) {
            if (!status)
                qCWarning(lcApp) << "main:" << status.error();
        }
    });

    m_started = true;
    emit startedChanged();
}

} // namespace app
