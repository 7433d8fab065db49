/*
 * Turns the bytes a terminal sends into PC key presses, each a character and a scan code.
 * TerminalKeys reads the descriptor without waiting and feeds the decoder, which appends finished
 * keys to ready_ and keeps an unfinished sequence in its buffer. settle() then hands ready_ to the
 * caller and, when the unfinished part has waited too long, has it flushed, which is how a lone
 * Esc gets through. Both collect() and poll_now() end in settle(); they differ in whether the read
 * may be put off.
 */
#include "host/terminal_keys.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "host/cp437.h"

namespace host {

using platform::KeyPress;

namespace {

// Scan codes of the printable keys of a US keyboard.
uint8_t ScanOf(uint8_t c) {
  static const char* rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
  static const char* shifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
  // The scan code of each row's first key; the others follow by position, so 'e', third in its
  // row, is 10h + 2 = 12h. The strings must keep keyboard order, and both tables must match column
  // by column.
  static const uint8_t starts[] = {0x02, 0x10, 0x1E, 0x2B};
  if (c == ' ') return 0x39;
  for (int r = 0; r < 4; ++r) {
    for (int i = 0; rows[r][i]; ++i) {
      if (uint8_t(rows[r][i]) == c || uint8_t(shifted[r][i]) == c) return uint8_t(starts[r] + i);
    }
  }
  // No key of this layout gives the character.
  return 0;
}

// A byte below 80h as the PC keyboard gives it.
KeyPress AsciiKey(uint8_t b) {
  switch (b) {
    case 0x00:
      return {0x00, 0x03};  // Ctrl-2 (Ctrl-@)
    case 0x08:
      return {0x08, 0x0E};  // Ctrl-H: Backspace
    case 0x09:
      return {0x09, 0x0F};  // Tab
    case 0x0A:
      return {0x0A, 0x1C};  // Ctrl-Enter
    case 0x0D:
      return {0x0D, 0x1C};  // Enter
    case 0x1B:
      return {0x1B, 0x01};  // Esc
    case 0x1C:
      return {0x1C, 0x2B};  // Ctrl-backslash
    case 0x1D:
      return {0x1D, 0x1B};  // Ctrl-]
    case 0x1E:
      return {0x1E, 0x07};  // Ctrl-6
    case 0x1F:
      return {0x1F, 0x0C};  // Ctrl-minus
    case 0x7F:
      return {0x08, 0x0E};  // the terminal's Backspace
    default:
      // Byte 03h becomes 'c' and so scan code 2Eh. Ctrl-H, Ctrl-I, Ctrl-J and Ctrl-M never get
      // here, as their bytes are taken by the cases above.
      if (b < 0x20) return {b, ScanOf(uint8_t('a' + b - 1))};  // Ctrl-A .. Ctrl-Z
      return {b, ScanOf(b)};
  }
}

// Alt with a letter or digit key gives 00h and a scan code.
bool AltKey(uint8_t b, KeyPress& k) {
  // The digit codes run on from 78h, so Alt-9 is 80h. On false k is left unset, and the decoder
  // gives Esc and the byte as two keys.
  if (b >= '1' && b <= '9') {
    k = {0x00, uint8_t(0x78 + (b - '1'))};
    return true;
  }
  if (b == '0')
    k = {0x00, 0x81};
  else if (b == '-')
    k = {0x00, 0x82};
  else if (b == '=')
    k = {0x00, 0x83};
  else if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'))
    k = {0x00, ScanOf(b)};
  else
    return false;
  return true;
}

// An extended key: its scan codes alone, with Shift, with Ctrl and with Alt.
struct ExtKey {
  // ExtCodes() fills these by position, so their order matters.
  uint8_t plain, shift, ctrl, alt;
};

enum class Ext : uint8_t {
  up = 0,
  down = 1,
  right = 2,
  left = 3,
  home = 4,
  end = 5,
  pgup = 6,
  pgdn = 7,
  ins = 8,
  del = 9,
  f1 = 10,  // f1 + n for F(n+1), up to F12
  none = 255
};

ExtKey ExtCodes(Ext e) {
  switch (e) {
    case Ext::up:
      return {0x48, 0x48, 0x8D, 0x98};
    case Ext::down:
      return {0x50, 0x50, 0x91, 0xA0};
    case Ext::right:
      return {0x4D, 0x4D, 0x74, 0x9D};
    case Ext::left:
      return {0x4B, 0x4B, 0x73, 0x9B};
    case Ext::home:
      return {0x47, 0x47, 0x77, 0x97};
    case Ext::end:
      return {0x4F, 0x4F, 0x75, 0x9F};
    case Ext::pgup:
      return {0x49, 0x49, 0x84, 0x99};
    case Ext::pgdn:
      return {0x51, 0x51, 0x76, 0xA1};
    case Ext::ins:
      return {0x52, 0x52, 0x92, 0xA2};
    case Ext::del:
      return {0x53, 0x53, 0x93, 0xA3};
    default:
      break;
  }
  // The first ten function keys run in step: Shift-F5 has n = 4 and gives 54h + 4 = 58h. F11 and
  // F12 lie outside those runs and have codes of their own.
  int n = int(e) - int(Ext::f1);  // 0 = F1
  if (n >= 0 && n < 10) {
    return {uint8_t(0x3B + n), uint8_t(0x54 + n), uint8_t(0x5E + n), uint8_t(0x68 + n)};
  }
  if (n == 10) return {0x85, 0x87, 0x89, 0x8B};
  if (n == 11) return {0x86, 0x88, 0x8A, 0x8C};
  return {0, 0, 0, 0};
}

Ext F(int n) {
  return Ext(int(Ext::f1) + n - 1);
}

// xterm modifier parameter: 1 + (shift 1, alt 2, ctrl 4).
void PushExt(Ext e, int mod_param, std::vector<KeyPress>& out) {
  if (e == Ext::none) return;
  ExtKey k = ExtCodes(e);
  // A missing parameter (0) and 1 both mean no modifier. Only one scan code can be sent, so Ctrl
  // wins over Alt and Alt over Shift: parameter 6 is 5 = Ctrl + Shift and gives the Ctrl code.
  int mods = mod_param > 1 ? mod_param - 1 : 0;
  uint8_t scan = k.plain;
  if (mods & 4)
    scan = k.ctrl;
  else if (mods & 2)
    scan = k.alt;
  else if (mods & 1)
    scan = k.shift;
  out.push_back({0x00, scan});
}

Ext LetterKey(uint8_t final) {
  switch (final) {
    case 'A':
      return Ext::up;
    case 'B':
      return Ext::down;
    case 'C':
      return Ext::right;
    case 'D':
      return Ext::left;
    case 'H':
      return Ext::home;
    case 'F':
      return Ext::end;
    case 'P':
      return F(1);
    case 'Q':
      return F(2);
    case 'R':
      return F(3);
    case 'S':
      return F(4);
    default:
      return Ext::none;
  }
}

// The numbers skip 16 and 22, so the offset changes at each gap: 15 is F5, 17 is F6, 21 is F10 and
// 23 is F11.
Ext TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return Ext::home;
    case 2:
      return Ext::ins;
    case 3:
      return Ext::del;
    case 4:
    case 8:
      return Ext::end;
    case 5:
      return Ext::pgup;
    case 6:
      return Ext::pgdn;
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
      return Ext::none;
  }
}

