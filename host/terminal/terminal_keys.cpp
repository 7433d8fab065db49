#include "host/terminal/terminal_keys.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "host/core/pc_keys.h"
#include "host/text/utf8.h"

namespace host {

using platform::KeyPress;

namespace {

// A byte below 80h as the PC keyboard gives it; DEL is the terminal's Backspace.
KeyPress AsciiKey(uint8_t b) {
  return KeyOfAscii(b == 0x7F ? 0x08 : b);
}

using Ext = std::optional<ExtendedKey>;

Ext F(int n) {
  return FunctionKey(n);
}

// xterm modifier parameter: 1 + (shift 1, alt 2, ctrl 4).
void PushExt(Ext e, int mod_param, std::vector<KeyPress>& out) {
  if (!e) return;
  int mods = mod_param > 1 ? mod_param - 1 : 0;
  Modifier mod = Modifier::none;
  if (mods & 4)
    mod = Modifier::ctrl;
  else if (mods & 2)
    mod = Modifier::alt;
  else if (mods & 1)
    mod = Modifier::shift;
  out.push_back(ExtendedKeyPress(*e, mod));
}

Ext LetterKey(uint8_t final) {
  switch (final) {
    case 'A':
      return ExtendedKey::up;
    case 'B':
      return ExtendedKey::down;
    case 'C':
      return ExtendedKey::right;
    case 'D':
      return ExtendedKey::left;
    case 'H':
      return ExtendedKey::home;
    case 'F':
      return ExtendedKey::end;
    case 'P':
      return F(1);
    case 'Q':
      return F(2);
    case 'R':
      return F(3);
    case 'S':
      return F(4);
    default:
      return std::nullopt;
  }
}

Ext TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return ExtendedKey::home;
    case 2:
      return ExtendedKey::insert;
    case 3:
      return ExtendedKey::del;
    case 4:
    case 8:
      return ExtendedKey::end;
    case 5:
      return ExtendedKey::page_up;
    case 6:
      return ExtendedKey::page_down;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return F(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return F(n - 11);
    case 23:
      return F(11);
    case 24:
      return F(12);
    default:
      return std::nullopt;
  }
}

// A complete CSI sequence: parameters "a;b", the final byte.
void CsiKey(const std::string& params, uint8_t final, std::vector<KeyPress>& out) {
  if (!params.empty() && (params[0] < '0' || params[0] > ';')) return;  // private: reports
  int p[2] = {0, 0};
  int idx = 0;
  for (char ch : params) {
    if (ch == ';') {
      if (++idx > 1) break;
    } else if (ch >= '0' && ch <= '9') {
      p[idx] = p[idx] * 10 + (ch - '0');
      if (p[idx] > 1000) return;
    } else {
      return;
    }
  }
  switch (final) {
    case '~':
      PushExt(TildeKey(p[0]), p[1], out);
      return;
    case '$':  // rxvt: Shift with the ~ keys
      PushExt(TildeKey(p[0]), 2, out);
      return;
    case '^':  // rxvt: Ctrl
      PushExt(TildeKey(p[0]), 5, out);
      return;
    case 'Z':  // Shift-Tab
      out.push_back({0x00, scan::tab});
      return;
    default:
      // "CSI 1;m X" with a modifier; a report such as the cursor position
      // ("CSI row;col R") is no key.
      if (p[0] > 1 || p[1] > 16) return;
      PushExt(LetterKey(final), p[1], out);
      return;
  }
}

// A mouse report in SGR's form, "CSI < button;column;row M" (a press; "m" a
// release): a wheel notch away from the user is button 64, towards 65, with
// 4, 8 and 16 added for Shift, Alt and Ctrl. Buttons and moves give nothing.
void MouseReport(const std::string& params, uint8_t final, int& wheel) {
  if (final != 'M') return;
  int button = 0;
  for (size_t i = 1; i < params.size() && params[i] != ';'; ++i) {
    if (params[i] < '0' || params[i] > '9' || button > 1000) return;
    button = button * 10 + (params[i] - '0');
  }
  if ((button & 0xE0) != 0x40) return;  // not the wheel, or a move with it
  if ((button & 3) == 0) ++wheel;
  if ((button & 3) == 1) --wheel;
}

// SS3 forms: application cursor keys, F1-F4, the keypad in application mode.
void Ss3Key(const std::string& params, uint8_t final, std::vector<KeyPress>& out) {
  int mod = 0;
  for (char ch : params)
    if (ch >= '0' && ch <= '9') mod = mod * 10 + (ch - '0');
  if (final == 'M') {
    out.push_back(KeyOfAscii(0x0D));
    return;
  }
  static const char keypad[] = "pqrstuvwxy";  // 0-9
  for (int i = 0; i < 10; ++i) {
    if (final == uint8_t(keypad[i])) {
      out.push_back(AsciiKey(uint8_t('0' + i)));
      return;
    }
  }
  switch (final) {
    case 'j':
      out.push_back({'*', scan::keypad_star});
      return;
    case 'k':
      out.push_back({'+', scan::keypad_plus});
      return;
    case 'm':
      out.push_back({'-', scan::keypad_minus});
      return;
    case 'n':
      out.push_back({'.', scan::del});
      return;
    case 'o':
      out.push_back({'/', scan::slash});
      return;
    default:
      PushExt(LetterKey(final), mod, out);
      return;
  }
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, std::vector<KeyPress>& out) {
  buf_.append(bytes);
  decode(false, out);
}

void KeyDecoder::flush(std::vector<KeyPress>& out) {
  decode(true, out);
}

namespace {

// What one step of the decoder took: `used` bytes, or none when the bytes end
// inside a key and more may come.
struct Step {
  size_t used = 0;
  bool wait = false;
};
constexpr Step kWait{0, true};

// The key that starts with ESC at `p` (n bytes): a CSI or SS3 sequence, Alt
// with a key, or Esc itself. `final`: no more bytes will come.
Step EscapeKey(const uint8_t* p, size_t n, bool final, std::vector<KeyPress>& out, int& wheel) {
  if (n < 2) {
    if (!final) return kWait;
    out.push_back(AsciiKey(0x1B));
    return {1};
  }
  uint8_t next = p[1];
  if (next == '[' || next == 'O') {
    // ESC [ [ A .. E: the Linux console's F1-F5.
    if (next == '[' && n > 2 && p[2] == '[') {
      if (n > 3) {
        if (p[3] >= 'A' && p[3] <= 'E') PushExt(F(p[3] - 'A' + 1), 0, out);
        return {4};
      }
      if (!final) return kWait;
    }
    size_t k = 2;
    std::string params;
    while (k < n && p[k] >= 0x20 && p[k] <= 0x3F) params += char(p[k++]);
    if (k >= n) {
      if (!final) return kWait;
      // Cut off for good: the Esc key, the rest as typed.
      out.push_back(AsciiKey(0x1B));
      return {1};
    }
    uint8_t f = p[k];
    if (f < 0x40 || f > 0x7E) return {k};  // a malformed sequence: dropped up to the odd byte
    if (next == '[' && !params.empty() && params[0] == '<')
      MouseReport(params, f, wheel);
    else if (next == '[')
      CsiKey(params, f, out);
    else
      Ss3Key(params, f, out);
    return {k + 1};
  }
  KeyPress alt;
  if (next != 0x1B && AltKeyPress(next, alt)) {
    out.push_back(alt);
    return {2};
  }
  out.push_back(AsciiKey(0x1B));
  return {1};
}

// A character typed in UTF-8: the CP437 byte that shows it, if any. Bytes
// that are no UTF-8 are dropped one at a time; a character cut off for good,
// with all after it.
Step TypedKey(const uint8_t* p, size_t n, bool final, std::vector<KeyPress>& out) {
  char32_t cp = 0;
  int len = DecodeUtf8(reinterpret_cast<const char*>(p), n, cp);
  if (len == 0) return final ? Step{n} : kWait;
  if (len < 0) return {1};
  KeyPress k;
  if (KeyOfTyped(cp, k)) out.push_back(k);
  return {size_t(len)};
}

}  // namespace

void KeyDecoder::decode(bool final, std::vector<KeyPress>& out) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(buf_.data());
  const size_t n = buf_.size();
  size_t i = 0;
  while (i < n) {
    uint8_t b = bytes[i];
    Step step{1};
    if (b == 0x1B)
      step = EscapeKey(bytes + i, n - i, final, out, wheel_);
    else if (b < 0x80)
      out.push_back(AsciiKey(b));
    else
      step = TypedKey(bytes + i, n - i, final, out);
    if (step.wait) break;
    i += step.used;
  }
  buf_.erase(0, i);
}

