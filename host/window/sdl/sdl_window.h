// The window of the window and sound module: SDL2's video, each frame drawn
// into the window's own surface in the monitor's 4:3 shape (see
// window_layout.h) with only what changed sent to the screen, SDL's key and
// text events turned into the PC's keys, and the X11 guard that takes a
// destroy request from another client as the window closed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/window/sdl/x11_guard.h"
#include "host/window/sdl_module.h"

struct SDL_Surface;
struct SDL_Window;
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
  void set_caption(const uint8_t* rgb, int height) override;
  void show_again() override;
  bool next_event(WindowEvent& e, int wait_ms) override;
  bool gone() const override { return x11_.gone(); }

 private:
  // Draws the rows [top, bottom) and columns [left, right) of the last frame
  // into the window's surface and sends that part to the screen; the whole
  // window, letterbox included, after a change of size or an exposure.
  void paint(int top, int bottom, int left, int right);
  void paint_all();
  void paint_caption(SDL_Surface* surface);

  SDL_Window* window_ = nullptr;
  int width_ = 0;  // the frame's
  int height_ = 0;
  std::vector<uint8_t> frame_;  // the last frame shown, RGB
  bool have_frame_ = false;
  bool relayout_ = true;  // the window's size or surface changed
  int area_w_ = 0, area_h_ = 0;
  int pic_x_ = 0, pic_y_ = 0, pic_w_ = 0, pic_h_ = 0;
  std::vector<int> col_of_, row_of_;  // the frame's pixel each window pixel shows
  std::vector<uint8_t> caption_;      // the strip under the picture, RGB
  int caption_h_ = 0;
  int cap_x_ = 0, cap_y_ = 0, cap_w_ = 0, cap_h_ = 0;  // where it shows; 0 high: not
  bool video_started_ = false;
  std::string error_;
  X11WindowGuard x11_;  // released after SDL's video has ended
};

}  // namespace host
