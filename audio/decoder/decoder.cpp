/*
 * Turns a stream's encoded bytes into interleaved stereo floats at the output's rate and queues
 * them for playback. FFmpeg pulls bytes through readPacket(), decodeLoop() passes packets to the
 * codec, and handleFrame() resamples each frame and writes it to the port's PCM ring, with title
 * markers going to a second ring. One body, run(), does all this on the transport's thread or on
 * one of its own, and the wait helpers hide the difference. A first attempt that trusts the
 * content type records its input, so a wrong type can be replayed with probing. The result is
 * published last, once FFmpeg's objects are freed.
 */
#include "audio/common/thread_name.h"
#include "audio/decoder/decoder.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>


#include "audio/common/clock.h"
#include "audio/decoder/chain_tags.h"
#include "audio/decoder/ffmpeg_api.h"
#include "audio/errors.h"
#include "audio/output/playback_port.h"
#include "audio/stream/meta_store.h"
#include "audio/transport/http_headers.h"
#include "audio/transport/byte_source.h"

namespace audio {

namespace {

constexpr int kAvioBufferSize = 8192;

} // namespace

Decoder::Decoder(CancelToken &token, SpscRing<std::uint8_t> &bytes, ByteSource &source, MetaStore &meta,
                 PlaybackPort &port, std::string contentType, int outputRate)
    : m_token(token)
    , m_bytes(bytes)
    , m_source(source)
    , m_meta(meta)
    , m_port(port)
    , m_contentType(std::move(contentType))
    , m_outputRate(outputRate)
{
}

Decoder::~Decoder()
{
    // This only waits and does not cancel: unless the token is cancelled or the input ends, the
    // destructor blocks for as long as the stream plays.
    join();
}

void Decoder::start()
{
    // On the transport's thread where it offers it: one thread per stream.
    m_hosted = true;
    // m_hosted is set before this call because the body may already be running, and choosing its
    // way to wait by that flag, before hostConsumer() returns. It is taken back below when the
    // offer is refused.
    if (m_source.hostConsumer([this] {
            run();
            // The lock is held across the notify, so join() cannot return, and the object cannot
            // be destroyed, while the condition variable is still in use.
            std::lock_guard lock(m_hostedLock);
            m_hostedDone = true;
            m_hostedDoneCv.notify_all();
        }))
        return;
    m_hosted = false;
    m_thread = std::thread([this] {
        setThreadName("audio-decode");
        run();
    });
}

void Decoder::join()
{
    // A second join() returns at once: the thread is no longer joinable, and m_hostedDone stays
    // true.
    if (m_thread.joinable())
        m_thread.join();
    if (m_hosted) {
        // The transport runs the body exactly once whatever happens (see ByteSource).
        std::unique_lock lock(m_hostedLock);
        m_hostedDoneCv.wait(lock, [this] { return m_hostedDone; });
    }
}

void Decoder::waitFor(std::chrono::milliseconds timeout, const std::function<bool()> &pred)
{
    // In hosted mode this code occupies the transport's own thread, so blocking on the token would
    // hold up the very work that brings the bytes. drive() gets the condition to wait for instead.
    if (m_hosted)
        m_source.drive(timeout, pred);
    else
        m_token.waitFor(timeout, pred);
}

void Decoder::sleepFor(std::chrono::milliseconds timeout)
{
    // The predicate is never true, so arriving bytes do not cut the pause short, just as the
    // token's sleepFor() ignores notify().
    if (m_hosted)
        m_source.drive(timeout, [] { return false; });
    else
        m_token.sleepFor(timeout);
}

// FFmpeg's read callback: it blocks until it has at least one byte, and otherwise returns an error
// code. It never returns 0.
int Decoder::readPacket(void *selfPtr, std::uint8_t *buffer, int size)
{
    auto *self = static_cast<Decoder *>(selfPtr);
    for (;;) {
        if (self->m_token.cancelled())
            return AVERROR_EXIT;
        // Until the first audio, the total read is limited, so data that never decodes ends in an
        // error instead of being read for ever. The test comes before the read, so the last read
        // may run past the budget by up to one buffer.
        if (!self->firstAudio() && self->m_bytesRead >= self->m_budget)
            return AVERROR_INVALIDDATA;
        // After the first audio the limit counts from the last PCM written: handleFrame() moves
        // m_bytesAtLastAudio forward with each block, so a healthy stream never comes near a
        // total.
        if (self->firstAudio() && self->m_bytesRead - self->m_bytesAtLastAudio >= kMaxBytesWithoutAudio)
            return AVERROR_INVALIDDATA;
        // The second attempt first gets the bytes the first one took from the ring. With 20000
        // bytes kept and reads of 8192, it returns 8192, 8192 and 3616, and then goes on with the
        // ring where the first attempt left off.
        if (!self->m_recording && self->m_replayPos < self->m_replay.size()) {
            const std::size_t n = std::min(std::size_t(size), self->m_replay.size() - self->m_replayPos);
            std::memcpy(buffer, self->m_replay.data() + self->m_replayPos, n);
            self->m_replayPos += n;
            self->m_bytesRead += n;
            return int(n);
        }
        // ended() is read before the ring: once it is true the ring holds everything.
        const bool ended = self->m_source.ended();
        const std::size_t n = self->m_bytes.read(buffer, std::size_t(size));
        if (n > 0) {
            self->m_bytesRead += n;
            // Only the attempt that trusts the content type records, and only until audio appears,
            // so the copy cannot grow beyond the start of the stream.
            if (self->m_recording && !self->firstAudio())
                self->m_replay.append(reinterpret_cast<const char *>(buffer), n);
            self->m_source.bytesConsumed();
            return int(n);
        }
        if (ended)
            return AVERROR_EOF;
        // The wait is bounded so that the loop comes back to the cancel check at least about every
        // 250 ms, even where the wait itself does not look at the token.
        self->waitFor(std::chrono::milliseconds(250), [self] {
            return self->m_bytes.readAvailable() > 0 || self->m_source.ended();
        });
    }
}

int Decoder::interrupted(void *selfPtr)
{
    // FFmpeg polls this during blocking work; 1 makes it give up.
    return static_cast<Decoder *>(selfPtr)->m_token.cancelled() ? 1 : 0;
}

void Decoder::run()
{
    m_ff = ffmpeg();
    if (!m_ff) {
        // The error is stored before the release store of inputEnded, so a reader that sees the
        // flag with acquire also sees the reason. m_error and m_finished below form the same kind
        // of pair.
        m_port.endError.store(ErrorCodec, std::memory_order_relaxed);
        m_port.inputEnded.store(true, std::memory_order_release);
        m_error.store(ErrorCodec, std::memory_order_release);
        m_finished.store(true, std::memory_order_release);
        m_token.notify();
        return;
    }
    const bool typed = demuxerForContentType(m_contentType) != nullptr;
    m_recording = typed;
    m_budget = typed ? kTrustedTypeBudget : kMaxBytesBeforeAudio;
    int result = open(typed);
    if (result == Ok)
        result = decodeLoop();
    // Only ErrorFormat before any audio earns a second attempt. Once PCM has been written a replay
    // would play it twice, and a codec or memory error says nothing about the content type.
    if (typed && !firstAudio() && result == ErrorFormat && !m_token.cancelled()) {
        // The content type named the wrong format: start over with probing, from byte 0.
        close();
        m_recording = false;
        m_replayPos = 0;
        // Byte positions must restart with the replay, because m_bytesRead serves as a stream
        // position for titles and is measured against the new budget.
        m_bytesRead = 0;
        m_budget = kMaxBytesBeforeAudio;
        m_streamIndex = -1;
        m_formatName.clear();
        m_codecName.clear();
        result = open(false);
        if (result == Ok)
            result = decodeLoop();
    }
    m_replay = std::string();
    close();
    // The transport's reason (a read time-out, a broken connection) explains an end or an
    // unreadable tail better than the decoder's view of it.
    if (m_source.ended() && m_source.error() != Ok &&
        (result == Ok || result == ErrorFormat || result == ErrorEnded))
        result = m_source.error();
    // Cancelling overrides every other result, since it makes reads and waits fail in ways that
    // look like other errors.
    if (m_token.cancelled())
        result = ErrorCancelled;
    m_port.endError.store(result, std::memory_order_relaxed);
    m_port.inputEnded.store(true, std::memory_order_release);
    m_error.store(result, std::memory_order_release);
    m_finished.store(true, std::memory_order_release);
    // Comes after all the stores, so a waiter woken by it finds the final state.
    m_token.notify();
}

// Builds the input, the demuxer and the codec in member variables. An early return leaves them
// partly built, and run() calls close() after success and failure alike.
int Decoder::open(bool trustContentType)
{
    m_format = m_ff->avformat_alloc_context();
    auto *buffer = static_cast<std::uint8_t *>(m_ff->av_malloc(kAvioBufferSize));
    if (!m_format || !buffer) {
        m_ff->av_free(buffer);
        return ErrorMemory;
    }
    m_avio = m_ff->avio_alloc_context(buffer, kAvioBufferSize, 0, this, &Decoder::readPacket, nullptr, nullptr);
    if (!m_avio) {
        // Without an I/O context nothing owns the buffer yet, so it is freed here; afterwards
        // close() frees it through the context.
        m_ff->av_free(buffer);
        return ErrorMemory;
    }
    m_avio->seekable = 0;
    m_format->pb = m_avio;
    // Tells FFmpeg that the I/O context is the caller's, so closing the format leaves m_avio for
    // close() to free.
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    m_format->interrupt_callback.callback = &Decoder::interrupted;
    m_format->interrupt_callback.opaque = this;

    const char *demuxer = trustContentType ? demuxerForContentType(m_contentType) : nullptr;
    // A null input makes FFmpeg probe. That happens on the second attempt, and also on the first
    // if this FFmpeg build lacks the named demuxer.
    const AVInputFormat *input = demuxer ? m_ff->av_find_input_format(demuxer) : nullptr;
    AVDictionary *options = nullptr;
    if (!input) {
        // Probing, bounded: enough for any audio format's first frames, far less than the
        // 1 MiB (seconds of a live stream) FFmpeg would wait for by default.
        m_ff->av_dict_set(&options, "formatprobesize", "32768", 0);
        m_ff->av_dict_set(&options, "probesize", "32768", 0);
    }
    const int opened = m_ff->avformat_open_input(&m_format, nullptr, input, &options);
    m_ff->av_dict_free(&options);
    if (opened < 0) {
        m_format = nullptr; // freed by avformat_open_input on failure; m_avio is still ours
        if (m_token.cancelled())
            return ErrorCancelled;
        // The order matters: a transport error explains a failed open better than the data does,
        // and a body that ended cleanly without a byte is an ended stream, not a bad format.
        if (m_source.ended() && m_source.error() != Ok)
            return m_source.error();
        if (m_source.ended() && m_bytesRead == 0)
            return ErrorEnded;
        return ErrorFormat;
    }
    m_formatName = m_format->iformat && m_format->iformat->name ? m_format->iformat->name : "";
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        AVStream *st = m_format->streams[i];
        // The first audio stream is taken; all others, further audio streams included, are marked
        // so that the demuxer may drop their packets.
        if (m_streamIndex < 0 && st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            m_streamIndex = int(i);
        else
            st->discard = AVDISCARD_ALL;
    }
    if (m_streamIndex < 0)
        return ErrorFormat;
    AVStream *st = m_format->streams[m_streamIndex];
    const AVCodec *codec = m_ff->avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec)
        return ErrorFormat;
    m_codec = m_ff->avcodec_alloc_context3(codec);
    if (!m_codec)
        return ErrorMemory;
    if (m_ff->avcodec_parameters_to_context(m_codec, st->codecpar) < 0)
        return ErrorCodec;
    m_codec->pkt_timebase = st->time_base;
    if (m_ff->avcodec_open2(m_codec, codec, nullptr) < 0)
        return ErrorCodec;
    m_codecName = codec->name ? codec->name : "";
    m_chainedFlac = m_formatName == "ogg" && m_codecName == "flac";
    return Ok;
}

