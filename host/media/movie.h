// The show as an animated GIF (giflib): a frame each time the PC screen
// changed, timed by the machine's own clock, in the PC's 16 colours drawn as
// the pictures draw them. Each frame holds only the rectangle of cells that
// changed; blinking cells change at the PC's blink rate; delays are in
// hundredths of a second with the rounding carried, and changes closer than
// the GIF's 2/100 s fold into one frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/pc_screen.h"
#include "host/media/font.h"
#include "host/media/picture.h"
#include "platform/devices.h"

namespace host {

// Hears the screen (frame) and the program's moments and files; a path with
// %n gives a movie per piece, with %i a movie per moment (see path_template.h).
class MovieRecorder : public platform::Observer {
 public:
  MovieRecorder(std::string path, PsfFont font, bool ice);
  ~MovieRecorder() override;
  MovieRecorder(const MovieRecorder&) = delete;
  MovieRecorder& operator=(const MovieRecorder&) = delete;

  // The screen of `m` at machine time m.now().
  void frame(const platform::Machine& m);
  void moment(const platform::Machine& m) override;
  void finish(const platform::Machine& m, unsigned moments) override;
  void file_opened(const platform::Machine& m, const platform::OpenedFile& file) override;
  void set_ice(bool ice) { ice_ = ice; }
  // The monitor's 4:3 shape (host/core/screen_image.h), before the first frame.
  void set_four_three(bool four_three);
  // Movies written so far.
  unsigned movies() const { return file_.writes(); }
  const std::string& error() const { return error_; }

 private:
  struct Shown {
    PcScreen screen;
    bool blink_on = true;
  };
  void start(platform::Cycles at);
  void end(platform::Cycles at);
  // The movie being made left unwritten.
  void drop();
  // The screen `s` from machine time `at` on.
  void push(const PcScreen& s, bool blink_on, platform::Cycles at);
  // The blink phases of the pending frame that began before `at`.
  void blink_until(platform::Cycles at);
  // The pending frame into the GIF, shown for `delay_cs`.
  void emit(unsigned delay_cs);
  bool same_view(const Shown& a, const PcScreen& b, bool b_blink) const;
  void fail(const std::string& why);

  PatternFile file_;
  std::string pattern_;
  PsfFont font_;
  bool ice_;
  bool four_three_ = false;
  int width_ = 0, height_ = 0;  // pixels
  void* gif_ = nullptr;         // GifFileType of the movie being made
  std::vector<uint8_t> bytes_;  // what giflib has written of it
  platform::Cycles t0_ = 0;     // when it began
  uint64_t written_cs_ = 0;     // the delays of its frames so far
  bool has_shown_ = false;
  Shown shown_;  // what the frames so far show
  bool has_pending_ = false;
  Shown pending_;  // the next frame, shown from pending_at_ until the screen changes
  platform::Cycles pending_at_ = 0;
  std::vector<uint8_t> pixels_;  // a frame's rectangle
  std::string error_;
};

// The display of a run that makes a movie: each frame to the movie, then to
// the display the screen shows on (if any).
class MovieDisplay : public platform::Display {
 public:
  MovieDisplay(MovieRecorder& movie, platform::Display* shown) : movie_(movie), shown_(shown) {}
  void present(const platform::Machine& m) override {
    movie_.frame(m);
    if (shown_) shown_->present(m);
  }
  void finish(const platform::Machine& m) override {
    movie_.frame(m);
    if (shown_) shown_->finish(m);
  }

 private:
  MovieRecorder& movie_;
  platform::Display* shown_;
};

}  // namespace host
