#pragma once

// The player's console lines (song titles, stream errors) leave through a writer thread of
// their own. A standard output or error that nobody reads (a full pipe) then blocks only that
// thread: the library's event thread, and with it streamFree and every request behind it,
// never waits for the console.
//
// Lines keep their order. While the writer is blocked, lines queue up to kMaxQueuedBytes;
// later ones are dropped and counted, and one line saying how many follows once the console
// takes output again.
//
// Thread rules: both functions from any thread, including sync callbacks. A writer thread is
// started when a line is queued and none runs, and ends once it has had nothing to write for
// a moment; it is never joined (it may be blocked for good in a write), and nothing it uses is
// ever destroyed. The player's shut-down (audioStop) waits up to kConsoleExitWait
// for the lines still queued, so they are not lost with the process.

#include <chrono>
#include <string>

namespace player {

inline constexpr std::size_t kMaxQueuedConsoleBytes = 64 * 1024;

// How long the player's shut-down waits for the lines still queued. A console that reads
// takes them in a few milliseconds; one that nobody reads must not hold up the exit.
inline constexpr std::chrono::milliseconds kConsoleExitWait{200};

enum class Console { Output, Error };

// Queues line (with its newline) for standard output or error; never waits.
void writeConsoleLine(Console console, std::string line);

// Waits until every line queued before the call has been written (or dropped), at most
// timeout. True when it has.
bool flushConsole(std::chrono::milliseconds timeout);

} // namespace player
