#include "audio/output/sdl_sink.h"

#include <cstring>

#include <SDL.h>

#include "audio/output/mixer.h"

namespace audio {

bool SdlSink::open(Mixer &mixer, int rate)
{
    m_mixer = &mixer;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    m_sdlStarted = true;
    const char *name = nullptr;
    if (m_deviceIndex >= 0) {
        name = SDL_GetAudioDeviceName(m_deviceIndex, 0);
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
    m_device = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (m_device == 0) {
        close();
        return false;
    }
    SDL_PauseAudioDevice(m_device, 0);
    return true;
}

void SdlSink::close()
{
    if (m_device != 0) {
        SDL_CloseAudioDevice(m_device); // joins SDL's audio thread
        m_device = 0;
    }
    if (m_sdlStarted) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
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