int Decoder::decodeLoop()
{
    AVPacket *packet = m_ff->av_packet_alloc();
    AVFrame *frame = m_ff->av_frame_alloc();
    if (!packet || !frame) {
        m_ff->av_packet_free(&packet);
        m_ff->av_frame_free(&frame);
        return ErrorMemory;
    }
    int result = Ok;
    std::int64_t lastPos = -1;
    bool stop = false;
    // Takes every frame the codec has ready, as one packet may yield none or several. False means
    // handleFrame() gave up, which it does only on cancel.
    auto receive = [&] {
        while (m_ff->avcodec_receive_frame(m_codec, frame) == 0) {
            const bool ok = handleFrame(frame, lastPos);
            m_ff->av_frame_unref(frame);
            if (!ok)
                return false;
        }
        return true;
    };
    while (!stop && !m_token.cancelled()) {
        const int r = m_ff->av_read_frame(m_format, packet);
        if (r == AVERROR(EAGAIN))
            continue;
        if (r < 0) {
            // AVERROR_EOF: the body ended. Anything else with the transport still open is
            // data the demuxer cannot follow (or no audio within the first bytes).
            if (r != AVERROR_EOF && r != AVERROR_EXIT && !m_source.ended())
                result = ErrorFormat;
            break;
        }
        if (packet->stream_index != m_streamIndex) {
            m_ff->av_packet_unref(packet);
            continue;
        }
        // Kept as the position for frames that carry none of their own.
        lastPos = packet->pos;
        // The demuxer read a link's comment header on its way to this packet (the first link's
        // while the stream opened).
        if (m_format->streams[m_streamIndex]->event_flags & AVSTREAM_EVENT_FLAG_METADATA_UPDATED)
            fileChainTags(packet->pos >= 0 ? packet->pos : std::int64_t(m_bytesRead));
        if (m_chainedFlac && fileFlacLinkHeader(*packet)) {
            m_ff->av_packet_unref(packet);
            continue;
        }
        const int sent = m_ff->avcodec_send_packet(m_codec, packet);
        m_ff->av_packet_unref(packet);
        if (sent < 0 && sent != AVERROR(EAGAIN))
            continue; // a damaged packet (a join mid-frame, a false sync word): skip it
        stop = !receive();
    }
    if (!m_token.cancelled() && !stop) {
        // A null packet switches the codec to draining, and the receive() after it collects what
        // is left.
        m_ff->avcodec_send_packet(m_codec, nullptr); // the decoder's delayed samples
        receive();
    }
    m_ff->av_packet_free(&packet);
    m_ff->av_frame_free(&frame);
    if (m_token.cancelled())
        return ErrorCancelled;
    // Without audio there is always an error: ErrorEnded for an empty body, otherwise ErrorFormat.
    // After audio, a body that simply ended gives Ok.
    if (!firstAudio())
        return result != Ok ? result : (m_bytesRead == 0 ? ErrorEnded : ErrorFormat);
    return result;
}

