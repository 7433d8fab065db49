/*
 * Records the PC screen as a terminal cast: a JSON header line, then one timed output event per
 * line. CastDisplay composes each presented screen, limits the rate to about 60 frames a second,
 * and has RenderFrame turn the change since the last frame into terminal bytes. CastRecorder
 * stamps those bytes with machine time and writes them. The recorder must be open before frames
 * arrive, since it drops output until then.
 */
#include "host/terminal/cast.h"

#include <algorithm>
#include <cstdio>

#include "host/terminal/terminal_display.h"
#include "platform/machine.h"

namespace host {

std::string JsonEscape(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  static const char hex[] = "0123456789abcdef";
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    switch (b) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (b < 0x20 || b == 0x7F) {
          out += "\\u00";
          out += hex[b >> 4];
          out += hex[b & 15];
        } else {
          out += ch;
        }
    }
  }
  return out;
}

std::string CastEventLine(double seconds, std::string_view bytes) {
  char t[32];
  std::snprintf(t, sizeof t, "%.6f", seconds);
  return std::string("[") + t + ", \"o\", \"" + JsonEscape(bytes) + "\"]";
}

bool CastRecorder::open(const std::string& path, int width, int height, std::string& error) {
  close();
  if (!out_.open(path, error)) return false;
  char header[128];
  // The text takes at most 95 bytes even with the longest int values, so n stays within the
  // buffer.
  int n = std::snprintf(header, sizeof header,
                        "{\"version\": 2, \"width\": %d, \"height\": %d, \"env\": {\"TERM\": "
                        "\"xterm-256color\"}}\n",
                        width, height);
  out_.write(header, size_t(n));
  return true;
}

void CastRecorder::output(platform::Cycles at, std::string_view bytes) {
  // A frame that changes nothing yields no bytes and so adds no event.
  if (!out_.is_open() || bytes.empty()) return;
  std::string line = CastEventLine(double(at) / double(platform::kPitHz), bytes);
  line += '\n';
  out_.write(line.data(), line.size());
}

CastDisplay::CastDisplay(CastRecorder& recorder, TermColors colors, bool ice)
    : recorder_(recorder), colors_(colors), ice_(ice) {}

void CastDisplay::present(const platform::Machine& m) {
  draw(m, false);
}

void CastDisplay::finish(const platform::Machine& m) {
  draw(m, true);
}

void CastDisplay::emit(TermFrame frame, platform::Cycles at) {
  // Must come before shown_ is replaced, as the bytes are made against the frame the viewer still
  // sees; the first frame has none to compare with.
  std::string bytes = RenderFrame(drawn_ ? &shown_ : nullptr, frame, colors_, state_);
  drawn_ = true;
  last_at_ = at;
  shown_ = std::move(frame);
  recorder_.output(at, bytes);
}

void CastDisplay::draw(const platform::Machine& m, bool last) {
  const platform::Cycles at = m.now();
  constexpr platform::Cycles kFrame = platform::kPitHz / 60;
  // The blink phase follows machine time here.
  uint64_t ns = uint64_t(double(at) * 1e9 / double(platform::kPitHz));
  // The last frame has its blinking characters on, whatever the phase.
  TermFrame shown = BlinkPhase(ComposeFrame(ReadScreen(m), ice_), last || BlinkOnAt(ns));
  if (!drawn_) {
    emit(std::move(shown), at);
    return;
  }
  // A picture held back for the rate was on the screen while the machine
  // waited: it goes in one frame after the last one (now at the latest).
  const bool due = last || at >= last_at_ + kFrame;
  if (has_pending_ && due) {
    has_pending_ = false;
    // With the last frame at 0 and a picture held since 0.7 of a frame, a call at 1.5 records it
    // at 1.0. The outer limit matters for the final call, which may come sooner than one frame
    // after the last.
    emit(std::move(pending_), std::min(std::max(pending_at_, last_at_ + kFrame), at));
  }
  // Tested again because emit moved last_at_: in that example 1.5 is short of 2.0, so the new
  // picture is held in turn.
  if (last || at >= last_at_ + kFrame) {
    emit(std::move(shown), at);
  } else {
    // A newer picture replaces one still held, which is then never recorded.
    pending_ = std::move(shown);
    pending_at_ = at;
    has_pending_ = true;
  }
}

}  // namespace host
