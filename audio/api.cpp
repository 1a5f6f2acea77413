// The public functions of audio.h and audio_ext.h: argument checks, the calling thread's
// error code, and a hand-over to the library or the stream.

#include <cstring>
#include <string>

#include "audio/audio.h"
#include "audio/audio_ext.h"
#include "audio/errors.h"
#include "audio/library.h"
#include "audio/stream/stream.h"

namespace audio {

namespace {

// One code per thread, so a failure on one thread does not show on another. It is overwritten on
// success as well, so a caller must read it before its next call that sets it.
thread_local int t_error = Ok;

// Records the code even when it is Ok, which clears an older error, and reduces it to the bool the
// caller gets.
bool result(int code)
{
    t_error = code;
    return code == Ok;
}

// The counterpart of result for answers that are not a bool. getConfig also passes Ok through it,
// so a call to it does not by itself mean an error.
template <typename T>
T fail(int code, T value)
{
    t_error = code;
    return value;
}

// Sets the error code either way: callers can return at once on null, and after a hit Ok is
// already recorded. The shared pointer keeps the stream object alive until the caller is done with
// it, even if another thread frees the handle meanwhile.
std::shared_ptr<Stream> findStream(Handle handle)
{
    auto stream = Library::instance().find(handle);
    t_error = stream ? Ok : ErrorHandle;
    return stream;
}

} // namespace

int errorGetCode()
{
    return t_error;
}

const char *errorText(int code)
{
    switch (code) {
    case Ok: return "no error";
    case ErrorInit: return "the audio library is not started";
    case ErrorAlready: return "the audio library is already started";
    case ErrorDevice: return "the audio output could not be opened";
    case ErrorHandle: return "not a live stream";
    case ErrorParam: return "invalid argument";
    case ErrorType: return "unknown sync, tag, attribute or setting type";
    case ErrorNotAvailable: return "not available yet";
    case ErrorLimit: return "too many streams";
    case ErrorUrl: return "the URL is malformed or not http/https";
    case ErrorConnect: return "could not connect to the server";
    case ErrorTimeout: return "the server did not answer in time";
    case ErrorTls: return "the secure connection failed or the certificate is not trusted";
    case ErrorHttpStatus: return "the server answered with an error status";
    case ErrorRedirects: return "too many redirects";
    case ErrorHeaders: return "the server's headers are too large or malformed";
    case ErrorNetwork: return "the connection broke";
    case ErrorFormat: return "the stream is not audio in a supported format";
    case ErrorCodec: return "the audio could not be decoded";
    case ErrorEnded: return "the stream ended before any audio";
    case ErrorCancelled: return "the stream's creation was cancelled";
    case ErrorRecordFormat: return "this stream's format cannot be recorded";
    case ErrorWrite: return "the recording could not be written";
    case ErrorCover: return "the cover is not a JPEG or PNG picture of at most 1 MiB";
    case ErrorMemory: return "out of memory";
    default: return "unknown error";
    }
}

bool cancelStreamCreation()
{
    return result(Library::instance().cancelCreation());
}

bool init(int device, std::uint32_t freq)
{
    return result(Library::instance().init(device, freq));
}

bool free()
{
    return result(Library::instance().free());
}

Handle streamCreateURL(const char *url)
{
    return streamCreateURLCancellable(url, nullptr);
}

Handle streamCreateURLCancellable(const char *url, CreationCancel *cancel)
{
    // Starts at 0 so that a creation that leaves it unset returns 0, with the reason in the error
    // code.
    Handle handle = 0;
    t_error = Library::instance().createStream(url, handle, cancel);
    return handle;
}

bool streamFree(Handle stream)
{
    return result(Library::instance().freeStream(stream));
}

Handle channelSetSync(Handle channel, std::uint32_t type, std::uint64_t param, SyncProc proc, void *user)
{
    // Type and procedure are checked before the handle, so an unknown type on a dead handle
    // reports ErrorType. The attribute and tag functions look up the handle first and would report
    // ErrorHandle.
    if (type != SyncMeta && type != SyncStall && type != SyncEnd && type != SyncFirstAudio)
        return fail<Handle>(ErrorType, 0);
    if (!proc)
        return fail<Handle>(ErrorParam, 0);
    auto stream = findStream(channel);
    if (!stream)
        return 0;
    const Handle sync = Library::instance().nextHandle();
    stream->addSync(sync, type, proc, user);
    // findStream has left the error code at Ok, so it need not be set again.
    return sync;
}

bool channelPlay(Handle channel, bool restart)
{
    // A live stream cannot start over; restart is accepted and means the same as resume.
    auto stream = findStream(channel);
    if (!stream)
        return false;
    // Goes to the library by handle rather than to the stream found above, and the code it returns
    // replaces the Ok from the lookup.
    return result(Library::instance().play(channel));
}

bool channelPause(Handle channel)
{
    auto stream = findStream(channel);
    if (!stream)
        return false;
    return result(Library::instance().pause(channel));
}

int channelIsActive(Handle channel)
{
    auto stream = findStream(channel);
    // A dead handle also reads as Stopped; only the error code, ErrorHandle, tells it from a live
    // stream in that state.
    return stream ? stream->state() : Stopped;
}

bool channelGetAttribute(Handle channel, std::uint32_t attrib, float *value)
{
    auto stream = findStream(channel);
    if (!stream)
        return false;
    if (attrib != AttribVolume)
        return result(ErrorType);
    if (!value)
        return result(ErrorParam);
    *value = stream->port().volume.load(std::memory_order_relaxed);
    return true;
}

bool channelSetAttribute(Handle channel, std::uint32_t attrib, float value)
{
    auto stream = findStream(channel);
    if (!stream)
        return false;
    if (attrib != AttribVolume)
        return result(ErrorType);
    // Comparisons with NaN are false, so a plain value < 0.0f would let it through, while the
    // negated form catches it. Both ends of the range are accepted: 16.0 passes and 16.5 gives
    // ErrorParam.
    if (!(value >= 0.0f) || value > 16.0f) // also rejects NaN
        return result(ErrorParam);
    return result(Library::instance().setVolume(channel, value));
}

const char *channelGetTagsBlock(Handle channel, std::uint32_t tags, std::uint32_t *length)
{
    auto stream = findStream(channel);
    if (!stream)
        return nullptr;
    if (tags != TagsMeta)
        return fail<const char *>(ErrorType, nullptr);
    const std::string *block = stream->tags();
    // A live stream without a tag block gets a code of its own, so a caller can tell "ask again
    // later" from a dead handle, although both return null.
    if (!block)
        return fail<const char *>(ErrorNotAvailable, nullptr);
    // Optional, and channelGetTags passes null. The length is the string's size, so it counts zero
    // bytes inside the block, where a reader of the bare C string would stop.
    if (length)
        *length = std::uint32_t(block->size());
    // The text is not copied: the pointer is good only as long as the string behind it, and the
    // caller must not free it.
    return block->c_str();
}

const char *channelGetTags(Handle channel, std::uint32_t tags)
{
    return channelGetTagsBlock(channel, tags, nullptr);
}

bool channelGetLevel(Handle channel, float *peak)
{
    auto stream = findStream(channel);
    if (!stream)
        return false;
    if (!peak)
        return result(ErrorParam);
    *peak = stream->port().peak.load(std::memory_order_relaxed);
    return true;
}

bool streamGetInfo(Handle handle, StreamInfo *info)
{
    auto stream = findStream(handle);
    if (!stream)
        return false;
    if (!info)
        return result(ErrorParam);
    stream->info(*info);
    return true;
}

bool streamRecordStart(Handle handle, const RecordSettings *settings)
{
    auto stream = findStream(handle);
    if (!stream)
        return false;
    // The order matters: each test guards the dereference in the next. A null pointer, a null
    // folder and an empty folder name all give ErrorParam.
    if (!settings || !settings->folder || !*settings->folder)
        return result(ErrorParam);
    return result(stream->recordStart(*settings));
}

bool streamRecordStop(Handle handle)
{
    auto stream = findStream(handle);
    if (!stream)
        return false;
    return result(stream->recordStop());
}

bool streamIsRecording(Handle handle)
{
    auto stream = findStream(handle);
    // False both for a dead handle and for a live stream that is not recording; the error code,
    // ErrorHandle or Ok, tells them apart.
    return stream && stream->recording();
}

bool streamRecordCover(Handle handle, const char *artist, const char *title, const void *picture, std::uint32_t length)
{
    auto stream = findStream(handle);
    if (!stream)
        return false;
    if (!artist || !title || !picture)
        return result(ErrorParam);
    const PictureType type = pictureTypeOf(picture, length);
    if (type == PictureType::None || length > kMaxRecordCoverBytes)
        return result(ErrorCover);
    Cover cover{{artist, title}, type, std::string(static_cast<const char *>(picture), length)};
    return result(stream->recordCover(std::move(cover)));
}

// Each option has its own range, ends included, and a refused value leaves the stored setting as
// it was. An unknown option gives ErrorType, a value out of range ErrorParam.
bool setConfig(int option, int value)
{
    Library &lib = Library::instance();
    switch (option) {
    case ConfigConnectTimeoutMs:
    case ConfigReadTimeoutMs:
        // The range runs from 1 millisecond to ten minutes; 0 is refused, so it cannot be used to
        // switch a timeout off.
        if (value < 1 || value > 600000)
            return result(ErrorParam);
        (option == ConfigConnectTimeoutMs ? lib.connectTimeoutMs : lib.readTimeoutMs).store(value);
        return result(Ok);
    case ConfigPreBufferMs:
        // Unlike the timeouts, 0 is a valid setting here, and the top is two seconds.
        if (value < 0 || value > 2000)
            return result(ErrorParam);
        lib.preBufferMs.store(value);
        return result(Ok);
    case ConfigOutputRestMs:
        if (value < 0 || value > 600000)
            return result(ErrorParam);
        lib.outputRestMs.store(value);
        return result(Ok);
    default:
        return result(ErrorType);
    }
}

int getConfig(int option)
{
    Library &lib = Library::instance();
    switch (option) {
    case ConfigConnectTimeoutMs: return fail(Ok, lib.connectTimeoutMs.load());
    case ConfigReadTimeoutMs: return fail(Ok, lib.readTimeoutMs.load());
    case ConfigPreBufferMs: return fail(Ok, lib.preBufferMs.load());
    case ConfigOutputRestMs: return fail(Ok, lib.outputRestMs.load());
    // setConfig accepts no negative value, so -1 cannot be mistaken for a setting made through it.
    default: return fail(ErrorType, -1);
    }
}

bool setVolume(float gain)
{
    // The upper bound is 1.0 here but 16.0 in channelSetAttribute, so a gain of 1.5 is refused
    // here and accepted there.
    if (!(gain >= 0.0f) || gain > 1.0f) // also rejects NaN
        return result(ErrorParam);
    Library::instance().setLevel(gain);
    return result(Ok);
}

float getVolume()
{
    // The returned level has no value set aside for failure, so Ok is recorded to keep an older
    // error from seeming to belong to this call.
    t_error = Ok;
    return Library::instance().level();
}

bool setCaFile(const char *pemPath)
{
    // Null and the empty text reach the library as the same value. The call reports Ok whatever
    // the path is, so its result says nothing about the file.
    Library::instance().setCaFile(pemPath ? pemPath : "");
    return result(Ok);
}

bool setOutput(const char *spec)
{
    if (!spec)
        return result(ErrorParam);
    const std::string s(spec);
    // Accepts four exact, case-sensitive names, or "wav:" with something after it: "wav:out" has 7
    // characters and passes, while a bare "wav:" has 4 and is refused. The text is handed on
    // whole, prefix included.
    if (s != "device" && s != "pulse" && s != "sdl" && s != "null" && !(s.rfind("wav:", 0) == 0 && s.size() > 4))
        return result(ErrorParam);
    Library::instance().setOutputSpec(s);
    return result(Ok);
}

bool outputAwake()
{
    // False is an ordinary answer here, not a failure, and the recorded Ok says so.
    t_error = Ok;
    return Library::instance().outputAwake();
}

std::uint64_t outputPosition()
{
    t_error = Ok;
    return Library::instance().outputPosition();
}

} // namespace audio
