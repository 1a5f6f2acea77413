/*
 * Holds the volume level and passes each change to the player at once, while writing it to the
 * preferences only after a pause. Keys and the wheel go through step() into setLevel(), so
 * clamping and rounding happen in one place. start() loads the stored level without scheduling a
 * save.
 */
#include "app/playback/volume_control.h"

#include <cmath>

#include "app/common/preference_store.h"
#include "engine/engine.h"
#include "engine/player_channel.h"

namespace app {

namespace {

const QString kVolumeKey = QStringLiteral("volume");
constexpr int kSaveDelayMs = 400;
constexpr int kWheelNotch = 120;

double clampLevel(double level)
{
    return level < 0.0 ? 0.0 : level > 1.0 ? 1.0 : level;
}

} // namespace

VolumeControl::Links VolumeControl::Links::fromEngine()
{
    Links links;
    if (auto *engine = engine::Engine::instance())
        links.requests = engine->platformMessenger();
    return links;
}

VolumeControl::VolumeControl(QObject *parent)
    : VolumeControl(Links::fromEngine(), parent)
{
}

VolumeControl::VolumeControl(Links links, QObject *parent)
    : QObject(parent)
    , m_links(std::move(links))
{
    m_saveDelay.setSingleShot(true);
    m_saveDelay.setInterval(kSaveDelayMs);
    connect(&m_saveDelay, &QTimer::timeout, this, &VolumeControl::save);
}

VolumeControl::~VolumeControl()
{
    // A change still waiting for the timer would be lost here without this save.
    if (m_saveDelay.isActive())
        save();
}

double VolumeControl::storedLevel()
{
    bool ok = false;
    const double level = openPreferenceStore()->value(kVolumeKey).toDouble(&ok);
    return ok && level >= 0.0 && level <= 1.0 ? level : 1.0;
}

void VolumeControl::start()
{
    if (m_started)
        return;
    m_started = true;
    const double stored = storedLevel();
    if (stored != m_level) {
        m_level = stored;
        emit levelChanged();
    }
    if (m_level != 1.0)
        send();
}

void VolumeControl::setLevel(double level)
{
    // NaN fails both comparisons in clampLevel() and would pass through it unchanged.
    if (std::isnan(level))
        return;
    // Whole percent: what the slider shows, and what the preference file keeps.
    level = std::round(clampLevel(level) * 100.0) / 100.0;
    if (level == m_level)
        return;
    m_level = level;
    emit levelChanged();
    send();
    // Starting a running timer restarts it, so the save comes 400 ms after the last change.
    m_saveDelay.start();
}

void VolumeControl::step(int steps)
{
    setLevel(m_level + kStep * steps);
}

void VolumeControl::wheel(int angleDelta)
{
    m_wheelRemainder += angleDelta;
    const int notches = m_wheelRemainder / kWheelNotch;
    // The remainder keeps its sign: a delta of 150 makes one step and leaves 30, and -150 makes
    // one step down and leaves -30.
    m_wheelRemainder -= notches * kWheelNotch;
    if (notches != 0)
        step(notches);
}

void VolumeControl::send()
{
    engine::MethodChannel(m_links.requests, player_channel::kPlayer, this)
        .invokeMethod(player_channel::request::kPlayerVolume, m_level, [](const engine::MethodReply &) {});
}

void VolumeControl::save()
{
    auto store = openPreferenceStore();
    store->setValue(kVolumeKey, m_level);
    store->sync();
}

} // namespace app
