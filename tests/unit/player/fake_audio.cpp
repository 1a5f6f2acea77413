/*
 * Plays the audio library for player tests: it keeps streams in a map by handle, records most
 * library calls as text lines together with the calling thread, and answers from state the test
 * scripted. Scripting and library methods share that state under one mutex that is not recursive,
 * so the private helpers expect it held and foreign code (the create hook, sync callbacks) runs
 * with it released. Some failures leave a code behind for a later errorGetCode.
 */
#include "fake_audio.h"

#include <iomanip>
#include <sstream>
#include <utility>

void FakeAudio::failNextCreate(int code)
{
    std::lock_guard guard(m_lock);
    // Stays armed until a creation consumes it; a second call before that replaces the code.
    // Presence counts, not value, so 0 arms a failure too.
    m_failNextCreate = code;
}

void FakeAudio::failNextCover(int code)
{
    std::lock_guard guard(m_lock);
    m_failNextCover = code;
}

void FakeAudio::setCreateHook(CreateHook hook)
{
    std::lock_guard guard(m_lock);
    m_createHook = std::move(hook);
}

void FakeAudio::setState(audio::Handle stream, int state)
{
    std::lock_guard guard(m_lock);
    if (Stream *s = find(stream))
        s->state = state;
}

void FakeAudio::setVolume(audio::Handle stream, float volume)
{
    std::lock_guard guard(m_lock);
    if (Stream *s = find(stream))
        s->volume = volume;
}

float FakeAudio::volume(audio::Handle stream) const
{
    std::lock_guard guard(m_lock);
    auto it = m_streams.find(stream);
    // -1 marks an unknown or freed stream, which keeps it apart from a muted one at 0.
    return it == m_streams.end() ? -1.0f : it->second.volume;
}

void FakeAudio::setTags(audio::Handle stream, std::optional<std::string> block, int errorCode)
{
    std::lock_guard guard(m_lock);
    if (Stream *s = find(stream)) {
        s->tags = std::move(block);
        s->tagsError = errorCode;
    }
}

void FakeAudio::fireSync(audio::Handle stream, std::uint32_t type, std::uint32_t data)
{
    // Stays null for an unknown stream or a type without a callback, and then nothing fires.
    // Otherwise the callback gets the handle channelSetSync returned (type 2 gives 102) and a null
    // user pointer, whatever was registered.
    audio::SyncProc proc = nullptr;
    {
        std::lock_guard guard(m_lock);
        if (Stream *s = find(stream)) {
            auto it = s->syncs.find(type);
            if (it != s->syncs.end())
                proc = it->second;
        }
    }
    // Called without the lock: the callback calls back into the library.
    if (proc)
        proc(100 + type, stream, data, nullptr);
}

std::vector<std::string> FakeAudio::takeCalls()
{
    std::lock_guard guard(m_lock);
    // Reading and emptying happen under one lock, so a line logged by another thread lands in this
    // take or the next. The thread set is not reset.
    return std::exchange(m_calls, {});
}

std::set<std::thread::id> FakeAudio::callingThreads() const
{
    std::lock_guard guard(m_lock);
    return m_threads;
}

void FakeAudio::log(std::string line)
{
    m_calls.push_back(std::move(line));
    m_threads.insert(std::this_thread::get_id());
}

FakeAudio::Stream *FakeAudio::find(audio::Handle stream)
{
    auto it = m_streams.find(stream);
    // Points into the map, so it holds only until the stream is erased; use it under the same
    // lock.
    return it == m_streams.end() ? nullptr : &it->second;
}

bool FakeAudio::init(int device, std::uint32_t freq)
{
    std::lock_guard guard(m_lock);
    log("init " + std::to_string(device) + " " + std::to_string(freq));
    return true;
}

bool FakeAudio::cancelStreamCreation()
{
    std::lock_guard guard(m_lock);
    log("cancelCreation");
    return true;
}

bool FakeAudio::free()
{
    std::lock_guard guard(m_lock);
    log("free");
    // Handles keep counting afterwards, so an old handle never comes to mean a new stream.
    m_streams.clear();
    return true;
}

audio::Handle FakeAudio::streamCreateURL(const char *url, audio::CreationCancel *cancel)
{
    CreateHook hook;
    {
        std::lock_guard guard(m_lock);
        log(std::string("create ") + url);
        // Copied so that the hook can block without the lock while other threads keep calling in.
        hook = m_createHook;
    }
    // The hook takes a reference, so a null cancel needs an object to refer to.
    audio::CreationCancel none;
    if (hook)
        hook(url, cancel ? *cancel : none);
    std::lock_guard guard(m_lock);
    // Checked after the hook, since the cancel may arrive while it blocks. A cancelled creation
    // uses up neither a handle nor an armed failure: after stream 1 and 24 cancelled creations,
    // the next stream is 2.
    if (cancel && cancel->cancelled()) {
        m_lastError = audio::ErrorCancelled;
        return 0;
    }
    if (m_failNextCreate) {
        m_lastError = *std::exchange(m_failNextCreate, std::nullopt);
        return 0;
    }
    const audio::Handle handle = m_nextHandle++;
    m_streams[handle] = Stream{};
    return handle;
}

