/*
 * Stops playback at a chosen deadline after a fade, or at the next song title. choose() sets the
 * deadline and arms a single-shot timer; tick() re-arms it step by step until finish() ends
 * recording and playback and puts the level back. A non-negative m_sentLevel marks a fade in
 * progress, which is why choose(), finish() and the destructor test it before restoring. Tray
 * clicks enter through choose() as well, and setChoice() redraws the menu.
 */
#include "app/playback/sleep_timer.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <QElapsedTimer>

#include "app/playback/playback_controller.h"
#include "app/stations/station_catalogue.h"
#include "engine/engine.h"
#include "engine/player_channel.h"
#include "app/playback/recording_control.h"
#include "app/playback/tray_menu_sections.h"
#include "app/playback/volume_control.h"
#include "plugins/api/tray_icon.h"

namespace app {

namespace {

constexpr int kFadeStepMs = 100;
// Both the check in choose() and the tray menu read this list, so a length added here is accepted
// and offered.
constexpr int kChoices[] = {15, 30, 45, 60, 90};

} // namespace

SleepTimer::Links SleepTimer::Links::fromEngine()
{
    Links links;
    if (auto *engine = engine::Engine::instance())
        links.requests = engine->platformMessenger();
    links.tray = plugins::TrayIcon::get();
    return links;
}

SleepTimer::SleepTimer(QObject *parent)
    : SleepTimer(Links::fromEngine(), parent)
{
}

SleepTimer::SleepTimer(Links links, QObject *parent)
    : QObject(parent)
    , m_links(std::move(links))
{
    // Each tick() plans the next wake itself, since the wait differs before and during the fade.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SleepTimer::tick);
}

SleepTimer::~SleepTimer()
{
    // Leaving mid-fade: the listener's level is what the next start finds anyway (it is kept),
    // but this process may go on playing (a test, a reloaded view).
    if (m_sentLevel >= 0.0)
        restoreLevel();
}

void SleepTimer::setPlayback(PlaybackController *playback)
{
    if (m_playback == playback)
        return;
    if (m_playback) {
        disconnect(m_playback, nullptr, this, nullptr);
        // The catalogue is a sender of its own; disconnecting only the playback would leave the
        // old station handler attached.
        disconnect(m_playback->catalogue(), nullptr, this, nullptr);
    }
    m_playback = playback;
    if (playback) {
        // After a station change the first title only clears the flag; the second one counts as a
        // song's end.
        connect(playback->catalogue(), &StationCatalogue::currentStationIdChanged, this, [this] { m_skipNextSong = true; });
        connect(playback, &PlaybackController::songChanged, this, [this] {
            const bool skip = m_skipNextSong;
            m_skipNextSong = false;
            if (m_choice == kEndOfSong && !skip)
                finish();
        });
    }
    emit playbackChanged();
}

void SleepTimer::setVolume(VolumeControl *volume)
{
    if (m_volume == volume)
        return;
    m_volume = volume;
    emit volumeChanged();
}

qint64 SleepTimer::now() const
{
    if (m_links.now)
        return m_links.now();
    // Shared by all timers and started on first use; only differences between readings matter.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

double SleepTimer::listenerLevel() const
{
    return m_volume ? m_volume->level() : 1.0;
}

bool SleepTimer::choose(int minutes)
{
    // Checked before anything is touched, so choose(20) returns false and a running choice goes
    // on.
    const bool known = minutes == 0 || minutes == kEndOfSong || std::find(std::begin(kChoices), std::end(kChoices), minutes) != std::end(kChoices);
    if (!known)
        return false;
    // A fade under way has lowered the library's level; it is put back before the new countdown
    // starts.
    if (m_sentLevel >= 0.0)
        restoreLevel();
    m_timer.stop();
    m_skipNextSong = false;
    if (minutes > 0) {
        // For 15 minutes the deadline lies 900,000 ms ahead and the first wake 890,000 ms ahead,
        // where the fade begins. Off and end-of-song arm no timer.
        m_deadline = now() + qint64(minutes) * 60'000;
        m_timer.start(int(qMax<qint64>(0, m_deadline - kFadeMs - now())));
    }
    setChoice(minutes);
    return true;
}

void SleepTimer::tick()
{
    // Off (0) and end-of-song (-1) have no deadline to act on.
    if (m_choice <= 0)
        return;
    const qint64 left = m_deadline - now();
    if (left <= 0) {
        finish();
        return;
    }
    if (left <= kFadeMs) {
        // Whole percents, like the slider: a step is sent only when it changes the level.
        const double level = std::round(listenerLevel() * double(left) / double(kFadeMs) * 100.0) / 100.0;
        // With the listener at 0.8 and 5,000 ms left the level is 0.4; at 4,950 ms it still rounds
        // to 0.4, so nothing is sent. The listener's level is read afresh each step, so moving the
        // slider rescales the fade.
        if (level != m_sentLevel)
            sendLevel(level);
        m_sentLevel = level;
        // Never waits past the deadline: with 40 ms left the next wake comes after 40 ms, not 100.
        m_timer.start(int(qMin<qint64>(kFadeStepMs, left)));
    } else {
        // Woken before the fade is due, as a coarse Qt timer may be: with 12,000 ms left it waits
        // another 2,000.
        m_timer.start(int(left - kFadeMs));
    }
}

void SleepTimer::setRecording(RecordingControl *recording)
{
    if (m_recording == recording)
        return;
    m_recording = recording;
    emit recordingChanged();
}

void SleepTimer::finish()
{
    m_timer.stop();
    if (m_recording)
        m_recording->setRecording(false);
    // The call stands for a button that both plays and stops, hence the playing() test before it.
    if (m_playback && m_playback->playing())
        m_playback->playerPlay(); // the play/stop button: stops (and a reconnection too)
    else if (m_playback && m_playback->reconnecting())
        m_playback->stopReconnecting();
    if (m_sentLevel >= 0.0)
        restoreLevel(); // after the stop: the requests are handled in order
    // Cleared last, so choiceChanged follows the stop; from here later titles and ticks do
    // nothing.
    setChoice(0);
}

void SleepTimer::restoreLevel()
{
    // Reset first, so the fade counts as over and the level sent next is the listener's own.
    m_sentLevel = -1.0;
    sendLevel(listenerLevel());
}

void SleepTimer::sendLevel(double level)
{
    engine::MethodChannel(m_links.requests, player_channel::kPlayer, this)
        .invokeMethod(player_channel::request::kPlayerVolume, level, [](const engine::MethodReply &) {});
}

void SleepTimer::setChoice(int choice)
{
    if (choice == m_choice)
        return;
    m_choice = choice;
    emit choiceChanged();
    updateTrayMenu();
}

void SleepTimer::start()
{
    plugins::TrayIcon *tray = m_links.tray;
    if (!tray)
        return;
    connect(tray, &plugins::TrayIcon::menuItemTriggered, this, [this](const QString &key) {
        // The exact keys must be tested before the prefix: "sleepEndOfSong" also starts with
        // "sleep", and its tail would convert to 0, which means off. "sleep45" yields 45.
        if (key == QLatin1String("sleepOff"))
            choose(0);
        else if (key == QLatin1String("sleepEndOfSong"))
            choose(kEndOfSong);
        else if (key.startsWith(QLatin1String("sleep")))
            choose(key.mid(5).toInt());
    });
    updateTrayMenu();
}

void SleepTimer::updateTrayMenu()
{
    plugins::TrayIcon *tray = m_links.tray;
    if (!tray)
        return;
    // The running choice is marked and cannot be chosen again; "off" only while one runs.
    const auto label = [this](int choice, const QString &text) {
        return m_choice == choice ? QStringLiteral("✓ ") + text : text;
    };
    QList<plugins::TrayIcon::MenuItem> items;
    // The number in the key is what the handler in start() parses back, so the format must stay
    // "sleep" plus digits.
    for (const int minutes : kChoices)
        items.append({QStringLiteral("sleep%1").arg(minutes), label(minutes, tr("Sleep in %1 minutes").arg(minutes)),
                      m_choice != minutes});
    items.append({QStringLiteral("sleepEndOfSong"), label(kEndOfSong, tr("Sleep at the end of this song")),
                  m_choice != kEndOfSong});
    items.append({QStringLiteral("sleepOff"), tr("Sleep timer off"), m_choice != 0});
    TrayMenuSections::of(tray)->setSection(TrayMenuSections::Sleep, items);
}

} // namespace app
