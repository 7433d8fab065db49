// The show as an animated GIF (giflib): a frame each time the PC screen
// changed, timed by the machine's own clock, in the PC's 16 colours drawn as
// the pictures draw them. Each frame holds only the rectangle of cells that
// changed; blinking cells change at the PC's blink rate (a blink that shows
// no different pixel, as on a blank, makes no frame: the frame before is shown
// the longer); delays are in hundredths of a second with the rounding carried,
// and changes closer than the GIF's 2/100 s fold into one frame. The GIF goes
// into its file as the frames are made (a regular file is written beside its
// target and renamed over it at the end), so that memory stays flat however
// long the show; a movie that cannot be written to its end is ended after the
// last whole frame written, a valid GIF, and reported.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/core/pc_screen.h"
#include "host/font.h"
#include "host/output_file.h"
#include "host/picture.h"
#include "platform/devices.h"

namespace host {

// The PC's character blink: 16 frames on, 16 off at 60 Hz.
inline constexpr platform::Cycles kBlinkPhaseCycles = platform::kPitHz * 16 / 60;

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
  void set_ice(bool ice);
  // The monitor's 4:3 shape (host/core/screen_image.h), before the first frame.
  void set_four_three(bool four_three);
  // Movies written so far.
  unsigned movies() const { return movies_; }
  const std::string& error() const { return error_; }

 private:
  struct Shown {
    PcScreen screen;
    bool blink_on = true;
    int blinking = 0;  // cells that look different in the blink's off phase
  };
  void start(platform::Cycles at);
  void end(platform::Cycles at);
  // The movie being made left unwritten.
  void drop();
  // `s` as shown from `at` on, its blinking cells counted from those of
  // `before` (the screen shown until then) where the two are alike.
  Shown shown_from(const Shown& before, const PcScreen& s, bool blink_on) const;
  int count_blinking(const PcScreen& s, size_t first, size_t end) const;
  bool blink_visible(const PcScreen& s, size_t cell) const;
  // The screen `s` from machine time `at` on.
  void push(const PcScreen& s, bool blink_on, platform::Cycles at);
  // The blink phases of the pending frame that began before `at`.
  void blink_until(platform::Cycles at);
  // The pending frame into the GIF, shown for `delay_cs`.
  void emit(unsigned delay_cs);
  bool same_view(const Shown& a, const PcScreen& b, bool b_blink) const;
  // What giflib made so far into the file; false when it could not be written.
  bool flush();
  void fail(const std::string& why);
  // The movie's path for a message: its pattern until it has one.
  const std::string& shown_path() const { return path_.empty() ? pattern_ : path_; }

  PatternFile file_;  // the piece's name for %n
  std::string pattern_;
  PsfFont font_;
  bool ice_;
  bool four_three_ = false;
  std::array<bool, 256> ink_{};  // the font draws something of the character
  int width_ = 0, height_ = 0;  // pixels
  void* gif_ = nullptr;         // GifFileType of the movie being made
  std::vector<uint8_t> bytes_;  // what giflib has made of it and is not yet in the file
  std::string path_;            // the movie's path, as given (empty until its first bytes go out)
  OutputStream out_;            // its file (or the stream it goes on)
  std::string out_path_;        // the path out_ was opened for
  bool in_file_ = false;        // some of the movie being made is in out_
  unsigned movies_ = 0;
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