// A complete CSI sequence: parameters "a;b", the final byte.
void CsiKey(const std::string& params, uint8_t final, std::vector<KeyPress>& out) {
  // Drops sequences whose parameters start with '<', '=', '>' or '?', which sort above ';'. A
  // leading ';' passes and leaves the first parameter 0.
  if (!params.empty() && (params[0] < '0' || params[0] > ';')) return;  // private: reports
  int p[2] = {0, 0};
  int idx = 0;
  for (char ch : params) {
    if (ch == ';') {
      // Parameters after the second are ignored, which also keeps idx inside p.
      if (++idx > 1) break;
    } else if (ch >= '0' && ch <= '9') {
      p[idx] = p[idx] * 10 + (ch - '0');
      // Stops long digit runs before the int can overflow.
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
      // 5 is 1 + 4, the xterm parameter for Ctrl.
      PushExt(TildeKey(p[0]), 5, out);
      return;
    case 'Z':  // Shift-Tab
      out.push_back({0x00, 0x0F});
      return;
    default:
      // "CSI 1;m X" with a modifier; a report such as the cursor position
      // ("CSI row;col R") is no key.
      if (p[0] > 1 || p[1] > 16) return;
      PushExt(LetterKey(final), p[1], out);
      return;
  }
}

// SS3 forms: application cursor keys, F1-F4, the keypad in application mode.
void Ss3Key(const std::string& params, uint8_t final, std::vector<KeyPress>& out) {
  int mod = 0;
  for (char ch : params)
    if (ch >= '0' && ch <= '9') mod = mod * 10 + (ch - '0');
  if (final == 'M') {
    out.push_back({0x0D, 0x1C});
    return;
  }
  // The index is the digit: 'q' gives '1' with the scan code of the top row, 02h. The operators
  // below carry the scan codes of the keypad instead.
  static const char keypad[] = "pqrstuvwxy";  // 0-9
  for (int i = 0; i < 10; ++i) {
    if (final == uint8_t(keypad[i])) {
      out.push_back(AsciiKey(uint8_t('0' + i)));
      return;
    }
  }
  switch (final) {
    case 'j':
      out.push_back({'*', 0x37});
      return;
    case 'k':
      out.push_back({'+', 0x4E});
      return;
    case 'm':
      out.push_back({'-', 0x4A});
      return;
    case 'n':
      out.push_back({'.', 0x53});
      return;
    case 'o':
      out.push_back({'/', 0x35});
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

// i marks the first byte not yet decoded. Without `final`, a break leaves the bytes from i on in
// buf_ for the next feed; with it no branch breaks, so the buffer ends empty.
void KeyDecoder::decode(bool final, std::vector<KeyPress>& out) {
  const size_t n = buf_.size();
  size_t i = 0;
  auto byte = [&](size_t k) { return uint8_t(buf_[k]); };
  while (i < n) {
    uint8_t b = byte(i);
    if (b == 0x1B) {
      if (i + 1 >= n) {
        // An Esc at the end may be the key or the start of a sequence whose rest has not arrived.
        if (!final) break;
        out.push_back(AsciiKey(0x1B));
        i += 1;
        continue;
      }
      uint8_t next = byte(i + 1);
      if (next == '[' || next == 'O') {
        // ESC [ [ A .. E: the Linux console's F1-F5.
        if (next == '[' && i + 2 < n && byte(i + 2) == '[') {
          // Needs its own branch because the second '[' would otherwise count as the final byte
          // and the letter after it would come out as typed text.
          if (i + 3 >= n) {
            if (!final) break;
          } else {
            uint8_t f = byte(i + 3);
            if (f >= 'A' && f <= 'E') PushExt(F(f - 'A' + 1), 0, out);
            i += 4;
            continue;
          }
        }
        size_t k = i + 2;
        std::string params;
        while (k < n && byte(k) >= 0x20 && byte(k) <= 0x3F) params += char(buf_[k++]);
        // Alt-[ and Alt-O look like the start of a sequence and so end here too: after a flush
        // they come out as Esc and then the character.
        if (k >= n) {
          if (!final) break;
          // Cut off for good: the Esc key, the rest as typed.
          out.push_back(AsciiKey(0x1B));
          i += 1;
          continue;
        }
        uint8_t f = byte(k);
        if (f >= 0x40 && f <= 0x7E) {
          if (next == '[')
            CsiKey(params, f, out);
          else
            Ss3Key(params, f, out);
          i = k + 1;
        } else {
          // The odd byte is decoded in the next round, so an Esc that interrupts a sequence still
          // starts a new one.
          i = k;  // a malformed sequence: dropped up to the odd byte
        }
        continue;
      }
      KeyPress alt;
      // Of two Escs only the first is given here; the second may begin a sequence, so ESC ESC [ A
      // is Esc and then Up.
      if (next != 0x1B && AltKey(next, alt)) {
        out.push_back(alt);
        i += 2;
        continue;
      }
      out.push_back(AsciiKey(0x1B));
      i += 1;
      continue;
    }
    if (b < 0x80) {
      out.push_back(AsciiKey(b));
      ++i;
      continue;
    }
    // UTF-8: the CP437 byte that shows the character, if any.
    size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // Stray continuation bytes and F8h and above cannot start a character and are skipped singly.
    if (len == 1 || b >= 0xF8) {
      ++i;
      continue;
    }
    if (i + len > n) {
      if (!final) break;
      i = n;
      continue;
    }
    // The shift leaves just the lead byte's data bits: 1Fh, 0Fh or 07h for lengths 2, 3 and 4. C3h
    // A9h gives 3, then 3 * 64 + 29h = E9h.
    char32_t cp = b & (0x7F >> len);
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      uint8_t c = byte(i + k);
      if ((c & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Only the lead byte is dropped, so a plain character or an Esc right after it is still
    // decoded.
    if (!ok) {
      ++i;
      continue;
    }
    int pc = Cp437FromUnicode(cp);
    // A character without a CP437 byte gives no key; one from 80h up has scan code 0, as no US key
    // carries it.
    if (pc > 0) out.push_back({uint8_t(pc), pc < 0x80 ? ScanOf(uint8_t(pc)) : uint8_t(0)});
    i += len;
  }
  buf_.erase(0, i);
}

// Takes `bytes` as the whole input, so an Esc at the end counts as the key.
std::vector<KeyPress> DecodeKeys(std::string_view bytes) {
  KeyDecoder d;
  std::vector<KeyPress> out;
  d.feed(bytes, out);
  d.flush(out);
  return out;
}

// The coarse clock is cheap to read but moves only with the kernel's tick, which is enough for
// pacing reads and timing out an Esc. It serves when the constructor gets no clock.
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
    // The zero timeout keeps the read below from blocking the caller. reads_ counts the poll and
    // read calls alike.
    pollfd p{fd_, POLLIN, 0};
    ++reads_;
    int r = ::poll(&p, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    // Looked at before the hang-up flags, so that input still waiting when the terminal goes is
    // read first.
    if (p.revents & POLLIN) {
      char buf[512];
      ++reads_;
      ssize_t got = ::read(fd_, buf, sizeof buf);
      if (got > 0) {
        decoder_.feed(std::string_view(buf, size_t(got)), ready_);
        // A full buffer may mean that more is waiting; a shorter read ends the loop.
        if (size_t(got) == sizeof buf) continue;
        return;
      }
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
      closed_ = true;  // end of file: the terminal is gone
      return;
    }
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) closed_ = true;
    return;
  }
}

void TerminalKeys::settle(platform::Cycles now, uint64_t t, std::vector<KeyPress>& out) {
  if (decoder_.pending()) {
    // The first call that sees an unfinished sequence only notes the time; a later one flushes it
    // once the timeout has passed, or without waiting when the input is closed. The nanoseconds
    // decide this, while the cycle count serves next_due().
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
  // Comes after the flush, so that flushed keys go out in this same call, behind those decoded
  // earlier.
  out.insert(out.end(), ready_.begin(), ready_.end());
  ready_.clear();
}

void TerminalKeys::collect(platform::Cycles now, std::vector<KeyPress>& out) {
  uint64_t t = now_ns_();
  // Spares the system calls when collect() is called often. settle() runs even when the read is
  // skipped, or a waiting Esc would be held until the next read.
  if (first_ || read_soon_ || t - last_read_ns_ >= kKeyReadIntervalNs) {
    first_ = false;
    read_soon_ = false;
    last_read_ns_ = t;
    read_input();
  }
  settle(now, t, out);
}

void TerminalKeys::poll_now(platform::Cycles now, std::vector<KeyPress>& out) {
  uint64_t t = now_ns_();
  first_ = false;
  // collect() counts its interval from this read as well.
  last_read_ns_ = t;
  read_input();
  settle(now, t, out);
}

platform::Cycles TerminalKeys::next_due() const {
  if (!pending_) return platform::kNever;
  // Turns the timeout into PIT cycles, multiplying first so that the division loses less than one
  // cycle. This is only when to look again: settle() still goes by the host clock.
  return pending_since_ + kEscTimeoutNs * platform::kPitHz / 1000000000ull;
}

}  // namespace host
