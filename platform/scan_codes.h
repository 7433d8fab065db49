// The PC keyboard's scan codes for the keys the programs and hosts name: the
// high byte of a BIOS key word. An extended key comes with ASCII 00h.
#pragma once

#include <cstdint>

namespace platform::scan {

constexpr uint8_t esc = 0x01;
constexpr uint8_t backspace = 0x0E;
constexpr uint8_t tab = 0x0F;
constexpr uint8_t enter = 0x1C;
constexpr uint8_t c = 0x2E;      // the C key: Ctrl-C comes as ASCII 03h with it
constexpr uint8_t slash = 0x35;  // also the keypad's / on an enhanced keyboard
constexpr uint8_t keypad_star = 0x37;
constexpr uint8_t space = 0x39;
constexpr uint8_t f1 = 0x3B;  // F1..F10: 3Bh..44h
constexpr uint8_t f10 = 0x44;
constexpr uint8_t home = 0x47;  // extended
constexpr uint8_t up = 0x48;    // extended
constexpr uint8_t page_up = 0x49;
constexpr uint8_t keypad_minus = 0x4A;
constexpr uint8_t left = 0x4B;   // extended
constexpr uint8_t right = 0x4D;  // extended
constexpr uint8_t keypad_plus = 0x4E;
constexpr uint8_t end = 0x4F;
constexpr uint8_t down = 0x50;  // extended
constexpr uint8_t page_down = 0x51;
constexpr uint8_t insert = 0x52;
constexpr uint8_t del = 0x53;    // also the keypad's . key
constexpr uint8_t alt_1 = 0x78;  // Alt with 1..9, 0, -, =: 78h..83h
constexpr uint8_t f11 = 0x85;
constexpr uint8_t f12 = 0x86;

}  // namespace platform::scan
