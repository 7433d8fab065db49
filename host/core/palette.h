// The PC's colours: the 16 colours of the text attribute as RGB, and how the
// adapter reads a cell's attribute (colour) byte into them: the colour
// adapter's foreground and background with the blink bit, the monochrome
// adapter's shades, and the four colours of the CGA graphics modes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace host {

// The 16 colours as a VGA shows them (6 is brown, not dark yellow), 0xRRGGBB.
constexpr std::array<uint32_t, 16> kPcRgb = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};
constexpr uint32_t PcColor(int index) {
  return kPcRgb[size_t(index & 15)];
}

// The colours of one cell as the adapter shows it.
struct CellLook {
  uint8_t fg = 7;  // PC colour indices
  uint8_t bg = 0;
  bool underline = false;
  bool blink = false;  // hidden in the blink off phase
  bool blank = false;  // nothing of the character shows
  bool operator==(const CellLook&) const = default;
};

// A text mode attribute: foreground in the low nibble, background in bits
// 4-6, bit 7 blink (ice: a bright background instead). The monochrome
// adapter shows grey shades: (attr & 77h) = 70h reverse video, = 00h
// invisible, foreground 1 underlined, bit 3 bright.
CellLook TextLook(uint8_t attr, bool mono, bool ice);

// The four colours of the CGA's graphics modes: in modes 4 and 5 the
// background from the colour select register's low nibble, bit 5 picking
// palette 1 (cyan, magenta, white) over palette 0 (green, red, brown), bit 4
// their bright versions, mode 5 (colour burst off) cyan, red and white; in
// mode 6 black and the register's colour.
std::array<uint8_t, 4> CgaPalette(uint8_t mode, uint8_t color_select);

// A character the BIOS drew in a graphics mode: in colour `colour` of the
// palette (0-3, mode 6: 0-1) on the background; code 00h draws nothing.
CellLook GraphicsLook(uint8_t mode, uint8_t color_select, uint8_t ch, uint8_t colour);

}  // namespace host
