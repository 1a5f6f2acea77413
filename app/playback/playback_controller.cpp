#include "app/playback/playback_controller.h"

#include <memory>
#include <utility>

#include "engine/player_channel.h"
#include "app/common/app_log.h"
#include "app/common/placeholder_image.h"
#include "app/common/preference_store.h"
#include "app/stations/station_catalogue.h"
#include "app/stations/station_rules.h"

namespace app {

PlaybackController::PlaybackController(StationCatalogue *catalogue, QPointer<engine::Messenger> requests,
                                       QPointer<engine::Messenger> calls, QObject *parent)
    : QObject(parent)
    , m_catalogue(catalogue)
    , m_requests(std::move(requests))
    , m_calls(std::move(calls))
    , m_starts([this] { return playerRequests(); })
    , m_reconnector(*this, m_starts)
{
    connect(&m_nowPlaying, &NowPlaying::songChanged, this, &PlaybackController::songChanged);
    connect(&m_nowPlaying, &NowPlaying::albumArtChanged, this, &PlaybackController::albumArtChanged);
    connect(&m_reconnector, &Reconnector::activeChanged, this, &PlaybackController::reconnectingChanged);
}

void PlaybackController::start()
{
    engine::MethodChannel(m_calls, player_channel::kPlayer, this)
        .setMethodCallHandler([this](const engine::MethodCall &call, const engine::MethodChannel::Result &result) {
            handleMethod(call, result);
        });
}

// ---------------------------------------------------------------- selection and playback

engine::MethodChannel PlaybackController::playerRequests() const
{
    return engine::MethodChannel(m_requests, player_channel::kPlayer, const_cast<PlaybackController *>(this));
}

void PlaybackController::stationSelect(int row)
{
    select(m_catalogue->station(row));
}

void PlaybackController::select(const Station &station, Chooser chooser)
{
    // The listener chose: whatever the attempts were after is dropped, even if this record
    // turns out unusable.
    m_reconnector.cancel();
    QString error;
    auto selection = stationSelection(station.record(), m_isVip, m_networkPreference, &error);
    if (!selection) {
        qCWarning(lcApp) << "stationSelect:" << error;
        return;
    }
    m_catalogue->setCurrentStation(station);
    if (chooser == Chooser::Listener)
        emit drawerCloseRequested();

    if (!selection->historyPath) {
        qCWarning(lcApp) << "stationSelect: the station's meta is not text";
        return;
    }
    m_catalogue->setHistoryPath(*selection->historyPath);
    m_catalogue->showCurrentStation();
    m_starts.send(std::move(selection->playStart),
                  [this, name = selection->name](const engine::MethodReply &reply) { onPlayStartAnswer(name, reply); });
}

void PlaybackController::onPlayStartAnswer(const QString &stationName, const engine::MethodReply &reply)
{
    // Replaced by a newer choice: that one's answer speaks for what plays.
    if (reply.kind == engine::MethodReply::Kind::Error && reply.errorCode == player_channel::error::kStreamCreationCancelled)
        return;
    // The engine sets its own playing state with its answer, so the button follows it here: a
    // new stream plays, and a stream that could not be created leaves nothing playing (the
    // old one is freed first). A request the engine refused changed nothing there.
    if (reply.kind == engine::MethodReply::Kind::Success) {
        setPlaying(!m_starts.leftPaused());
        return;
    }
    if (reply.kind == engine::MethodReply::Kind::Error) {
        if (reply.errorCode == player_channel::error::kStreamCreationFailed)
            setPlaying(false);
        qCWarning(lcApp).noquote() << "playStart:" << QString::fromStdString(reply.errorCode) << "-"
                                          << QString::fromStdString(reply.errorMessage);
    } else {
        qCWarning(lcApp) << "playStart: the player engine does not implement it";
    }
    emit toastRequested(QStringLiteral("Could not play ") + stationName, false);
}

void PlaybackController::playerPlay()
{
    if (m_reconnector.active()) {
        m_reconnector.stop();
        return;
    }
    const quint64 start = m_starts.latest();
    playerRequests().invokeMethod(player_channel::request::kPlayToggle, nullptr, [this, start](const engine::MethodReply &reply) {
        if (reply.kind != engine::MethodReply::Kind::Success || !reply.value.isBool())
            return;
        setPlaying(reply.value.toBool());
        m_starts.toggleAnswered(start, reply.value.toBool());
    });
}

void PlaybackController::playerMute()
{
    playerRequests().invokeMethod(player_channel::request::kPlayerMute, nullptr, [this](const engine::MethodReply &reply) {
        if (reply.kind == engine::MethodReply::Kind::Success && reply.value.isBool())
            setMuted(reply.value.toBool());
    });
}

void PlaybackController::askPlayback(std::function<void(std::optional<Playback>)> done)
{
    // Sent back to back: the engine answers in order, and nothing from this thread comes
    // between them, so both answers speak of the same stream.
    auto present = std::make_shared<std::optional<bool>>();
    playerRequests().invokeMethod(player_channel::request::kIsPlaying, nullptr, [present](const engine::MethodReply &reply) {
        if (reply.kind == engine::MethodReply::Kind::Success && reply.value.isBool())
            *present = reply.value.toBool();
        else if (reply.kind == engine::MethodReply::Kind::Success)
            qCWarning(lcApp) << "isPlaying: the answer is not a boolean";
    });
    playerRequests().invokeMethod(player_channel::request::kIsStreamPaused, nullptr, [present, done = std::move(done)](const engine::MethodReply &reply) {
        if (!present->has_value()) {
            done(std::nullopt);
            return;
        }
        if (!**present) {
            done(Playback::None);
            return;
        }
        // An engine that cannot tell has no paused streams to tell of.
        const bool paused = reply.kind == engine::MethodReply::Kind::Success && reply.value.isBool() && reply.value.toBool();
        done(paused ? Playback::Paused : Playback::Playing);
    });
}

void PlaybackController::isPlaying(std::function<void(bool)> done)
{
    askPlayback([this, done = std::move(done)](std::optional<Playback> state) {
        if (!state) {
            done(false);
            return;
        }
        const bool playing = *state == Playback::Playing;
        setPlaying(playing);
        done(playing);
    });
}

void PlaybackController::followEngineOnRadioPanel()
{
    askPlayback([this](std::optional<Playback> state) {
        if (!state)
            return;
        // A paused stream shows the play symbol, yet it is still the station on the panel.
        setPlaying(*state == Playback::Playing);
        // A station still connecting is the panel's station too.
        if (*state == Playback::None && m_starts.outstanding() == 0)
            return;
        m_catalogue->fetchStations(false, [this](const QString &error) {
            if (!error.isEmpty()) {
                qCWarning(lcApp) << "fetchStations:" << error;
                return;
            }
            if (m_catalogue->refreshCurrentStation())
                m_catalogue->showCurrentStation();
        });
    });
}

void PlaybackController::reselectCurrentStation()
{
    if (m_catalogue->currentStationId() == -1)
        return;
    // Attempts under way pick the new address with their next try.
    if (m_reconnector.active())
        return;
    // The drawer closes now, as for any selection, not once the engine has answered: by then
    // the listener may have opened it again.
    emit drawerCloseRequested();
    // Only a station that plays, or is on its way: a paused or stopped one stays as the
    // listener left it (a new playStart would start it).
    askPlayback([this](std::optional<Playback> state) {
        if (state != Playback::Playing && m_starts.outstanding() == 0)
            return;
        // As today's list has it; a Station stays valid when the list is replaced meanwhile.
        if (const Station station = m_catalogue->currentInList(); !station.isNull())
            select(station, Chooser::Program);
    });
}

// ---------------------------------------------------------------- the engine's calls

void PlaybackController::handleMethod(const engine::MethodCall &call, const engine::MethodChannel::Result &result)
{
    const std::string &name = call.method;
    if (name == player_channel::notification::kPlayBtn) {
        setPlaying(false);
    } else if (name == player_channel::notification::kStopBtn) {
        setPlaying(true);
    } else if (name == player_channel::notification::kUpdateMeta) {
        const engine::Value *artist = call.argument.isMap() ? call.argument.toMap().find(player_channel::key::kArtist) : nullptr;
        const engine::Value *title = call.argument.isMap() ? call.argument.toMap().find(player_channel::key::kTitle) : nullptr;
        if (!artist || !title || !artist->isString() || !title->isString()) {
            result.error(player_channel::error::kInvalidArguments, player_channel::error::kExpectedSong);
            return;
        }
        m_nowPlaying.setSong(QString::fromStdString(artist->toString()), QString::fromStdString(title->toString()));
    } else if (name == player_channel::notification::kStreamEnded) {
        m_reconnector.onStreamEnded(call.argument);
    } else if (name == player_channel::notification::kRecordStopped) {
        const engine::Value *text = call.argument.isMap() ? call.argument.toMap().find(player_channel::key::kText) : nullptr;
        emit recordStopped(text && text->isString() ? QString::fromStdString(text->toString()) : QString());
    } else if (name == player_channel::notification::kIsPaused) {
        const engine::Value *paused = call.argument.isMap() ? call.argument.toMap().find(player_channel::key::kIsPaused) : nullptr;
        if (!paused || !paused->isBool()) {
            result.error(player_channel::error::kInvalidArguments, player_channel::error::kExpectedIsPaused);
            return;
        }
        setMuted(paused->toBool());
    } else {
        result.notImplemented();
        return;
    }
    result.success();
}

// ---------------------------------------------------------------- now playing

QString PlaybackController::placeholderImage() const
{
    return placeholderImageUrl();
}

// ---------------------------------------------------------------- the network preference

void PlaybackController::loadNetworkPreference()
{
    const auto store = openPreferenceStore();
    if (store->status() != QSettings::NoError) {
        qCWarning(lcApp) << "loadNetworkPreference: the preference store cannot be read";
        return;
    }
    const QVariant stored = store->value(QStringLiteral("networkPreference"));
    if (!stored.isValid())
        m_networkPreference = QStringLiteral("both");
    else if (stored.typeId() == QMetaType::QString)
        m_networkPreference = stored.toString();
    else {
        // A list or other non-text value cannot travel as the preference; it stays unread.
        qCWarning(lcApp) << "loadNetworkPreference: the stored networkPreference is not text";
        return;
    }
    emit networkPreferenceChanged();
}

// ---------------------------------------------------------------- field setters

void PlaybackController::setPlaying(bool playing)
{
    emit playbackReported(playing);
    if (m_playing == playing)
        return;
    m_playing = playing;
    emit playingChanged();
}

void PlaybackController::setMuted(bool muted)
{
    if (m_muted == muted)
        return;
    m_muted = muted;
    emit mutedChanged();
}

} // namespace app
