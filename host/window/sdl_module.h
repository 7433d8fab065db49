// The window and live sound live in a module of their own (fenwax-sdl.so,
// host/window/sdl/) that a program loads only when a window or live sound is asked
// for: SDL2 and the many libraries it brings (X11, Wayland, PulseAudio, ALSA,
// D-Bus, ...) stay out of every other run. This is all that passes between
// the programs and the module: two small interfaces of plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices.h"

namespace host {

// One thing that happened to the window.
struct WindowEvent {
  enum class Kind : uint8_t { key = 0, text = 1, close = 2, exposed = 3, wheel = 4 };
  Kind kind = Kind::key;
  platform::KeyPress key;  // key: the PC key of a host key that types no text
  char text[32] = {};      // text: what was typed, UTF-8, never with Ctrl or Alt held
  int wheel = 0;           // wheel: notches of the mouse wheel, away from the user positive
};

// A window that shows frames of RGB pixels and reports keys and its closing.
class ModuleWindow {
 public:
  virtual ~ModuleWindow() = default;
  // Opens a window for frames of `width` x `height` pixels, always shown in
  // the 4:3 shape of the monitor they filled (a whole number of pixels
  // across for each, scanlines repeated evenly, letterboxed, never
  // smoothed): at first `scale` times as wide or, with 0, at the largest
  // whole-number scale that fits the screen's usable area, centred on it.
  // False (see error()) when none can be had: no display, no driver, or one
  // that shows nothing. Says nothing on stderr.
  virtual bool open(const char* title, int width, int height, int scale) = 0;
  // Why open() failed, one line starting "no window".
  virtual const char* error() const = 0;
  virtual void set_title(const char* utf8) = 0;
  virtual const char* title() const = 0;  // "" before open()
  // Shows a new frame: width x height x 3 bytes, rows top down.
  virtual void show(const uint8_t* rgb) = 0;
  // A strip of `height` rows as wide as the frames (RGB, rows top down; null
  // or 0 rows: none) to show under the picture, at the picture's scale, where
  // the window leaves room for it below the monitor's shape.
  virtual void set_caption(const uint8_t* rgb, int height) = 0;
  // Shows the last frame again (after the window was uncovered).
  virtual void show_again() = 0;
  // Takes the next event; false when none is pending or, with `wait_ms`, when
  // none came within that time (a wait may end early, at another event of the host's).
  virtual bool next_event(WindowEvent& e, int wait_ms) = 0;
  // True once another client has destroyed the window.
  virtual bool gone() const = 0;
};

// The default sound output: mono signed 16-bit samples asked for on the
// output's own thread.
class ModuleAudio {
 public:
  using Fill = void (*)(void* user, int16_t* out, size_t samples);
  virtual ~ModuleAudio() = default;
  // Starts asking `fill` for `buffer_samples` at a time at `rate_hz`; false
  // when there is no device. Says nothing on stderr.
  virtual bool open(uint32_t rate_hz, int buffer_samples, Fill fill, void* user) = 0;
};

// What the module gives: the one symbol it exports, kSdlModuleEntry, returns
// this table. The symbol's name carries the interface's version: a module of
// another version is refused, not called.
struct SdlModuleTable {
  ModuleWindow* (*new_window)();
  ModuleAudio* (*new_audio)();
};
inline constexpr const char* kSdlModuleEntry = "fenwax_sdl_module_2";
inline constexpr const char* kSdlModuleFile = "fenwax-sdl.so";

// The module, loaded once and kept until the process ends (SDL's threads and
// exit handlers run its code).
class SdlModule {
 public:
  // The program's own module, looked for at SdlModulePlaces() of the running
  // executable; null with the reason in `error` (one line) when it cannot be
  // loaded. Loaded on the first call; later calls give the same answer.
  static const SdlModule* Get(std::string& error);
  // The module at `path` (tests, and Get's own search).
  static const SdlModule* Open(const std::string& path, std::string& error);

  std::unique_ptr<ModuleWindow> window() const {
    return std::unique_ptr<ModuleWindow>(table_->new_window());
  }
  std::unique_ptr<ModuleAudio> audio() const {
    return std::unique_ptr<ModuleAudio>(table_->new_audio());
  }
  const std::string& path() const { return path_; }

 private:
  SdlModule(std::string path, const SdlModuleTable* table)
      : path_(std::move(path)), table_(table) {}
  std::string path_;
  const SdlModuleTable* table_;
};

// Where a program at `exe` looks for its module, in order: beside it (the
// build tree), then in the folder the install puts it in, relative to the
// program (e.g. ../lib/fenwax): ModulePlaces() of host/cli/module_loader.h.
std::vector<std::string> SdlModulePlaces(const std::string& exe);

}  // namespace host
