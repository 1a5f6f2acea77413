#pragma once

#include <pthread.h>

namespace audio {

// Names the calling thread (at most 15 characters) so tools like top -H and gdb show which
// stage it runs.
inline void setThreadName(const char *name)
{
    pthread_setname_np(pthread_self(), name);
}

} // namespace audio
