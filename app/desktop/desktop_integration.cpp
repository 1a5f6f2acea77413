/*
 * Carries state and requests between the playback controller and the desktop plug-ins. start()
 * does the wiring once; after that, signals of playback end in the publish methods, while requests
 * from the media controls call playback operations and mostly leave it to the resulting signals to
 * publish the new state. The shown status is worked out afresh from the engine's last report, the
 * reconnection flag and a remembered Stop. Song notifications take a separate path: a changed song
 * starts a short wait, the cover's arrival or the timer ends it, and the picture is then
 * downloaded before the notification is shown.
 */
#include "app/desktop/desktop_integration.h"

#include <QImage>
#include "app/common/app_log.h"
#include "app/common/app_settings.h"
#include "app/stations/station_catalogue.h"
#include "plugins/api/desktop_notifications.h"
#include "plugins/api/sleep_monitor.h"
#include "plugins/api/tray_icon.h"
#include "plugins/api/window_manager.h"

namespace app {

namespace {

using Status = plugins::MediaControls::PlaybackStatus;

// How long a song notification waits for its cover lookup before it goes without one.
constexpr int kCoverWaitMs = 3000;

} // namespace

// Any of these may be null, and the QPointer members also turn null when a plug-in object is
// destroyed, so the code tests a link at each use instead of once at start-up.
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

void DesktopIntegration::setPlayback(PlaybackController *playback)
{
    if (m_playback == playback)
        return;
    m_playback = playback;
    emit playbackChanged();
    if (m_complete)
        start();
}

void DesktopIntegration::setVolumeControl(VolumeControl *volume)
{
    // Refused after start(), because the wheel and level connections are made there once, to the
    // object set at that time.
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
    // Both componentComplete() and setPlayback() lead here, so playback may be set before or after
    // completion; whichever comes last does the wiring.
    if (m_started || !m_playback)
        return;
    m_started = true;
    wireMediaControls();
    wireNotifications();
    if (plugins::TrayIcon *tray = m_links.tray; tray && m_volume)
        connect(tray, &plugins::TrayIcon::wheel, m_volume, &VolumeControl::wheel);
    if (plugins::SleepMonitor *sleep = m_links.sleepMonitor) {
        connect(sleep, &plugins::SleepMonitor::aboutToSleep, m_playback->reconnector(), &Reconnector::aboutToSleep);
        connect(sleep, &plugins::SleepMonitor::resumed, m_playback->reconnector(), &Reconnector::resumedFromSleep);
    }
}

// ---------------------------------------------------------------- media controls

void DesktopIntegration::wireMediaControls()
{
    plugins::MediaControls *controls = m_links.mediaControls;
    if (!controls) {
        qCWarning(lcApp) << "media controls: no plug-in; media keys do not reach the player";
        return;
    }
    // When publishing fails, none of the connections below are made, but start() still goes on to
    // the notifications, the tray and the sleep monitor.
    if (auto status = controls->publish(QStringLiteral("Orvane Radio"), QStringLiteral("radio.velmora.kestrune")); !status) {
        qCWarning(lcApp).noquote() << "media controls:" << status.error() << "- media keys do not reach the player";
        return;
    }
    PlaybackController *playback = m_playback;
    connect(playback, &PlaybackController::playbackReported, this, [this](bool playing) {
        m_enginePlaying = playing;
        // Only a report of playing clears the Stop mark. A report of false leaves it as it is,
        // which is how the same report shows as Stopped after stop() and as Paused after pause().
        if (playing)
            m_stopped = false;
        publishStatus();
    });
    connect(playback, &PlaybackController::reconnectingChanged, this, &DesktopIntegration::publishStatus);
    connect(playback->catalogue(), &StationCatalogue::currentStationIdChanged, this, [this] {
        publishStatus();
        publishTrack();
    });
    connect(playback, &PlaybackController::songChanged, this, [this] {
        // Counted up before publishing, so the new song goes out under a new number; a later
        // change of its cover publishes the same number again.
        ++m_trackNumber;
        publishTrack();
    });
    connect(playback, &PlaybackController::albumArtChanged, this, &DesktopIntegration::publishTrack);
    connect(playback, &PlaybackController::mutedChanged, this, &DesktopIntegration::publishVolume);
    if (m_volume)
        connect(m_volume, &VolumeControl::levelChanged, this, &DesktopIntegration::publishVolume);
    connect(playback->catalogue()->stations(), &StationListModel::countChanged, this, &DesktopIntegration::publishCatalogue);

    connect(controls, &plugins::MediaControls::playRequested, this, &DesktopIntegration::play);
    connect(controls, &plugins::MediaControls::pauseRequested, this, &DesktopIntegration::pause);
    connect(controls, &plugins::MediaControls::playPauseRequested, this, &DesktopIntegration::playPause);
    connect(controls, &plugins::MediaControls::stopRequested, this, &DesktopIntegration::stop);
    connect(controls, &plugins::MediaControls::nextRequested, this, [this] { step(+1); });
    connect(controls, &plugins::MediaControls::previousRequested, this, [this] { step(-1); });
    connect(controls, &plugins::MediaControls::volumeRequested, this, &DesktopIntegration::setVolume);
    connect(controls, &plugins::MediaControls::raiseRequested, this, &DesktopIntegration::raise);
    connect(controls, &plugins::MediaControls::quitRequested, this, &DesktopIntegration::quitRequested);

    // The connections above tell of changes only, so the present state is published once here.
    publishVolume();
    publishCatalogue();
    publishTrack();
    publishStatus();
}

Status DesktopIntegration::playbackStatus() const
{
    if (!m_playback || m_playback->catalogue()->currentStationId() == -1)
        return Status::Stopped;
    // A reconnection counts as Playing even if the engine last reported false, so a dropped
    // connection does not show as a pause, and the pause key still acts during it.
    if (m_playback->reconnecting() || m_enginePlaying)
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
    if (!m_links.mediaControls || !m_playback)
        return;
    plugins::MediaControls::Track track;
    track.title = m_playback->title();
    track.artist = m_playback->artist();
    track.album = m_playback->catalogue()->currentInList().name();
    track.artUrl = m_playback->albumArtUrl();
    track.number = m_trackNumber;
    m_links.mediaControls->setTrack(track);
}

void DesktopIntegration::publishCatalogue()
{
    if (!m_links.mediaControls || !m_playback)
        return;
    // One station is enough for both directions, since step() wraps around the list.
    const bool any = m_playback->catalogue()->stations()->count() > 0;
    m_links.mediaControls->setCanGoNext(any);
    m_links.mediaControls->setCanGoPrevious(any);
    publishTrack();
}

void DesktopIntegration::play()
{
    if (m_playback->catalogue()->currentStationId() == -1) {
        // Nothing chosen yet: the media key starts the first station of the catalogue.
        if (m_playback->catalogue()->stations()->count() > 0)
            m_playback->stationSelect(0);
        return;
    }
    // playerPlay() is the play/stop toggle, used by pause() and stop() too. Without this test, a
    // Play request during playback would end it.
    if (playbackStatus() != Status::Playing)
        m_playback->playerPlay();
}

void DesktopIntegration::pause()
{
    if (playbackStatus() == Status::Playing)
        m_playback->playerPlay();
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
    // Set before the toggle, so that a report arriving during the call already finds it.
    m_stopped = true;
    if (wasPlaying)
        m_playback->playerPlay(); // the answer (false) publishes Stopped
    else
        publishStatus();
}

void DesktopIntegration::step(int direction)
{
    const int count = m_playback->catalogue()->stations()->count();
    if (count == 0)
        return;
    const int row = m_playback->catalogue()->currentRow();
    // Adding count keeps the left side of % from going negative. With 5 stations, next from row 4
    // gives (4 + 1 + 5) % 5 = 0 and previous from row 0 gives (0 - 1 + 5) % 5 = 4. With no current
    // row, next takes row 0 and previous row 4.
    const int next = row < 0 ? (direction > 0 ? 0 : count - 1) : (row + direction + count) % count;
    m_playback->stationSelect(next);
}

void DesktopIntegration::setVolume(double volume)
{
    // 0 is the speaker button's mute, which keeps the level to come back to; more sets the
    // level and lifts a mute.
    const bool wantMuted = volume <= 0.0;
    if (!wantMuted && m_volume)
        m_volume->setLevel(volume);
    // playerMute() toggles, so it is called only when the state differs; mutedChanged then
    // publishes. Otherwise the volume is published here, which corrects the desktop's figure:
    // without a volume control, a request for 0.5 while unmuted is answered with 1.0.
    if (wantMuted != m_playback->muted())
        m_playback->playerMute();
    else
        publishVolume();
}

void DesktopIntegration::publishVolume()
{
    if (!m_links.mediaControls || !m_playback)
        return;
    const double level = m_volume ? m_volume->level() : 1.0;
    m_links.mediaControls->setVolume(m_playback->muted() ? 0.0 : level);
}

void DesktopIntegration::raise()
{
    // The window manager is used only if there is no tray icon or it did not show the window.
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
    connect(m_playback, &PlaybackController::songChanged, this, &DesktopIntegration::songChanged);
    connect(m_playback, &PlaybackController::albumArtChanged, this, [this] {
        // A cover change counts only while a wait is running; one that comes after the timer has
        // fired brings no second notification.
        if (m_songPending && m_coverWait.isActive()) {
            m_coverWait.stop();
            notifySong();
        }
    });
}

bool DesktopIntegration::windowInBackground() const
{
    plugins::WindowManager *window = m_links.windowManager;
    // Without a window manager the window counts as being in the background, so notifications are
    // still shown.
    return !window || !window->isVisible() || window->isMinimized() || !window->isFocused();
}

void DesktopIntegration::songChanged()
{
    const bool same = m_playback->artist() == m_lastArtist && m_playback->title() == m_lastTitle;
    // Remembered before the checks below, so a song first heard with the window in front is not
    // announced when the station repeats it later.
    m_lastArtist = m_playback->artist();
    m_lastTitle = m_playback->title();
    if (same)
        return; // a pending notification of this song stays pending
    // The previous song's wait is dropped even if the new song gets no notification itself.
    m_songPending = false;
    m_coverWait.stop();
    if (!m_links.notifications || !AppSettings::songNotificationsEnabled())
        return;
    if (m_playback->artist().isEmpty() && m_playback->title().isEmpty())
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
    const QString title = m_playback->title();
    const QString artist = m_playback->artist();
    // Title, artist and serial are captured by value, since playback may have moved on when the
    // download ends. If song A took serial 1 and song B then took 2, A's late cover finds 1 != 2
    // and shows nothing.
    const quint64 serial = ++m_notifySerial;
    auto show = [this, title, artist, serial](const QImage &cover) {
        // A newer song went out meanwhile; this one would only replace it with an old one.
        if (serial != m_notifySerial || !m_links.notifications)
            return;
        if (auto status = m_links.notifications->show(title, artist, cover); !status)
            qCWarning(lcApp).noquote() << "song notification:" << status.error();
    };
    const QUrl cover(m_playback->albumArtUrl());
    if (!cover.isValid() || cover.isEmpty()) {
        show({});
        return;
    }
    m_http.get(cover, this, [show](const HttpResponse &response) {
        QImage picture;
        // Any other status, or a body that is no readable picture, leaves the image null, and the
        // notification goes without a cover.
        if (response.status == 200)
            picture.loadFromData(response.body);
        show(picture);
    });
}

} // namespace app
