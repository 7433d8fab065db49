// The module's one exported symbol: the table of what it makes.
#include "host/window/sdl/sdl_audio.h"
#include "host/window/sdl/sdl_window.h"

namespace {

host::ModuleWindow* NewWindow() {
  return new host::SdlWindow;
}
host::ModuleAudio* NewAudio() {
  return new host::SdlAudio;
}

constexpr host::SdlModuleTable kTable = {&NewWindow, &NewAudio};

}  // namespace

// Its name is host::kSdlModuleEntry.
extern "C" __attribute__((visibility("default"))) const host::SdlModuleTable*
fenwax_sdl_module_2() {
  return &kTable;
}
