// The PC keyboard as the hosts feed it: the scan codes of the keys they name,
// the key of each ASCII character on a US keyboard, and the extended keys
// (arrows, Home, End, the function keys) with their codes under Shift, Ctrl
// and Alt, as INT 16h gives them (ASCII 00h and the scan code).
#pragma once

#include <cstdint>

#include "platform/devices.h"
#include "platform/scan_codes.h"

namespace host {

// Scan codes: the high byte of a BIOS key word, as the platform names them.
namespace scan = platform::scan;

// The scan code of the key that types printable ASCII `c` (20h-7Eh; the
// shifted character shares its key's code); 0 for any other byte.
uint8_t ScanOfAscii(uint8_t c);

// The key that gives ASCII `b` (below 80h) on the PC: a printable character,
// or a control byte as Ctrl with a key (01h-1Ah Ctrl-A..Ctrl-Z, 00h Ctrl-2),
// Backspace 08h, Tab 09h, Enter 0Dh, Ctrl-Enter 0Ah, Esc 1Bh.
platform::KeyPress KeyOfAscii(uint8_t b);

// Alt with a letter, a digit, - or = gives 00h and the key's scan code (the
// digits and - = their own codes); false for any other key.
bool AltKeyPress(uint8_t c, platform::KeyPress& out);

// The key of a typed character (a code point of the host's text): its CP437
// byte, with the scan code of its key when it is printable ASCII and 00h
// (typed with Alt on the numeric pad) otherwise. False when the PC has none.
bool KeyOfTyped(char32_t cp, platform::KeyPress& out);

enum class ExtendedKey : uint8_t {
  up = 0,
  down = 1,
  right = 2,
  left = 3,
  home = 4,
  end = 5,
  page_up = 6,
  page_down = 7,
  insert = 8,
  del = 9,
  f1 = 10,  // f1 + n for F(n+1), up to F12
};
constexpr ExtendedKey FunctionKey(int n) {  // F1..F12
  return ExtendedKey(int(ExtendedKey::f1) + n - 1);
}

enum class Modifier : uint8_t { none = 0, shift = 1, ctrl = 2, alt = 3 };

// An extended key as the PC gives it: ASCII 00h and its scan code alone or
// with the modifier held.
platform::KeyPress ExtendedKeyPress(ExtendedKey key, Modifier mod = Modifier::none);

}  // namespace host
