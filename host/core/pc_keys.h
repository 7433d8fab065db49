// The PC keyboard as the hosts feed it: the scan codes of the keys they name,
// the key of each ASCII character on a US keyboard, and the extended keys
// (arrows, Home, End, the function keys) with their codes under Shift, Ctrl
// and Alt, as INT 16h gives them (ASCII 00h and the scan code).
#pragma once

#include <cstdint>

#include "platform/devices.h"

namespace host {

// Scan codes: the high byte of a BIOS key word.
namespace scan {
constexpr uint8_t esc = 0x01;
constexpr uint8_t backspace = 0x0E;
constexpr uint8_t tab = 0x0F;
constexpr uint8_t enter = 0x1C;
constexpr uint8_t slash = 0x35;  // also the keypad's / on an enhanced keyboard
constexpr uint8_t keypad_star = 0x37;
constexpr uint8_t space = 0x39;
constexpr uint8_t f1 = 0x3B;  // F1..F10: 3Bh..44h
constexpr uint8_t home = 0x47;
constexpr uint8_t up = 0x48;
constexpr uint8_t page_up = 0x49;
constexpr uint8_t keypad_minus = 0x4A;
constexpr uint8_t left = 0x4B;
constexpr uint8_t right = 0x4D;
constexpr uint8_t keypad_plus = 0x4E;
constexpr uint8_t end = 0x4F;
constexpr uint8_t down = 0x50;
constexpr uint8_t page_down = 0x51;
constexpr uint8_t insert = 0x52;
constexpr uint8_t del = 0x53;    // also the keypad's . key
constexpr uint8_t alt_1 = 0x78;  // Alt with 1..9, 0, -, =: 78h..83h
constexpr uint8_t f11 = 0x85;
constexpr uint8_t f12 = 0x86;
}  // namespace scan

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
