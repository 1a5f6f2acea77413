#pragma once

// Error codes of audio::errorGetCode(). Every public function sets the calling thread's code:
// Ok when it succeeds, one of the codes below when it fails. errorText() gives the words.
//
// Codes are stable numbers: they are printed in diagnostics ("stream creation error: 14")
// and must not be renumbered.

namespace audio {

enum Error : int {
    Ok = 0,

    // Library state and arguments.
    ErrorInit = 1,         // init() has not been called, or free() has been
    ErrorAlready = 2,      // init() called while the library is already started
    ErrorDevice = 3,       // the output could not be opened (no sound server, bad device
                           // number, a wav file that cannot be written)
    ErrorHandle = 4,       // not a handle of a live stream (never created, or freed)
    ErrorParam = 5,        // an argument is invalid: null pointer, a negative volume, an
                           // unknown output name, a setting out of range; or free() called
                           // from inside a sync callback
    ErrorType = 6,         // unknown sync, tag, attribute or setting type
    ErrorNotAvailable = 7, // the data asked for is not there yet: no metadata block has
                           // reached playback
    ErrorLimit = 8,        // too many streams at once (see kMaxStreams in output/mixer.h)

    // Stream creation: transport. Each is its own code so that a caller (and a test) can
    // tell the failures apart.
    ErrorUrl = 10,         // the URL is empty, malformed, or its scheme is not http or https
    ErrorConnect = 11,     // no connection: refused, unreachable, host name not resolved
    ErrorTimeout = 12,     // no connection within the connect time-out, no answer within
                           // the read time-out, or (while playing) no data for the read
                           // time-out; the stream then ends with this code
    ErrorTls = 13,         // the TLS handshake failed or the server's certificate is not
                           // trusted for its name (verification is always on)
    ErrorHttpStatus = 14,  // the final answer is not status 200 (or "ICY 200 OK"), e.g. 404
    ErrorRedirects = 15,   // more than 5 redirects
    ErrorHeaders = 16,     // the answer's headers are too large (over 64 KiB) or malformed
                           // (an icy-metaint that is not a positive number below 16 MiB)
    ErrorNetwork = 17,     // the connection broke during the transfer (reset, protocol error)

    // Stream creation: content.
    ErrorFormat = 20,      // the body is not audio in a supported format (MP3, AAC/HE-AAC in
                           // ADTS, Ogg Vorbis, Ogg Opus, FLAC): no audio within the first
                           // 256 KiB, or the container cannot be read; while playing, no
                           // audio within 128 KiB (the source changed its codec); the stream
                           // then ends with this code; a playlist document (.pls, .m3u,
                           // .xspf) with no address to try, over 64 KiB, or nested too deep
    ErrorCodec = 21,       // the format is known but no decoder or resampler could be opened
    ErrorEnded = 22,       // the server closed the stream before its first audio was decoded
    ErrorCancelled = 23,   // free() or cancelStreamCreation() was called while the stream was
                           // being created, or cancelStreamCreation() before it; or the
                           // creation's own CreationCancel was cancelled

    // Recording.
    ErrorRecordFormat = 40, // the stream cannot be recorded: only MP3 and AAC (ADTS) over one
                            // HTTP connection are; not Ogg, FLAC or HLS
    ErrorWrite = 41,        // the recording's folder cannot be made or a file in it cannot be
                            // opened or written (no permission, disk full), or the disk fell
                            // too far behind the stream
    ErrorCover = 42,        // a cover picture that is not a JPEG or PNG (by its first bytes) or
                            // is larger than kMaxRecordCoverBytes

    ErrorMemory = 30,      // an allocation failed
    ErrorUnknown = -1,     // anything else (a bug: please report it)
};

} // namespace audio