bool FakeAudio::streamFree(audio::Handle stream)
{
    std::lock_guard guard(m_lock);
    log("streamFree " + std::to_string(stream));
    return m_streams.erase(stream) == 1;
}

audio::Handle FakeAudio::channelSetSync(audio::Handle channel, std::uint32_t type, std::uint64_t param,
                                        audio::SyncProc proc, void *user)
{
    std::lock_guard guard(m_lock);
    log("setSync " + std::to_string(channel) + " " + std::to_string(type) + " " + std::to_string(param) +
        (user ? " user" : ""));
    Stream *s = find(channel);
    if (!s)
        return 0;
    // One callback per type: registering again replaces the earlier one.
    s->syncs[type] = proc;
    return 100 + type;
}

bool FakeAudio::channelPlay(audio::Handle channel, bool restart)
{
    std::lock_guard guard(m_lock);
    // Logged before the lookup, so calls on freed handles show up too. restart only reaches the
    // log.
    log("play " + std::to_string(channel) + " " + std::to_string(int(restart)));
    Stream *s = find(channel);
    if (s)
        s->state = audio::Playing;
    return s != nullptr;
}

bool FakeAudio::channelPause(audio::Handle channel)
{
    std::lock_guard guard(m_lock);
    log("pause " + std::to_string(channel));
    Stream *s = find(channel);
    if (s)
        s->state = audio::Paused;
    return s != nullptr;
}

int FakeAudio::channelIsActive(audio::Handle channel)
{
    std::lock_guard guard(m_lock);
    log("isActive " + std::to_string(channel));
    Stream *s = find(channel);
    return s ? s->state : audio::Stopped;
}

bool FakeAudio::channelGetAttribute(audio::Handle channel, std::uint32_t attrib, float *value)
{
    std::lock_guard guard(m_lock);
    log("getVolume " + std::to_string(channel) + (attrib == audio::AttribVolume ? "" : " wrong-attribute"));
    Stream *s = find(channel);
    if (s)
        *value = s->volume;
    return s != nullptr;
}

bool FakeAudio::channelSetAttribute(audio::Handle channel, std::uint32_t attrib, float value)
{
    std::lock_guard guard(m_lock);
    std::ostringstream line;
    // A stream prints 0.6f as "0.6", where std::to_string would give "0.600000".
    line << "setVolume " << channel << " " << value << (attrib == audio::AttribVolume ? "" : " wrong-attribute");
    log(line.str());
    Stream *s = find(channel);
    if (s)
        s->volume = value;
    return s != nullptr;
}

const char *FakeAudio::channelGetTags(audio::Handle channel, std::uint32_t tags)
{
    std::lock_guard guard(m_lock);
    Stream *s = find(channel);
    if (!s || tags != audio::TagsMeta || !s->tags) {
        // After setTags(1, nullopt, 41), errorGetCode returns 41.
        m_lastError = s ? s->tagsError : 5;
        return nullptr;
    }
    // Points into the stream's own string: valid until its tags are replaced or the stream is
    // freed.
    return s->tags->c_str();
}

void FakeAudio::setInfo(audio::Handle stream, const audio::StreamInfo &info)
{
    std::lock_guard guard(m_lock);
    if (Stream *s = find(stream))
        s->info = info;
}

bool FakeAudio::streamGetInfo(audio::Handle stream, audio::StreamInfo *info)
{
    std::lock_guard guard(m_lock);
    log("info " + std::to_string(stream));
    Stream *s = find(stream);
    if (s)
        *info = s->info;
    return s != nullptr;
}

bool FakeAudio::streamRecordStart(audio::Handle stream, const audio::RecordSettings *settings)
{
    std::lock_guard guard(m_lock);
    log("record " + std::to_string(stream) + " " + settings->folder + (settings->dropPartial ? " drop" : " mark"));
    return find(stream) != nullptr;
}

bool FakeAudio::streamRecordStop(audio::Handle stream)
{
    std::lock_guard guard(m_lock);
    log("recordStop " + std::to_string(stream));
    return find(stream) != nullptr;
}

bool FakeAudio::streamRecordCover(audio::Handle stream, const char *artist, const char *title, const void *picture,
                                  std::uint32_t length)
{
    std::lock_guard guard(m_lock);
    std::ostringstream line;
    // The handle is written before std::hex, so it stays decimal.
    line << "cover " << stream << " " << artist << " / " << title << " " << std::hex << std::setfill('0');
    // setw applies to one output only, hence its place in the loop; the cast prints a number
    // instead of a character. Bytes 10 and 255 become "0aff".
    for (std::uint32_t i = 0; i < length; ++i)
        line << std::setw(2) << unsigned(static_cast<const unsigned char *>(picture)[i]);
    log(line.str());
    if (m_failNextCover) {
        m_lastError = *std::exchange(m_failNextCover, std::nullopt);
        return false;
    }
    return find(stream) != nullptr;
}

bool FakeAudio::setVolume(float gain)
{
    std::lock_guard guard(m_lock);
    std::ostringstream line;
    line << "setLevel " << gain;
    log(line.str());
    return true;
}

int FakeAudio::errorGetCode()
{
    std::lock_guard guard(m_lock);
    // Successful calls do not reset the code, so it means something only right after a failure
    // that sets it.
    return m_lastError;
}

const char *FakeAudio::errorText(int)
{
    return kErrorText;
}
