#include "host/cast.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "host/terminal_display.h"
#include "platform/machine.h"

namespace host {

std::string JsonEscape(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  static const char hex[] = "0123456789abcdef";
  for (char ch : bytes) {
    // Where char is signed, a UTF-8 byte would be negative and pass the b < 0x20 test below.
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
  int n = std::snprintf(header, sizeof header,
                        "{\"version\": 2, \"width\": %d, \"height\": %d, \"env\": {\"TERM\": "
                        "\"xterm-256color\"}}\n",
                        width, height);
  out_.write(header, size_t(n));
  return true;
}

void CastRecorder::output(platform::Cycles at, std::string_view bytes) {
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

void CastDisplay::emit(const PcScreen& screen, bool blink_on, platform::Cycles at) {
  last_at_ = at;
  // The same screen in a phase that shows the same: the frame of last time,
  // which changes nothing.
  if (drawn_ && shown_ice_ == ice_ && SameScreen(screen, shown_screen_) &&
      (blink_on == shown_blink_on_ || !shown_.has_blink))
    return;
  TermFrame frame = BlinkPhase(ComposeFrame(screen, ice_), blink_on);
  std::string bytes = RenderFrame(drawn_ ? &shown_ : nullptr, frame, colors_, state_);
  drawn_ = true;
  shown_ = std::move(frame);
  shown_screen_ = screen;
  shown_ice_ = ice_;
  shown_blink_on_ = blink_on;
  recorder_.output(at, bytes);
}

void CastDisplay::draw(const platform::Machine& m, bool last) {
  const platform::Cycles at = m.now();
  constexpr platform::Cycles kFrame = platform::kPitHz / 60;
  // The blink phase follows machine time here.
  uint64_t ns = uint64_t(double(at) * 1e9 / double(platform::kPitHz));
  const bool blink_on = last || BlinkOnAt(ns);
  // The last screen seen again (most looks at the machine find it), taken
  // as it is; else copied.
  const PcScreen& latest = has_pending_ ? pending_ : shown_screen_;
  std::optional<PcScreen> read;
  if (!drawn_ || !Shows(m, latest, true)) read.emplace(ReadScreen(m));
  const PcScreen& screen = read ? *read : latest;
  if (!drawn_) {
    emit(screen, blink_on, at);
    return;
  }
  // A picture held back for the rate was on the screen while the machine
  // waited: it goes in one frame after the last one (now at the latest).
  const bool due = last || at >= last_at_ + kFrame;
  if (has_pending_ && due) {
    has_pending_ = false;
    emit(pending_, pending_blink_on_, std::min(std::max(pending_at_, last_at_ + kFrame), at));
  }
  if (last || at >= last_at_ + kFrame) {
    emit(screen, blink_on, at);
  } else {
    pending_ = screen;
    pending_blink_on_ = blink_on;
    pending_at_ = at;
    has_pending_ = true;
  }
}

}  // namespace host
