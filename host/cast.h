// asciicast v2 recordings of what the terminal shows: a JSON header line, then
// one [seconds, "o", text] line per write, timed by the machine's own clock so
// that a recording of a fast-clock run plays at the PC's pace.
#pragma once

#include <string>
#include <string_view>

#include "host/output_file.h"
#include "host/terminal_render.h"
#include "platform/devices.h"

namespace host {

// `bytes` as the body of a JSON string (UTF-8 kept, control bytes escaped).
std::string JsonEscape(std::string_view bytes);
// One event line (without the newline) at `seconds`.
std::string CastEventLine(double seconds, std::string_view bytes);

class CastRecorder {
 public:
  CastRecorder() = default;
  ~CastRecorder() { close(); }
  CastRecorder(const CastRecorder&) = delete;
  CastRecorder& operator=(const CastRecorder&) = delete;

  // Creates the file and writes the header; false with a reason in `error`.
  bool open(const std::string& path, int width, int height, std::string& error);
  bool is_open() const { return out_.is_open(); }
  // The terminal received `bytes` at machine time `at`. Each event goes in as
  // a whole line or (after a failure) not at all.
  void output(platform::Cycles at, std::string_view bytes);
  // False when a write failed (see error()).
  bool close() { return out_.close(); }
  // The first failure to write, empty when none.
  const std::string& error() const { return out_.error(); }

 private:
  OutputStream out_;
};

// The screen rendered as for an 80x25 terminal into a recorder only, for a run
// without a terminal; frames at most 60 a second of machine time, a picture
// held back for the rate written one frame later, so that none is lost. A
// screen is composed into terminal cells only when its frame is written, and
// not at all when it shows what the last frame showed.
class CastDisplay : public platform::Display {
 public:
  CastDisplay(CastRecorder& recorder, TermColors colors, bool ice);
  void set_ice(bool ice) { ice_ = ice; }  // from the next frame on
  void present(const platform::Machine& m) override;
  void finish(const platform::Machine& m) override;

 private:
  void draw(const platform::Machine& m, bool last);
  void emit(const PcScreen& screen, bool blink_on, platform::Cycles at);
  CastRecorder& recorder_;
  TermColors colors_;
  bool ice_;
  bool drawn_ = false;
  platform::Cycles last_at_ = 0;
  bool has_pending_ = false;
  PcScreen pending_;
  bool pending_blink_on_ = true;
  platform::Cycles pending_at_ = 0;
  // What the last frame was made of, and the frame.
  PcScreen shown_screen_;
  bool shown_ice_ = false;
  bool shown_blink_on_ = true;
  TermFrame shown_;
  TermState state_;
};

}  // namespace host