std::vector<KeyPress> DecodeKeys(std::string_view bytes) {
  KeyDecoder d;
  std::vector<KeyPress> out;
  d.feed(bytes, out);
  d.flush(out);
  return out;
}

uint64_t CoarseNowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

TerminalKeys::TerminalKeys(int fd, NowNs now_ns)
    : fd_(fd), now_ns_(now_ns ? std::move(now_ns) : NowNs(CoarseNowNs)) {}

void TerminalKeys::read_input() {
  if (closed_ || fd_ < 0) return;
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    ++reads_;
    int r = ::poll(&p, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    if (p.revents & POLLIN) {
      char buf[512];
      ++reads_;
      ssize_t got = ::read(fd_, buf, sizeof buf);
      if (got > 0) {
        decoder_.feed(std::string_view(buf, size_t(got)), ready_);
        if (int notches = decoder_.take_wheel(); notches != 0 && on_wheel_) on_wheel_(notches);
        if (size_t(got) == sizeof buf) continue;
        return;
      }
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
      hang_up();  // end of file, or EIO: the terminal is gone
      return;
    }
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) hang_up();
    return;
  }
}

void TerminalKeys::hang_up() {
  closed_ = true;
  // The end of input: whatever waits is typed, then the show ends as on Esc.
  decoder_.flush(ready_);
  ready_.push_back(KeyOfAscii(0x1B));
  if (on_hang_up_) on_hang_up_();
}

void TerminalKeys::settle(platform::Cycles now, uint64_t t, std::vector<KeyPress>& out) {
  if (decoder_.pending()) {
    if (!pending_) {
      pending_ = true;
      pending_since_ns_ = t;
      pending_since_ = now;
    } else if (t - pending_since_ns_ >= kEscTimeoutNs || closed_) {
      decoder_.flush(ready_);
      pending_ = false;
    }
  } else {
    pending_ = false;
  }
  out.insert(out.end(), ready_.begin(), ready_.end());
  ready_.clear();
}

void TerminalKeys::collect(platform::Cycles now, std::vector<KeyPress>& out) {
  uint64_t t = now_ns_();
  if (first_ || read_soon_ || t - last_read_ns_ >= kKeyReadIntervalNs) {
    first_ = false;
    read_soon_ = false;
    last_read_ns_ = t;
    read_input();
  }
  settle(now, t, out);
}

platform::Cycles TerminalKeys::next_due() const {
  if (!pending_) return platform::kNever;
  return pending_since_ + kEscTimeoutNs * platform::kPitHz / 1000000000ull;
}

}  // namespace host
