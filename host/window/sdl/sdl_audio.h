// The sound output of the window and sound module: SDL2's audio alone, its
// default device in mono at the asked rate, SDL converting to what the
// device takes.
#pragma once

#include <cstdint>

#include "host/window/sdl_module.h"

namespace host {

class SdlAudio : public ModuleAudio {
 public:
  SdlAudio() = default;
  ~SdlAudio() override;
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  bool open(uint32_t rate_hz, int buffer_samples, Fill fill, void* user) override;

 private:
  static void Callback(void* self, uint8_t* stream, int len);

  uint32_t device_ = 0;
  Fill fill_ = nullptr;
  void* user_ = nullptr;
};

}  // namespace host