void Decoder::fileChainTags(std::int64_t pos)
{
    AVStream *st = m_format->streams[m_streamIndex];
    // The demuxer sets this flag and the caller must clear it, or the same tags would be filed
    // again with every packet.
    st->event_flags &= ~AVSTREAM_EVENT_FLAG_METADATA_UPDATED;
    // Only Ogg's links carry titles this way; other demuxers' tags (an ID3 header before MP3)
    // are no stream titles.
    if (m_formatName != "ogg")
        return;
    const AVDictionaryEntry *artist = m_ff->av_dict_get(st->metadata, "ARTIST", nullptr, 0);
    const AVDictionaryEntry *title = m_ff->av_dict_get(st->metadata, "TITLE", nullptr, 0);
    if (artist || title)
        m_meta.arrive(std::uint64_t(pos), chainTitleBlock(artist ? artist->value : "", title ? title->value : ""));
    // The Opus and FLAC readers add a new link's comments to the old ones ("A;B"); emptied
    // here, the stream's tags hold the next link's alone.
    m_ff->av_dict_free(&st->metadata);
}

bool Decoder::fileFlacLinkHeader(const AVPacket &packet)
{
    const std::string_view data(reinterpret_cast<const char *>(packet.data), packet.data ? std::size_t(packet.size) : 0);
    const FlacHeaderPacket kind = flacHeaderPacket(data);
    if (kind == FlacHeaderPacket::None)
        return false;
    if (kind == FlacHeaderPacket::Comment) {
        std::string artist, title;
        // The first four bytes are the FLAC block header (type and 24-bit length); the comment
        // body follows. A body cut short still gives the fields read before the cut.
        readVorbisComment(data.substr(4), artist, title);
        if (!artist.empty() || !title.empty())
            m_meta.arrive(std::uint64_t(packet.pos >= 0 ? packet.pos : std::int64_t(m_bytesRead)),
                          chainTitleBlock(artist, title));
    }
    // True for every header kind, titled or not, so the caller keeps them all from the codec.
    return true;
}

