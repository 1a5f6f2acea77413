#include "audio/library.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>

#include <curl/curl.h>

#include "audio/common/clock.h"
#include "audio/common/thread_name.h"
#include "audio/decoder/ffmpeg_api.h"
#include "audio/errors.h"
#include "audio/stream/stream.h"

namespace audio {

namespace {

bool isHttpUrl(std::string_view url)
{
    auto startsWith = [&](std::string_view prefix) {
        if (url.size() <= prefix.size())
            return false;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i])
                return false;
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

} // namespace

Library &Library::instance()
{
    static Library library;
    return library;
}

Library::Library() = default;

Handle Library::nextHandle()
{
    Handle h = m_nextHandle.fetch_add(1, std::memory_order_relaxed);
    if (h == 0) // wrapped: 0 is never a handle
        h = m_nextHandle.fetch_add(1, std::memory_order_relaxed);
    return h;
}

bool Library::onEventThread()
{
    std::lock_guard lock(m_lock);
    return m_eventThread && m_eventThread->isCurrent();
}

int Library::init(int device, std::uint32_t freq)
{
    // From a sync callback, waiting for the lifecycle lock could wait for a free() that is
    // itself waiting for that callback.
    if (onEventThread())
        return ErrorAlready;
    std::lock_guard lifecycle(m_lifecycleLock);
    {
        std::lock_guard lock(m_lock);
        if (m_running)
            return ErrorAlready;
    }
    if (freq == 0)
        freq = 44100;
    if (freq < 8000 || freq > 192000 || device < -1)
        return ErrorParam;
    static std::once_flag globalInit;
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    preloadFFmpeg(); // loads while the first stream connects

    std::unique_ptr<Sink> sink = Sink::create(device == 0 ? std::string("null") : outputSpec(), device > 0 ? device - 1 : -1);
    if (!sink)
        return ErrorParam;
    m_mixer.resetPosition();
    auto eventThread = std::make_unique<EventThread>(
        m_events, [this](const RtEvent &e) { dispatch(e); }, [this] { return restOutputWhenIdle(); },
        [this](std::uint64_t frame) { return msUntilHeard(frame); });
    eventThread->start();
    if (!sink->open(m_mixer, int(freq))) {
        sink->close();
        eventThread->stop();
        return ErrorDevice;
    }
    std::lock_guard output(m_outputLock);
    m_outputAwake = !sink->rests();
    std::lock_guard lock(m_lock);
    m_sink = std::move(sink);
    m_eventThread = std::move(eventThread);
    m_rate = freq;
    m_outputUsers = 0;
    m_unusedSinceNs = monotonicNs();
    m_running = true;
    return Ok;
}

int Library::free()
{
    if (onEventThread())
        return ErrorParam; // free() from inside a sync callback would join its own thread
    std::unique_lock lifecycle(m_lifecycleLock);
    std::map<Handle, std::shared_ptr<Stream>> streams;
    std::unique_ptr<Sink> sink;
    std::unique_ptr<EventThread> eventThread;
    {
        std::unique_lock lock(m_lock);
        if (!m_running)
            return ErrorInit;
        m_running = false;
        m_refuseCreation = false;
        for (const auto &s : m_creating)
            s->cancel();
        m_creatorsDone.wait(lock, [this] { return m_creating.empty(); });
        streams.swap(m_streams);
        sink = std::move(m_sink);
        eventThread = std::move(m_eventThread);
    }
    for (auto &[handle, stream] : streams)
        teardown(stream);
    streams.clear();
    {
        std::lock_guard output(m_outputLock);
        sink->close();
        m_outputAwake = false;
    }
    sink.reset();
    eventThread->stop(); // after the output: no event can be posted any more
    return Ok;
}

void CreationCancel::cancel()
{
    std::lock_guard lock(m_lock);
    m_cancelled = true;
    if (m_stream)
        m_stream->cancel(); // wakes its network and decoder waits at once
}

bool CreationCancel::cancelled() const
{
    std::lock_guard lock(m_lock);
    return m_cancelled;
}

bool CreationCancel::attach(std::shared_ptr<Stream> stream)
{
    std::lock_guard lock(m_lock);
    if (m_cancelled)
        return false;
    m_stream = std::move(stream);
    return true;
}

void CreationCancel::detach()
{
    std::lock_guard lock(m_lock);
    m_stream.reset();
}

int Library::createStream(const char *url, Handle &out, CreationCancel *cancel)
{
    out = 0;
    if (!url)
        return ErrorParam;
    if (!isHttpUrl(url))
        return ErrorUrl;
    std::shared_ptr<Stream> stream;
    Sink *sink = nullptr;
    {
        std::lock_guard lock(m_lock);
        if (!m_running)
            return ErrorInit;
        if (m_refuseCreation)
            return ErrorCancelled;
        ++m_outputUsers;
        sink = m_sink.get(); // free() waits for this creation before it closes the sink
        Stream::Settings settings;
        settings.url = url;
        settings.connectTimeoutMs = connectTimeoutMs.load();
        settings.readTimeoutMs = readTimeoutMs.load();
        settings.preBufferMs = preBufferMs.load();
        settings.caFile = m_caFile;
        settings.outputRate = int(m_rate);
        stream = std::make_shared<Stream>(nextHandle(), std::move(settings));
        m_creating.insert(stream);
    }
    // The device opens while the stream connects, so it adds nothing to the time to the
    // first sound. Every creator asks: the answer says whether this stream can be heard.
    bool outputOk = true;
    auto wakeOutput = [this, sink, &outputOk] {
        std::lock_guard output(m_outputLock);
        outputOk = m_outputAwake || sink->wake();
        m_outputAwake = outputOk;
    };
    // An output already awake stays so (this creation counts as a user of it), and then a
    // thread to wake it would wait for nothing: a station switch finds it awake.
    bool awake = !sink->rests();
    if (!awake) {
        std::unique_lock output(m_outputLock, std::try_to_lock);
        awake = output.owns_lock() && m_outputAwake;
    }
    std::thread waker;
    if (!awake) {
        try {
            waker = std::thread([&wakeOutput] {
                setThreadName("audio-wake");
                wakeOutput();
            });
        } catch (const std::system_error &) {
            wakeOutput();
        }
    }
    // Taken after m_lock is let go: cancel() holds the object's lock while it wakes the stream.
    int result = !cancel || cancel->attach(stream) ? stream->open() : ErrorCancelled;
    if (cancel) {
        cancel->detach();
        if (cancel->cancelled())
            result = ErrorCancelled;
    }
    if (waker.joinable())
        waker.join();
    if (result == Ok && !outputOk)
        result = ErrorDevice;
    {
        std::lock_guard lock(m_lock);
        m_creating.erase(stream);
        if (!m_running || m_refuseCreation)
            result = ErrorCancelled;
        if (result == Ok) {
            if (m_mixer.attach(&stream->port())) {
                m_streams.emplace(stream->handle(), stream);
                placeVolume();
            } else {
                result = ErrorLimit;
            }
        }
        if (result != Ok)
            releaseOutput();
    }
    m_creatorsDone.notify_all();
    if (result != Ok) {
        stream->shutdown();
        return result;
    }
    out = stream->handle();
    return Ok;
}

int Library::cancelCreation()
{
    std::lock_guard lock(m_lock);
    if (!m_running)
        return ErrorInit;
    m_refuseCreation = true;
    for (const auto &s : m_creating)
        s->cancel();
    return Ok;
}

int Library::freeStream(Handle handle)
{
    std::shared_ptr<Stream> stream;
    {
        std::lock_guard lock(m_lock);
        if (!m_running)
            return ErrorInit;
        auto it = m_streams.find(handle);
        if (it == m_streams.end())
            return ErrorHandle;
        stream = std::move(it->second);
        m_streams.erase(it);
        releaseOutput();
    }
    stream->closeSyncs(onEventThread());
    m_mixer.detach(&stream->port());
    {
        // What the output queued of it is not to be heard: a stop or a station change acts
        // at once. The streams still playing lose what was queued of them too.
        std::lock_guard lock(m_lock);
        if (m_sink && stream->port().framesPlayed.load(std::memory_order_acquire) > 0)
            m_sink->discard();
        placeVolume();
    }
    stream->shutdown();
    return Ok;
}

int Library::play(Handle handle)
{
    std::lock_guard lock(m_lock);
    auto it = m_streams.find(handle);
    if (!m_running || it == m_streams.end())
        return ErrorHandle;
    it->second->play();
    m_sink->hold(false);
    m_sink->kick();
    return Ok;
}

int Library::pause(Handle handle)
{
    std::lock_guard lock(m_lock);
    auto it = m_streams.find(handle);
    if (!m_running || it == m_streams.end())
        return ErrorHandle;
    PlaybackPort &port = it->second->port();
    const bool wasPlaying = port.playRequested.load(std::memory_order_acquire);
    it->second->pause();
    if (!wasPlaying)
        return Ok;
    // The last stream to pause: the output keeps what it queued and goes on from there on
    // resume. Otherwise the others go on playing, without what was queued of this one.
    const bool othersPlay = std::any_of(m_streams.begin(), m_streams.end(), [](const auto &entry) {
        return entry.second->port().playRequested.load(std::memory_order_acquire);
    });
    if (othersPlay)
        m_sink->discard();
    else
        m_sink->hold(true);
    return Ok;
}

int Library::setVolume(Handle handle, float gain)
{
    std::lock_guard lock(m_lock);
    auto it = m_streams.find(handle);
    if (!m_running || it == m_streams.end())
        return ErrorHandle;
    it->second->port().volume.store(gain, std::memory_order_relaxed);
    placeVolume();
    return Ok;
}

void Library::setLevel(float gain)
{
    std::lock_guard lock(m_lock);
    m_mixer.setLevel(gain);
    placeVolume();
}

void Library::placeVolume()
{
    // Where the server mixes, a stream that plays alone gets its volume there, so a change is
    // heard at once. With several, each gets its own in the mixer, heard after what the
    // server queued.
    if (!m_sink || !m_sink->hasServerVolume())
        return;
    const bool alone = m_streams.size() == 1;
    float serverGain = 1.0f;
    for (auto &[handle, stream] : m_streams) {
        stream->port().gainAtServer.store(alone, std::memory_order_relaxed);
        if (alone)
            serverGain = stream->port().volume.load(std::memory_order_relaxed) * m_mixer.level();
    }
    if (!m_streams.empty())
        m_sink->setServerVolume(serverGain);
}

int Library::msUntilHeard(std::uint64_t frame)
{
    std::lock_guard lock(m_lock);
    if (!m_sink)
        return 0;
    const std::uint64_t frames = m_sink->framesUntilHeard(frame);
    // Looked at again at least every 200 ms: the output may be held, or its report improve.
    return frames == 0 ? 0 : int(std::min<std::uint64_t>(200, (frames * 1000 + m_rate - 1) / m_rate));
}

void Library::releaseOutput()
{
    if (m_outputUsers > 0 && --m_outputUsers == 0) {
        m_unusedSinceNs = monotonicNs();
        m_events.wake(); // the event thread starts counting towards the rest
    }
}

int Library::restOutputWhenIdle()
{
    constexpr int kSafetyNetMs = 500;
    std::lock_guard output(m_outputLock);
    Sink *sink = nullptr;
    {
        std::lock_guard lock(m_lock);
        if (!m_running)
            return -1;
        if (m_outputUsers > 0)
            return kSafetyNetMs;
        if (!m_outputAwake || !m_sink->rests())
            return -1;
        const std::int64_t dueNs = m_unusedSinceNs + std::int64_t(outputRestMs.load()) * 1'000'000;
        const std::int64_t nowNs = monotonicNs();
        if (nowNs < dueNs)
            return int((dueNs - nowNs + 999'999) / 1'000'000);
        sink = m_sink.get();
    }
    // A creator that comes now waits for m_outputLock and wakes the output again.
    sink->rest();
    m_outputAwake = false;
    return -1;
}

bool Library::outputAwake()
{
    std::lock_guard output(m_outputLock);
    std::lock_guard lock(m_lock);
    return m_running && m_outputAwake;
}

void Library::teardown(const std::shared_ptr<Stream> &stream)
{
    stream->closeSyncs(onEventThread());
    m_mixer.detach(&stream->port());
    stream->shutdown();
}

std::shared_ptr<Stream> Library::find(Handle handle)
{
    std::lock_guard lock(m_lock);
    auto it = m_streams.find(handle);
    return it == m_streams.end() ? nullptr : it->second;
}

void Library::dispatch(const RtEvent &event)
{
    if (auto stream = find(event.streamId))
        stream->fire(event);
}

std::uint64_t Library::outputPosition()
{
    std::lock_guard lock(m_lock);
    return m_running ? m_mixer.position() : 0;
}

void Library::setCaFile(std::string path)
{
    std::lock_guard lock(m_lock);
    m_caFile = std::move(path);
}

void Library::setOutputSpec(std::string spec)
{
    std::lock_guard lock(m_lock);
    m_outputSpec = std::move(spec);
}

std::string Library::outputSpec()
{
    std::lock_guard lock(m_lock);
    return m_outputSpec;
}

} // namespace audio
