#pragma once

namespace host {

// Where the start-up time goes. With KESTRUNE_STARTUP_TRACE set (to anything but 0), each
// mark writes one line to standard error:
//   kestrune: start-up: <phase> +<ms since the process started> ms (monotonic <ns>)
// The monotonic clock is the system's, so a launcher that noted the time it started the
// process can compute exact figures; the process's own start time from the kernel has only
// clock-tick resolution (10 ms).
//
// Thread rules: mark() may be called from any thread (the render thread reports frames).
class StartupTrace {
public:
    static bool enabled();
    static void mark(const char *phase);
};

} // namespace host
