#include "host/window/sdl/sdl_audio.h"

#include <SDL.h>

#include "host/window/sdl/quiet_stderr.h"

namespace host {

SdlAudio::~SdlAudio() {
  if (!device_) return;
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudio::Callback(void* self, uint8_t* stream, int len) {
  auto* a = static_cast<SdlAudio*>(self);
  a->fill_(a->user_, reinterpret_cast<int16_t*>(stream), size_t(len) / 2);
}

bool SdlAudio::open(uint32_t rate_hz, int buffer_samples, Fill fill, void* user) {
  if (device_) return true;
  // Audio back ends (ALSA above all) report a missing device on stderr.
  QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  fill_ = fill;
  user_ = user;
  SDL_AudioSpec want;
  SDL_zero(want);
  want.freq = int(rate_hz);
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = uint16_t(buffer_samples);
  want.callback = &SdlAudio::Callback;
  want.userdata = this;
  SDL_AudioSpec have;
  // No changes allowed: SDL converts to what the device takes.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

}  // namespace host
