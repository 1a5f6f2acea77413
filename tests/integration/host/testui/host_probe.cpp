/*
 * Reports what a running host offers to its UI, both as lines on standard output and as lists that
 * QML can read. start() drives it: it prints a snapshot of the engine, plug-ins and window, hooks
 * up window events, then opens the player channel and sends the first requests through ask().
 * After that, control comes from callbacks, which print a line and, for player traffic, append to
 * a list and emit its change signal. The player channel exists only once start() has got past its
 * engine check, and ask() relies on it.
 */
#include "host_probe.h"

#include <cstdio>

#include <QCoreApplication>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickWindow>

#include "engine/engine.h"
#include "plugins/api/connectivity.h"
#include "plugins/api/screen.h"
#include "plugins/api/tray_icon.h"
#include "plugins/api/url_launcher.h"
#include "plugins/api/web_view.h"
#include "plugins/api/window_manager.h"

namespace {

void say(const QString &line)
{
    std::printf("testui: %s\n", qPrintable(line));
    // Standard output is fully buffered when it goes to a pipe, so without the flush a waiting
    // reader would get lines late, or lose them if the process dies.
    std::fflush(stdout);
}

} // namespace

HostProbe::HostProbe(QObject *parent)
    : QObject(parent)
{
}

QStringList HostProbe::arguments() const
{
    auto *engine = engine::Engine::instance();
    return engine ? engine->entryArguments() : QStringList();
}

QStringList HostProbe::plugins() const
{
    QStringList names;
    // A name is listed only if get() returned an object; the order of the calls below fixes the
    // order in the printed line.
    auto add = [&](QObject *plugin, const char *name) {
        if (plugin)
            names << QString::fromLatin1(name);
    };
    add(plugins::Connectivity::get(), plugins::Connectivity::kRegistrationName);
    add(plugins::Screen::get(), plugins::Screen::kRegistrationName);
    add(plugins::TrayIcon::get(), plugins::TrayIcon::kRegistrationName);
    add(plugins::UrlLauncher::get(), plugins::UrlLauncher::kRegistrationName);
    add(plugins::WebView::get(), plugins::WebView::kRegistrationName);
    add(plugins::WindowManager::get(), plugins::WindowManager::kRegistrationName);
    return names;
}

