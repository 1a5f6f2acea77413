#include "app/desktop/desktop_integration.h"

#include <QImage>
#include <QLoggingCategory>

#include "app/common/app_settings.h"
#include "app/screen/main_screen.h"
#include "plugins/api/desktop_notifications.h"
#include "plugins/api/sleep_monitor.h"
#include "plugins/api/tray_icon.h"
#include "plugins/api/window_manager.h"

Q_DECLARE_LOGGING_CATEGORY(lcMainScreen)

namespace app {

namespace {

using Status = plugins::MediaControls::PlaybackStatus;

// How long a song notification waits for its cover lookup before it goes without one.
constexpr int kCoverWaitMs = 3000;

} // namespace

DesktopIntegration::Links DesktopIntegration::Links::fromEngine()
{
    Links links;
    links.mediaControls = plugins::MediaControls::get();
    links.notifications = plugins::DesktopNotifications::get();
    links.sleepMonitor = plugins::SleepMonitor::get();
    links.tray = plugins::TrayIcon::get();
    links.windowManager = plugins::WindowManager::get();
    return links;
}

DesktopIntegration::DesktopIntegration(QObject *parent)
    : DesktopIntegration(Links::fromEngine(), parent)
{
}

DesktopIntegration::DesktopIntegration(Links links, QObject *parent)
    : QObject(parent)
    , m_links(std::move(links))
{
    m_coverWait.setSingleShot(true);
    m_coverWait.setInterval(kCoverWaitMs);
    connect(&m_coverWait, &QTimer::timeout, this, &DesktopIntegration::notifySong);
}

void DesktopIntegration::setScreen(MainScreen *screen)
{
    if (m_screen == screen)
        return;
    m_screen = screen;
    emit screenChanged();
    if (m_complete)
        start();
}

void DesktopIntegration::setVolumeControl(VolumeControl *volume)
{
    if (m_volume == volume || m_started)
        return;
    m_volume = volume;
    emit volumeChanged();
}

void DesktopIntegration::componentComplete()
{
    m_complete = true;
    start();
}

void DesktopIntegration::start()
{
    if (m_started || !m_screen)
        return;
    m_started = true;
    wireMediaControls();
    wireNotifications();
    if (plugins::SleepMonitor *sleep = m_links.sleepMonitor) {
        connect(sleep, &plugins::SleepMonitor::aboutToSleep, m_screen, &MainScreen::aboutToSleep);
        connect(sleep, &plugins::SleepMonitor::resumed, m_screen, &MainScreen::resumedFromSleep);
    }
}

// ---------------------------------------------------------------- media controls

void DesktopIntegration::wireMediaControls()
{
    plugins::MediaControls *controls = m_links.mediaControls;
    if (!controls) {
        qCWarning(lcMainScreen) << "media controls: no plug-in; media keys do not reach the player";
        return;
    }
    if (auto status = controls->publish(QStringLiteral("Orvane Radio"), QStringLiteral("radio.velmora.kestrune")); !status) {
        qCWarning(lcMainScreen).noquote() << "media controls:" << status.error() << "- media keys do not reach the player";
        return;
    }
    MainScreen *screen = m_screen;
    connect(screen, &MainScreen::playbackReported, this, [this](bool playing) {
        m_enginePlaying = playing;
        if (playing)
            m_stopped = false;
        publishStatus();
    });
    connect(screen, &MainScreen::reconnectingChanged, this, &DesktopIntegration::publishStatus);
    connect(screen, &MainScreen::currentStationIdChanged, this, [this] {
        publishStatus();
        publishTrack();
    });
    connect(screen, &MainScreen::songChanged, this, [this] {
        ++m_trackNumber;
        publishTrack();
    });
    connect(screen, &MainScreen::albumArtChanged, this, &DesktopIntegration::publishTrack);
    connect(screen, &MainScreen::mutedChanged, this, &DesktopIntegration::publishVolume);
    if (m_volume)
        connect(m_volume, &VolumeControl::levelChanged, this, &DesktopIntegration::publishVolume);
    connect(screen->stations(), &StationListModel::countChanged, this, &DesktopIntegration::publishCatalogue);

    connect(controls, &plugins::MediaControls::playRequested, this, &DesktopIntegration::play);
    connect(controls, &plugins::MediaControls::pauseRequested, this, &DesktopIntegration::pause);
    connect(controls, &plugins::MediaControls::playPauseRequested, this, &DesktopIntegration::playPause);
    connect(controls, &plugins::MediaControls::stopRequested, this, &DesktopIntegration::stop);
    connect(controls, &plugins::MediaControls::nextRequested, this, [this] { step(+1); });
    connect(controls, &plugins::MediaControls::previousRequested, this, [this] { step(-1); });
    connect(controls, &plugins::MediaControls::volumeRequested, this, &DesktopIntegration::setVolume);
    connect(controls, &plugins::MediaControls::raiseRequested, this, &DesktopIntegration::raise);
    connect(controls, &plugins::MediaControls::quitRequested, screen, &MainScreen::exitConfirmed);

    publishVolume();
    publishCatalogue();
    publishTrack();
    publishStatus();
}

Status DesktopIntegration::playbackStatus() const
{
    if (!m_screen || m_screen->currentStationId() == -1)
        return Status::Stopped;
    if (m_screen->reconnecting() || m_enginePlaying)
        return Status::Playing;
    return m_stopped ? Status::Stopped : Status::Paused;
}

void DesktopIntegration::publishStatus()
{
    if (m_links.mediaControls)
        m_links.mediaControls->setPlaybackStatus(playbackStatus());
}

void DesktopIntegration::publishTrack()
{
    if (!m_links.mediaControls || !m_screen)
        return;
    plugins::MediaControls::Track track;
    track.title = m_screen->title();
    track.artist = m_screen->artist();
    track.album = currentStationName();
    track.artUrl = m_screen->albumArtUrl();
    track.number = m_trackNumber;
    m_links.mediaControls->setTrack(track);
}

void DesktopIntegration::publishCatalogue()
{
    if (!m_links.mediaControls || !m_screen)
        return;
    const bool any = m_screen->stations()->count() > 0;
    m_links.mediaControls->setCanGoNext(any);
    m_links.mediaControls->setCanGoPrevious(any);
    publishTrack();
}

int DesktopIntegration::currentRow() const
{
    const StationListModel *stations = m_screen->stations();
    for (int row = 0; row < stations->count(); ++row) {
        const Json &record = stations->record(row);
        const auto id = record.is_object() ? record.find("id") : record.end();
        if (record.is_object() && id != record.end() && id->is_number_integer() &&
            id->get<std::int64_t>() == m_screen->currentStationId())
            return row;
    }
    return -1;
}

QString DesktopIntegration::currentStationName() const
{
    if (m_screen->currentStationId() == -1)
        return {};
    const int row = currentRow();
    if (row < 0)
        return {};
    const Json &record = m_screen->stations()->record(row);
    const auto name = record.find("name");
    return name != record.end() && name->is_string() ? QString::fromStdString(name->get<std::string>()) : QString();
}

void DesktopIntegration::play()
{
    if (m_screen->currentStationId() == -1) {
        // Nothing chosen yet: the media key starts the first station of the catalogue.
        if (m_screen->stations()->count() > 0)
            m_screen->stationSelect(0);
        return;
    }
    if (playbackStatus() != Status::Playing)
        m_screen->playerPlay();
}

void DesktopIntegration::pause()
{
    if (playbackStatus() == Status::Playing)
        m_screen->playerPlay();
}

void DesktopIntegration::playPause()
{
    if (playbackStatus() == Status::Playing)
        pause();
    else
        play();
}

void DesktopIntegration::stop()
{
    const bool wasPlaying = playbackStatus() == Status::Playing;
    m_stopped = true;
    if (wasPlaying)
        m_screen->playerPlay(); // the answer (false) publishes Stopped
    else
        publishStatus();
}

void DesktopIntegration::step(int direction)
{
    const int count = m_screen->stations()->count();
    if (count == 0)
        return;
    const int row = currentRow();
    const int next = row < 0 ? (direction > 0 ? 0 : count - 1) : (row + direction + count) % count;
    m_screen->stationSelect(next);
}

void DesktopIntegration::setVolume(double volume)
{
    // 0 is the speaker button's mute, which keeps the level to come back to; more sets the
    // level and lifts a mute.
    const bool wantMuted = volume <= 0.0;
    if (!wantMuted && m_volume)
        m_volume->setLevel(volume);
    if (wantMuted != m_screen->muted())
        m_screen->playerMute();
    else
        publishVolume();
}

void DesktopIntegration::publishVolume()
{
    if (!m_links.mediaControls || !m_screen)
        return;
    const double level = m_volume ? m_volume->level() : 1.0;
    m_links.mediaControls->setVolume(m_screen->muted() ? 0.0 : level);
}

void DesktopIntegration::raise()
{
    if (plugins::TrayIcon *tray = m_links.tray; tray && tray->showAppWindow())
        return;
    if (plugins::WindowManager *window = m_links.windowManager) {
        if (window->isMinimized())
            window->restore();
        window->show();
        window->focus();
    }
}

// ---------------------------------------------------------------- song notification

void DesktopIntegration::wireNotifications()
{
    connect(m_screen, &MainScreen::songChanged, this, &DesktopIntegration::songChanged);
    connect(m_screen, &MainScreen::albumArtChanged, this, [this] {
        if (m_songPending && m_coverWait.isActive()) {
            m_coverWait.stop();
            notifySong();
        }
    });
}

bool DesktopIntegration::windowInBackground() const
{
    plugins::WindowManager *window = m_links.windowManager;
    return !window || !window->isVisible() || window->isMinimized() || !window->isFocused();
}

void DesktopIntegration::songChanged()
{
    const bool same = m_screen->artist() == m_lastArtist && m_screen->title() == m_lastTitle;
    m_lastArtist = m_screen->artist();
    m_lastTitle = m_screen->title();
    if (same)
        return; // a pending notification of this song stays pending
    m_songPending = false;
    m_coverWait.stop();
    if (!m_links.notifications || !AppSettings::songNotificationsEnabled())
        return;
    if (m_screen->artist().isEmpty() && m_screen->title().isEmpty())
        return;
    if (!windowInBackground())
        return;
    // The cover lookup for this song is under way; its end (found or the default) brings the
    // notification, or the wait runs out and it goes without a picture.
    m_songPending = true;
    m_coverWait.start();
}

void DesktopIntegration::notifySong()
{
    if (!m_songPending)
        return;
    m_songPending = false;
    const QString title = m_screen->title();
    const QString artist = m_screen->artist();
    const quint64 serial = ++m_notifySerial;
    auto show = [this, title, artist, serial](const QImage &cover) {
        // A newer song went out meanwhile; this one would only replace it with an old one.
        if (serial != m_notifySerial || !m_links.notifications)
            return;
        if (auto status = m_links.notifications->show(title, artist, cover); !status)
            qCWarning(lcMainScreen).noquote() << "song notification:" << status.error();
    };
    const QUrl cover(m_screen->albumArtUrl());
    if (!cover.isValid() || cover.isEmpty()) {
        show({});
        return;
    }
    m_http.get(cover, this, [show](const HttpResponse &response) {
        QImage picture;
        if (response.status == 200)
            picture.loadFromData(response.body);
        show(picture);
    });
}

} // namespace app
