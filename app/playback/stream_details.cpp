/*
 * Keeps a one-line description of the playing stream up to date. A report that playback runs
 * triggers a request, the reply is turned into text, and a changed text is both signalled and
 * written to the tray tooltip. Replies arrive later, so a serial number shared by requests and
 * station changes decides whether a reply still counts. Nothing is asked until a playback
 * controller has been set.
 */
#include "app/playback/stream_details.h"

#include <QLocale>

#include "app/playback/playback_controller.h"
#include "app/stations/station_catalogue.h"
#include "app/common/system_tray.h"
#include "app/stations/station_rules.h"
#include "engine/engine.h"
#include "engine/player_channel.h"
#include "plugins/api/tray_icon.h"

namespace app {

namespace {

// The decoder names FFmpeg gives, as listeners know the formats.
QString codecName(const std::string &decoder)
{
    static const std::pair<const char *, const char *> kNames[] = {
        {"mp3float", "MP3"}, {"mp3", "MP3"},     {"aac", "AAC"},       {"aac_fixed", "AAC"}, {"aac_latm", "AAC"},
        {"libfdk_aac", "AAC"}, {"vorbis", "Vorbis"}, {"libvorbis", "Vorbis"}, {"opus", "Opus"}, {"libopus", "Opus"},
        {"flac", "FLAC"},
    };
    for (const auto &[name, shown] : kNames) {
        if (decoder == name)
            return QString::fromLatin1(shown);
    }
    // A decoder missing from the table is shown under its own name in capitals, so "alac" becomes
    // "ALAC".
    return QString::fromUtf8(decoder.data(), qsizetype(decoder.size())).toUpper();
}

// An entry that is a whole number within 1..limit, else 0.
std::int64_t count(const engine::Map &map, const char *key, std::int64_t limit)
{
    const engine::Value *value = map.find(key);
    if (!value || !value->isInt())
        return 0;
    const std::int64_t n = value->toInt();
    // Zero doubles as "unknown": describe() tests the result as a condition and leaves that part
    // out.
    return n > 0 && n <= limit ? n : 0;
}

} // namespace

StreamDetails::Links StreamDetails::Links::fromEngine()
{
    Links links;
    if (auto *engine = engine::Engine::instance())
        links.requests = engine->platformMessenger();
    return links;
}

StreamDetails::StreamDetails(QObject *parent)
    : StreamDetails(Links::fromEngine(), parent)
{
}

StreamDetails::StreamDetails(Links links, QObject *parent)
    : QObject(parent)
    , m_links(std::move(links))
{
}

void StreamDetails::setPlayback(PlaybackController *playback)
{
    if (m_playback == playback)
        return;
    if (m_playback) {
        disconnect(m_playback, nullptr, this, nullptr);
        // The catalogue is a sender of its own, so disconnecting the controller alone would leave
        // its station signal attached and the next one would be handled twice if the catalogue is
        // shared.
        disconnect(m_playback->catalogue(), nullptr, this, nullptr);
    }
    m_playback = playback;
    if (playback) {
        connect(playback, &PlaybackController::playbackReported, this, [this](bool playing) {
            if (playing)
                ask();
        });
        connect(playback->catalogue(), &StationCatalogue::currentStationIdChanged, this, [this] {
            // Advancing the serial makes a reply still under way fail the check in ask();
            // otherwise the previous station's details could reappear after being cleared.
            ++m_serial;
            setText({});
        });
        connect(playback, &PlaybackController::songChanged, this, &StreamDetails::showInTray);
    }
    emit playbackChanged();
}

QString StreamDetails::describe(const engine::Value &details)
{
    if (!details.isMap())
        return {};
    const engine::Map &map = details.toMap();
    QStringList parts;
    if (const engine::Value *codec = map.find("codec"); codec && codec->isString() && !codec->toString().empty())
        parts << codecName(codec->toString().substr(0, 32));
    // Adding 500 before the integer division rounds to the nearest thousand: 127600 gives 128100 /
    // 1000 = 128.
    if (const std::int64_t bitrate = count(map, "bitrate", 100'000'000))
        parts << QStringLiteral("%1 kbit/s").arg((bitrate + 500) / 1000);
    // Four significant digits without trailing zeros: 44100 gives 44.1 and 48000 gives 48. The C
    // locale keeps the decimal point whatever the user's locale.
    if (const std::int64_t rate = count(map, "sampleRate", 1'000'000))
        parts << QStringLiteral("%1 kHz").arg(QLocale::c().toString(double(rate) / 1000.0, 'g', 4));
    if (const std::int64_t channels = count(map, "channels", 64))
        parts << (channels == 1 ? QStringLiteral("mono") : channels == 2 ? QStringLiteral("stereo")
                                                                          : QStringLiteral("%1 channels").arg(channels));
    return parts.join(QStringLiteral(" · "));
}

void StreamDetails::ask()
{
    // With two requests open, only the later one matches m_serial when its reply comes. A failed
    // reply leaves the shown text alone.
    const quint64 serial = ++m_serial;
    engine::MethodChannel(m_links.requests, player_channel::kPlayer, this)
        .invokeMethod(player_channel::request::kStreamDetails, nullptr, [this, serial](const engine::MethodReply &reply) {
            if (serial != m_serial || reply.kind != engine::MethodReply::Kind::Success)
                return;
            setText(describe(reply.value));
        });
}

void StreamDetails::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
    showInTray();
}

void StreamDetails::showInTray()
{
    // The song line is playback's; it is there once a song was announced.
    plugins::TrayIcon *tray = systemTrayIcon();
    // Without an artist or a title the tooltip stays as it is.
    if (!tray || !m_playback || (m_playback->artist().isEmpty() && m_playback->title().isEmpty()))
        return;
    const QString song = songTooltip(m_playback->artist(), m_playback->title());
    tray->setToolTip(m_text.isEmpty() ? song : song + QLatin1Char('\n') + m_text);
}

} // namespace app
