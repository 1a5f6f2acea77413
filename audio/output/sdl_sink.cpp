#include "audio/output/sdl_sink.h"

#include <cstring>
#include <system_error>
#include <mutex>

#include <SDL.h>
#include <dlfcn.h>

#include "audio/output/mixer.h"

namespace audio {

namespace {

// SDL2 is loaded when a device output opens, not linked: its ~50 dependencies (X11, Wayland,
// sound servers) would otherwise load at process start even for the null and wav outputs.
struct SdlApi {
    decltype(&::SDL_InitSubSystem) InitSubSystem = nullptr;
    decltype(&::SDL_QuitSubSystem) QuitSubSystem = nullptr;
    decltype(&::SDL_GetAudioDeviceName) GetAudioDeviceName = nullptr;
    decltype(&::SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
    decltype(&::SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
    decltype(&::SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
    decltype(&::SDL_TLSCleanup) TLSCleanup = nullptr; // optional: SDL 2.0.16 and later
};

const SdlApi *sdl()
{
    static const SdlApi *api = [] () -> const SdlApi * {
        void *h = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!h)
            return nullptr;
        auto *a = new SdlApi; // kept for the process's lifetime, like the library
        auto get = [&](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, name));
            return fn != nullptr;
        };
        if (!get(a->InitSubSystem, "SDL_InitSubSystem") || !get(a->QuitSubSystem, "SDL_QuitSubSystem") ||
            !get(a->GetAudioDeviceName, "SDL_GetAudioDeviceName") || !get(a->OpenAudioDevice, "SDL_OpenAudioDevice") ||
            !get(a->PauseAudioDevice, "SDL_PauseAudioDevice") || !get(a->CloseAudioDevice, "SDL_CloseAudioDevice")) {
            delete a;
            return nullptr;
        }
        get(a->TLSCleanup, "SDL_TLSCleanup");
        return a;
    }();
    return api;
}

// SDL keeps per-thread state (its error text) for every thread that calls it, and frees it by
// itself only for the threads it created. The subsystem starts and the device opens on short
// lived threads of ours, so each of them hands its state back before it ends.
void releaseThreadState()
{
    const SdlApi *api = sdl();
    if (api && api->TLSCleanup)
        api->TLSCleanup();
}

} // namespace

bool SdlSink::open(Mixer &mixer, int rate)
{
    m_mixer = &mixer;
    m_rate = rate;
    m_deviceName.clear();
    // The default device needs nothing yet: SDL's audio subsystem starts on a thread of its
    // own, so neither the caller (the program's start) waits for it nor the first stream
    // (which would otherwise load SDL and talk to the sound server while it connects). A
    // device chosen by number must be looked up now, and that needs the subsystem.
    if (m_deviceIndex < 0) {
        try {
            m_preparing = std::async(std::launch::async, [this] {
                startSdlNow();
                releaseThreadState();
            });
        } catch (const std::system_error &) {
            // wake() starts it then
        }
        return true;
    }
    if (!startSdl())
        return false;
    const char *name = sdl()->GetAudioDeviceName(m_deviceIndex, 0);
    if (!name) {
        close();
        return false;
    }
    m_deviceName = name;
    return true;
}

bool SdlSink::startSdl()
{
    if (m_preparing.valid())
        m_preparing.wait();
    return startSdlNow();
}

bool SdlSink::startSdlNow()
{
    if (m_sdlStarted)
        return true;
    const SdlApi *api = sdl();
    if (!api || api->InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    m_sdlStarted = true;
    return true;
}

bool SdlSink::wake()
{
    if (m_device != 0)
        return true;
    const bool awake = openDevice();
    releaseThreadState();
    return awake;
}

bool SdlSink::openDevice()
{
    if (!startSdl())
        return false;
    SDL_AudioSpec want{};
    want.freq = m_rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 2048;
    want.callback = &SdlSink::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    m_device = sdl()->OpenAudioDevice(m_deviceName.empty() ? nullptr : m_deviceName.c_str(), 0, &want, &have, 0);
    if (m_device == 0)
        return false;
    sdl()->PauseAudioDevice(m_device, 0);
    return true;
}

void SdlSink::rest()
{
    if (m_device != 0) {
        sdl()->CloseAudioDevice(m_device); // joins SDL's audio thread
        m_device = 0;
    }
}

void SdlSink::close()
{
    if (m_preparing.valid())
        m_preparing.wait();
    rest();
    if (m_sdlStarted) {
        sdl()->QuitSubSystem(SDL_INIT_AUDIO);
        m_sdlStarted = false;
    }
}

void SdlSink::callback(void *selfPtr, std::uint8_t *stream, int len)
{
    auto *self = static_cast<SdlSink *>(selfPtr);
    std::memset(stream, 0, std::size_t(len));
    self->m_mixer->mix(reinterpret_cast<float *>(stream), std::size_t(len) / (2 * sizeof(float)));
}

} // namespace audio
