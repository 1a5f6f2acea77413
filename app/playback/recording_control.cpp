/*
 * Turns recording on and off by asking the player, and shows a change only once the player has
 * answered. A click, a new folder or a new partial-song choice ends in send(); the reply goes
 * through setShown() to the signal and the tray label. The wish and the shown state are kept
 * apart, because they differ while a request is on its way. A serial number shared by send() and
 * stoppedByPlayer() decides which reply still counts. start() loads the kept settings and connects
 * the tray.
 */
#include "app/playback/recording_control.h"

#include <QDir>
#include <QStandardPaths>

#include "app/common/preference_store.h"
#include "app/playback/tray_menu_sections.h"
#include "app/playback/playback_controller.h"
#include "engine/engine.h"
#include "engine/player_channel.h"
#include "plugins/api/tray_icon.h"

namespace app {

namespace {

const QString kFolderKey = QStringLiteral("recordFolder");
const QString kDropPartialKey = QStringLiteral("recordDropPartial");
// The menu entry carries this key and the click handler in start() compares against it, so both
// must use the same constant.
const QString kTrayKey = QStringLiteral("record");

} // namespace

RecordingControl::Links RecordingControl::Links::fromEngine()
{
    // Without an engine instance, requests stays null.
    Links links;
    if (auto *engine = engine::Engine::instance())
        links.requests = engine->platformMessenger();
    links.tray = plugins::TrayIcon::get();
    return links;
}

RecordingControl::RecordingControl(QObject *parent)
    : RecordingControl(Links::fromEngine(), parent)
{
}

RecordingControl::RecordingControl(Links links, QObject *parent)
    : QObject(parent)
    , m_links(std::move(links))
    , m_folder(defaultFolder())
{
}

RecordingControl::~RecordingControl() = default;

QString RecordingControl::defaultFolder()
{
    // Qt returns an empty string when it cannot determine the location; without the fallback the
    // folder would be relative to the working directory.
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (music.isEmpty())
        music = QDir::homePath() + QStringLiteral("/Music");
    return QDir(music).filePath(QStringLiteral("Orvane Radio"));
}

void RecordingControl::setPlayback(PlaybackController *playback)
{
    if (m_playback == playback)
        return;
    if (m_playback)
        disconnect(m_playback, nullptr, this, nullptr);
    m_playback = playback;
    if (m_playback)
        connect(m_playback, &PlaybackController::recordStopped, this, &RecordingControl::stoppedByPlayer);
    emit playbackChanged();
}

void RecordingControl::start()
{
    if (m_started)
        return;
    // A second pass would connect the tray handler twice, and each click would then toggle on and
    // straight off again.
    m_started = true;
    auto store = openPreferenceStore();
    const QString folder = store->value(kFolderKey).toString();
    // Assigned directly instead of through setFolder(), so loading neither writes the value back
    // nor sends a request. A missing or empty entry keeps the default.
    if (!folder.isEmpty() && folder != m_folder) {
        m_folder = folder;
        emit folderChanged();
    }
    const bool drop = store->value(kDropPartialKey).toBool();
    if (drop != m_dropPartial) {
        m_dropPartial = drop;
        emit dropPartialChanged();
    }
    if (plugins::TrayIcon *tray = m_links.tray) {
        connect(tray, &plugins::TrayIcon::menuItemTriggered, this, [this](const QString &key) {
            if (key == kTrayKey)
                toggle();
        });
    }
    updateTrayMenu();
}

void RecordingControl::setFolder(const QString &folder)
{
    // Normalised before the comparison, so " /music/radio/ " equals a current "/music/radio" and
    // changes nothing.
    const QString chosen = folder.trimmed().isEmpty() ? defaultFolder() : QDir::cleanPath(folder.trimmed());
    if (chosen == m_folder)
        return;
    m_folder = chosen;
    auto store = openPreferenceStore();
    store->setValue(kFolderKey, m_folder);
    store->sync();
    emit folderChanged();
    // A repeated "on" request carries the new folder to the player; while off, the next start
    // picks it up.
    if (m_wanted)
        send();
}

void RecordingControl::setDropPartial(bool drop)
{
    if (drop == m_dropPartial)
        return;
    m_dropPartial = drop;
    auto store = openPreferenceStore();
    store->setValue(kDropPartialKey, m_dropPartial);
    store->sync();
    emit dropPartialChanged();
    if (m_wanted)
        send();
}

void RecordingControl::setRecording(bool on)
{
    // Compared with the wish, not the shown state: a second click before the answer arrives asks
    // for off.
    if (on == m_wanted)
        return;
    m_wanted = on;
    send();
}

void RecordingControl::send()
{
    engine::Map arguments{{player_channel::key::kRecord, m_wanted}};
    if (m_wanted) {
        arguments.set(player_channel::key::kFolder, m_folder.toStdString());
        arguments.set(player_channel::key::kDropPartial, m_dropPartial);
    }
    // If "on" goes out as 1 and "off" as 2, a late answer to 1 no longer matches and is ignored.
    const quint64 serial = ++m_serial;
    // Becomes null when this object is destroyed, so the reply must test it before touching any
    // member.
    QPointer<RecordingControl> self(this);
    engine::MethodChannel(m_links.requests, player_channel::kPlayer, this)
        .invokeMethod(player_channel::request::kPlayerRecord, engine::Value(std::move(arguments)),
                      [self, serial](const engine::MethodReply &reply) {
                          if (!self || serial != self->m_serial)
                              return; // a newer request decides
                          if (reply.kind == engine::MethodReply::Kind::Success && reply.value.isBool()) {
                              self->setShown(reply.value.toBool());
                              return;
                          }
                          // Reached on an error, no answer, or a success without a bool.
                          // Withdrawing the wish makes the next toggle() ask for on again; only an
                          // error brings a message to show.
                          self->m_wanted = false;
                          self->setShown(false);
                          if (reply.kind == engine::MethodReply::Kind::Error)
                              self->fail(QString::fromStdString(reply.errorMessage));
                      });
}

void RecordingControl::stoppedByPlayer(const QString &text)
{
    // Left set, the next toggle() would ask for off, and a folder change would request recording
    // again.
    m_wanted = false;
    ++m_serial; // an answer still on its way no longer counts
    setShown(false);
    fail(tr("Recording stopped: %1").arg(text));
}

void RecordingControl::setShown(bool recording)
{
    if (recording == m_recording)
        return;
    m_recording = recording;
    emit recordingChanged();
    updateTrayMenu();
}

void RecordingControl::fail(const QString &text)
{
    // Borrows the playback's toast signal; with no playback attached, the text is dropped.
    if (m_playback)
        emit m_playback->toastRequested(text, false);
}

void RecordingControl::updateTrayMenu()
{
    // The label follows the confirmed state, so it changes with the player's answer, not with the
    // click.
    if (TrayMenuSections *menu = TrayMenuSections::of(m_links.tray))
        menu->setSection(TrayMenuSections::Recording,
                         {{kTrayKey, m_recording ? tr("Stop recording") : tr("Record"), true}});
}

} // namespace app