std::size_t Decoder::leadingSilentFrames(const float *stereo, std::size_t frames)
{
    // Only exact zeros in both channels count: 0,0, 0,0, 0,0.1 gives 2.
    std::size_t i = 0;
    while (i < frames && stereo[2 * i] == 0.0f && stereo[2 * i + 1] == 0.0f)
        ++i;
    return i;
}

// Resamples one frame, files the titles due by its position and writes its PCM. A frame that
// cannot be used is skipped with true; false means cancelled.
bool Decoder::handleFrame(AVFrame *frame, std::int64_t fallbackPos)
{
    if (frame->nb_samples <= 0 || frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0)
        return true;
    AVChannelLayout inLayout{};
    // The resampler needs a real layout, so a bare channel count gets FFmpeg's default one for
    // that number.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        m_ff->av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
    else
        m_ff->av_channel_layout_copy(&inLayout, &frame->ch_layout);
    const std::uint64_t mask = inLayout.order == AV_CHANNEL_ORDER_NATIVE ? inLayout.u.mask : 0;
    // The format can change mid-stream, for example from 44100 to 48000 Hz at a new Ogg link, so
    // each frame is compared with what the resampler was built for.
    if (!m_swr || frame->sample_rate != m_swrRate || frame->format != m_swrFormat ||
        inLayout.nb_channels != m_swrChannels || mask != m_swrLayoutMask) {
        m_ff->swr_free(&m_swr);
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (m_ff->swr_alloc_set_opts2(&m_swr, &stereo, AV_SAMPLE_FMT_FLT, m_outputRate, &inLayout,
                                AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
            m_ff->swr_init(m_swr) < 0) {
            m_ff->swr_free(&m_swr);
            m_ff->av_channel_layout_uninit(&inLayout);
            return true; // this frame is lost; the next one tries again
        }
        m_swrRate = frame->sample_rate;
        m_swrFormat = frame->format;
        m_swrChannels = inLayout.nb_channels;
        m_swrLayoutMask = mask;
    }
    m_ff->av_channel_layout_uninit(&inLayout);

    // An upper bound that includes samples the resampler still holds, so it may exceed this
    // frame's own share.
    const int capacity = m_ff->swr_get_out_samples(m_swr, frame->nb_samples);
    if (capacity <= 0)
        return true;
    if (m_pcm.size() < std::size_t(capacity) * 2)
        m_pcm.resize(std::size_t(capacity) * 2);
    auto *out = reinterpret_cast<std::uint8_t *>(m_pcm.data());
    const int converted = m_ff->swr_convert(m_swr, &out, capacity, const_cast<const std::uint8_t **>(frame->extended_data),
                                      frame->nb_samples);
    if (converted <= 0)
        return true;
    const float *pcm = m_pcm.data();
    std::size_t frames = std::size_t(converted);
    if (!firstAudio()) {
        const std::uint64_t most = std::uint64_t(kMaxLeadingSilenceMs) * std::uint64_t(m_outputRate) / 1000;
        if (m_leadingSilenceDropped < most) {
            // The cap can fall inside a block: with 4800 frames allowed and 4000 already dropped,
            // a silent block of 1024 loses 800 and the other 224 are written. Later silence is
            // kept.
            const std::size_t silent =
                std::size_t(std::min<std::uint64_t>(leadingSilentFrames(pcm, frames), most - m_leadingSilenceDropped));
            m_leadingSilenceDropped += silent;
            pcm += silent * 2;
            frames -= silent;
            if (frames == 0)
                return true; // its markers go with the first frame that is written
        }
    }

    const std::int64_t pos = frame->pkt_pos >= 0 ? frame->pkt_pos : fallbackPos;
    if (pos >= 0) {
        bool ok = true;
        // Markers are pushed before the PCM they belong to, so the playback side can find a title
        // by the time it reaches that frame. m_framesWritten is still the index of this block's
        // first frame. After one failed push the rest are skipped.
        m_meta.takeArrivedUpTo(std::uint64_t(pos), [&](std::uint32_t seq) { ok = ok && pushMarker(m_framesWritten, seq); });
        if (!ok)
            return false;
    }
    if (!firstAudio()) {
        // These plain fields are filled before the release store of m_firstAudio below, which
        // publishes them to other threads.
        m_sourceRate = frame->sample_rate;
        m_sourceChannels = frame->ch_layout.nb_channels;
        // The decoder's figure from the first frame's header (MP3), else the demuxer's.
        const std::int64_t rate =
            m_codec->bit_rate > 0 ? m_codec->bit_rate : m_format->streams[m_streamIndex]->codecpar->bit_rate;
        m_bitRate = rate > 0 && rate < INT32_MAX ? int(rate) : 0;
    }
    if (!writePcm(pcm, frames * 2))
        return false;
    m_framesWritten += std::uint64_t(frames);
    m_bytesAtLastAudio = m_bytesRead;
    if (!firstAudio()) {
        m_firstDecodedNs.store(monotonicNs(), std::memory_order_release);
        m_firstAudio.store(true, std::memory_order_release);
        m_token.notify();
        // The content type was right: nothing will be replayed.
        m_recording = false;
        m_replay = std::string();
    }
    return true;
}

void Decoder::waitForSpace(std::size_t used, std::size_t capacity)
{
    // Sleep until about half the ring has played: few wake-ups, and never close to empty.
    // The rings' unit is interleaved floats, two per frame.
    const double framesAboveHalf = (double(used) - double(capacity) / 2) / 2;
    // Sleeps half the time the surplus takes to play, then the caller tries again. At 48000 Hz,
    // 19200 floats above half are 9600 frames or 200 ms, giving a sleep of 100 ms. Below half the
    // figure is negative and becomes 5.
    const auto ms = std::clamp<long>(long(framesAboveHalf * 1000.0 / m_outputRate / 2), 5, 200);
    sleepFor(std::chrono::milliseconds(ms));
}

bool Decoder::writePcm(const float *samples, std::size_t count)
{
    while (count > 0) {
        // The ring takes what fits, possibly nothing, and the loop offers the rest after a pause.
        const std::size_t n = m_port.pcm.write(samples, count);
        samples += n;
        count -= n;
        if (count == 0)
            break;
        if (m_token.cancelled())
            return false;
        waitForSpace(m_port.pcm.capacity() - m_port.pcm.writeAvailable(), m_port.pcm.capacity());
    }
    return true;
}

bool Decoder::pushMarker(std::uint64_t frame, std::uint32_t seq)
{
    // A full marker ring is waited out, so no title change is lost.
    while (!m_port.markers.push(Marker{frame, seq})) {
        if (m_token.cancelled())
            return false;
        sleepFor(std::chrono::milliseconds(50));
    }
    return true;
}

void Decoder::close()
{
    // Every pointer is null after its release, so run() can call this before the second attempt
    // and again at the end. It needs m_ff, which run() has checked.
    m_ff->swr_free(&m_swr);
    m_ff->avcodec_free_context(&m_codec);
    if (m_format)
        m_ff->avformat_close_input(&m_format);
    if (m_avio) {
        // FFmpeg may have replaced the buffer since open(), so it is freed through the context and
        // not by the first pointer. Freeing the context alone would leak it.
        m_ff->av_freep(&m_avio->buffer);
        m_ff->avio_context_free(&m_avio);
    }
}

} // namespace audio
