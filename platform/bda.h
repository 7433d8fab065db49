// Offsets and addresses of the PC's memory map that the stand-in keeps in its
// 1 MiB memory: the BIOS data area at segment 0040h, the text video memory,
// and the layout of the program segment prefix.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint32_t linear(uint16_t segment, uint16_t offset) {
  return (uint32_t{segment} << 4) + offset;
}

constexpr uint16_t kColorSegment = 0xB800;  // colour text memory
constexpr uint16_t kMonoSegment = 0xB000;   // monochrome text memory
constexpr uint32_t kMemorySize = 0x100000;  // 1 MiB

namespace bda {
constexpr uint16_t segment = 0x0040;
constexpr uint16_t equipment = 0x10;   // word: equipment list (bits 4-5 initial video mode)
constexpr uint16_t memory_kib = 0x13;  // word: conventional memory in KiB
constexpr uint16_t kbd_head = 0x1A;    // word: keyboard buffer head (offset in 0040h)
constexpr uint16_t kbd_tail = 0x1C;    // word: keyboard buffer tail
constexpr uint16_t kbd_buffer = 0x1E;  // 16 words: low byte ASCII, high byte scan code
constexpr uint16_t kbd_buffer_end = 0x3E;
constexpr uint16_t video_mode = 0x49;    // byte: video mode
constexpr uint16_t columns = 0x4A;       // word: columns
constexpr uint16_t page_size = 0x4C;     // word: bytes per page
constexpr uint16_t page_start = 0x4E;    // word: start of the active page in video memory
constexpr uint16_t cursor_pos = 0x50;    // 8 words: low byte column, high byte row
constexpr uint16_t cursor_shape = 0x60;  // word: high byte start line, low byte end line
constexpr uint16_t active_page = 0x62;   // byte
constexpr uint16_t crtc_port = 0x63;     // word: 3D4h colour, 3B4h mono
constexpr uint16_t crt_mode_reg = 0x65;  // byte: last value written to 3D8h
constexpr uint16_t crt_palette = 0x66;   // byte: last value written to 3D9h (colour select)
constexpr uint16_t ticks = 0x6C;         // dword: ticks since midnight
constexpr uint16_t midnight = 0x70;      // byte: set when the count passed midnight
constexpr uint16_t kbd_start = 0x80;     // word: keyboard buffer start (offset in 0040h)
constexpr uint16_t kbd_end = 0x82;       // word: keyboard buffer end
constexpr uint16_t rows_minus_1 = 0x84;  // byte: rows on screen minus one (EGA+), kept at 24

constexpr uint32_t addr(uint16_t offset) {
  return linear(segment, offset);
}
// The cursor word of display page `page` (0-7).
constexpr uint16_t cursor_of(uint8_t page) {
  return uint16_t(cursor_pos + 2 * (page & 7));
}
}  // namespace bda

// Where DOS loads the program: its program segment prefix.
constexpr uint16_t kPspSegment = 0x0800;

namespace psp {
constexpr uint16_t memory_top = 0x02;   // word: segment just past the program's memory
constexpr uint16_t tail_length = 0x80;  // byte: length of the command tail; also the default DTA
constexpr uint16_t tail = 0x81;         // up to 127 bytes, ended by 0Dh
constexpr uint16_t size = 0x100;        // the program follows the prefix
}  // namespace psp

}  // namespace platform