// Call it once: a second call would connect the signals again and replace the channel.
void HostProbe::start()
{
    auto *engine = engine::Engine::instance();
    if (!engine) {
        say(QStringLiteral("no engine"));
        return;
    }
    say(QStringLiteral("args ") + QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(arguments())).toJson(QJsonDocument::Compact)));
    say(QStringLiteral("plugins ") + plugins().join(QLatin1Char(',')));
    // Without a view or window the report still goes on, with an empty icon list and "visible at
    // start no".
    QQuickWindow *window = engine->view() ? engine->view()->window() : nullptr;
    QStringList iconSizes;
    for (const QSize &size : (window ? window->icon() : QIcon()).availableSizes())
        iconSizes << QString::number(size.width());
    say(QStringLiteral("version %1 icon %2").arg(QCoreApplication::applicationVersion(), iconSizes.join(QLatin1Char(','))));
    // Sampled before window events are connected. The QML property has no change signal, so it
    // should be read after this point.
    m_windowVisibleAtStart = window && window->isVisible();
    say(QStringLiteral("visible at start %1").arg(m_windowVisibleAtStart ? "yes" : "no"));
    connect(engine, &engine::Engine::frameDrawn, this, [] { say(QStringLiteral("frame drawn")); });

    auto *wm = plugins::WindowManager::get();
    if (wm && wm->ensureInitialized()) {
        const bool closeWhenShown = arguments().contains(QStringLiteral("--close-when-shown"));
        if (arguments().contains(QStringLiteral("--prevent-close")))
            wm->setPreventClose(true);
        const bool quitWhenShown = arguments().contains(QStringLiteral("--quit-when-shown"));
        // The flags are captured by value because the handler outlives this call.
        connect(wm, &plugins::WindowManager::windowEvent, this, [this, wm, closeWhenShown, quitWhenShown](int event) {
            say(QStringLiteral("window event %1").arg(QLatin1String(plugins::windowEventName(plugins::WindowEvent(event)))));
            if (plugins::WindowEvent(event) == plugins::WindowEvent::Show) {
                const QWindow *w = engine::Engine::instance()->view()->window();
                say(QStringLiteral("shown title=%1 at %2,%3 size %4x%5")
                        .arg(wm->title()).arg(w->framePosition().x()).arg(w->framePosition().y()).arg(w->width()).arg(w->height()));
                // Both actions are queued, so they run on a later turn of the event loop and not
                // inside the plug-in's own event signal. With both flags given, the close is
                // queued first.
                if (closeWhenShown)
                    QMetaObject::invokeMethod(wm, [wm] { wm->close(); }, Qt::QueuedConnection);
                if (quitWhenShown)
                    QMetaObject::invokeMethod(this, &HostProbe::quitAsked, Qt::QueuedConnection);
            }
        });
    }

    // The UI end of the player channel: notifications from the player engine are answered
    // here, beside the engine's own handler of requests under the same name.
    m_player = std::make_unique<engine::EngineChannel>(engine::EngineChannel::forUi("velmora.radio/player", this));
    // Installed before the first request, so a notification that a request sets off finds its
    // handler.
    m_player->setMethodCallHandler([this](const engine::MethodCall &call, const engine::MethodChannel::Result &result) {
        if (call.method != "updateMeta" && call.method != "playBtn" && call.method != "stopBtn") {
            result.notImplemented();
            return;
        }
        const QString line = QString::fromStdString(call.method + " " + call.argument.debugString());
        say(QStringLiteral("notification ") + line);
        m_notifications << line;
        emit notificationsChanged();
        result.success();
    });
    ask("playStart", nullptr);
    ask("isPlaying", nullptr);

    // Each matching argument sends its own request, in command-line order.
    for (const QString &argument : arguments()) {
        if (!argument.startsWith(QLatin1String("--play=")))
            continue;
        // Drops the 7 characters of "--play=": "--play=/live" leaves "/live", which then gets the
        // host in front, while a full URL stays as it is.
        QString url = argument.mid(7);
        if (url.startsWith(QLatin1Char('/')))
            url.prepend(qEnvironmentVariable("KESTRUNE_ICECAST_HOST"));
        say(QStringLiteral("playing ") + url);
        ask("playStart", engine::Map{{"station", "test"}, {"url", url.toStdString()}, {"id", "0"}, {"img", ""}, {"preference", "both"}});
    }
}

QStringList HostProbe::serviceHosts() const
{
    QStringList hosts;
    // The environment is read anew on each call; unset and empty variables are both left out.
    for (const char *name : {"KESTRUNE_PLAYER_HOST", "KESTRUNE_SITE_HOST", "KESTRUNE_BILLBOARD_HOST", "KESTRUNE_VIP_HOST"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            hosts << QStringLiteral("%1=%2").arg(QLatin1String(name), value);
    }
    return hosts;
}

void HostProbe::ask(const std::string &method, const engine::Value &argument)
{
    // The method name is copied into the callback since the reply may come after this call
    // returns. A reply to isPlaying without a handler is kept as "isPlaying -> not implemented".
    m_player->invokeMethod(method, argument, [this, method](const engine::MethodReply &reply) {
        QString answer = QString::fromStdString(method) + QStringLiteral(" -> ");
        switch (reply.kind) {
        case engine::MethodReply::Kind::Success:
            answer += QStringLiteral("success ") + QString::fromStdString(reply.value.debugString());
            break;
        case engine::MethodReply::Kind::Error:
            answer += QStringLiteral("error %1: %2").arg(QString::fromStdString(reply.errorCode), QString::fromStdString(reply.errorMessage));
            break;
        case engine::MethodReply::Kind::NotImplemented:
            answer += QStringLiteral("not implemented");
            break;
        }
        say(QStringLiteral("player ") + answer);
        // Stored before the signal, so whoever reacts to it already reads the new answer.
        m_playerAnswers << answer;
        emit playerAnswersChanged();
    });
}
