// The window of the window and sound module: SDL2's video, a streaming
// texture that takes each frame and is scaled with sharp pixels, SDL's key
// and text events turned into the PC's keys, and the X11 guard that takes a
// destroy request from another client as the window closed.
#pragma once

#include <cstdint>
#include <string>

#include "host/window/sdl/x11_guard.h"
#include "host/window/sdl_module.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace host {

// The PC key a host key gives: `sdl_key` an SDL key code, `ctrl` with Control
// held. Printable keys come as text instead; this covers Esc, Enter,
// Backspace, Tab, the arrows and the other extended keys, the function keys
// and Ctrl with a letter. False when the key gives nothing on the PC.
bool PcKeyOfKeycode(int32_t sdl_key, bool ctrl, platform::KeyPress& out);
// Whether SDL's video driver `driver` shows a window a person sees: its
// off-screen and dummy drivers count only when SDL_VIDEODRIVER (`asked_for`,
// may be null) names them.
bool VideoDriverShowsAWindow(const char* driver, const char* asked_for);
// The window's event for SDL's event `e`; false when it is none of the window's.
bool WindowEventOf(const SDL_Event& e, WindowEvent& out);

class SdlWindow : public ModuleWindow {
 public:
  SdlWindow() = default;
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  bool open(const char* title, int width, int height, int scale) override;
  const char* error() const override { return error_.c_str(); }
  void set_title(const char* utf8) override;
  const char* title() const override;
  void show(const uint8_t* rgb) override;
  void show_again() override;
  bool next_event(WindowEvent& e, int wait_ms) override;
  bool gone() const override { return x11_.gone(); }

 private:
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int width_ = 0;
  bool video_started_ = false;
  std::string error_;
  X11WindowGuard x11_;  // released after SDL's video has ended
};

}  // namespace host
