#include "audio/output/sdl_sink.h"

#include <cstring>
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
        return a;
    }();
    return api;
}

} // namespace

bool SdlSink::open(Mixer &mixer, int rate)
{
    m_mixer = &mixer;
    const SdlApi *api = sdl();
    if (!api || api->InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    m_sdlStarted = true;
    const char *name = nullptr;
    if (m_deviceIndex >= 0) {
        name = api->GetAudioDeviceName(m_deviceIndex, 0);
        if (!name) {
            close();
            return false;
        }
    }
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = &SdlSink::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    m_device = api->OpenAudioDevice(name, 0, &want, &have, 0);
    if (m_device == 0) {
        close();
        return false;
    }
    api->PauseAudioDevice(m_device, 0);
    return true;
}

void SdlSink::close()
{
    if (m_device != 0) {
        sdl()->CloseAudioDevice(m_device); // joins SDL's audio thread
        m_device = 0;
    }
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
