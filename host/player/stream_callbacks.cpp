// The metadata relay: the two sync callbacks that turn stream events into notifications.
//
// Both run on the audio library's event thread. They read nothing of PlayerState and send
// nothing themselves: each notification is posted to the player thread, which sends it
// through the outbound player channel in posting order.

#include <string>

#include "engine/console_text.h"
#include "host/player/console_lines.h"
#include "host/player/notification_relay.h"
#include "host/player/player_engine.h"
#include "host/player/stream_title.h"

namespace player {

NotificationRelay &notificationRelay()
{
    // Lives until process exit: library threads may still post while static objects are torn
    // down, and the relay is connected to the player context's destroyed() signal.
    static auto *relay = new NotificationRelay;
    return *relay;
}

void onStreamStall(audio::Handle, audio::Handle, std::uint32_t data, void *)
{
    if (data == 0)
        notificationRelay().post(player_channel::notification::kPlayBtn, nullptr);
    else if (data == 1)
        notificationRelay().post(player_channel::notification::kStopBtn, nullptr);
}

void onStreamMeta(audio::Handle, audio::Handle channel, std::uint32_t, void *)
{
    AudioApi &audio = audioApi();
    // The block stays valid only until the channel's next metadata event, so it is read here,
    // on the event thread, and never handed on as a pointer.
    const char *tags = audio.channelGetTags(channel, audio::TagsMeta);
    if (!tags) {
        writeConsoleLine(Console::Error, "Audio library metadata tags unavailable: " + std::to_string(audio.errorGetCode()) + "\n");
        return;
    }
    const auto text = streamTitleOf(tags);
    if (!text)
        return;
    // The console shows the bytes as the station sent them, its control bytes escaped: a title
    // must not drive the listener's terminal. Queued, not written here: a console nobody reads
    // must not hold up this thread.
    writeConsoleLine(Console::Output, "Metadata: " + engine::consoleText(*text) + "\n");

    const auto parts = splitArtistTitle(*text);
    if (!parts)
        return;
    // Channel strings are UTF-8; a station that sends Latin-1 would otherwise reach the UI as
    // broken text.
    engine::Map song{{player_channel::key::kArtist, utf8TextOf(parts->artist)}, {player_channel::key::kTitle, utf8TextOf(parts->title)}};
    notificationRelay().post(player_channel::notification::kUpdateMeta, std::move(song));
}

void onStreamEnd(audio::Handle, audio::Handle channel, std::uint32_t data, void *)
{
    writeConsoleLine(Console::Error, "Audio library stream ended: " + std::to_string(data) + "\n");
    // Only for the stream that is still the current one when the notice is sent: the UI takes
    // it to mean that nothing plays any more, and a stream replaced meanwhile (its end posted
    // just before the next start freed it) says nothing about the new one.
    notificationRelay().post(player_channel::notification::kStreamEnded, engine::Map{{player_channel::key::kError, std::int64_t(data)}},
                             [channel] { return playerState().currentStream == channel; });
}

} // namespace player
