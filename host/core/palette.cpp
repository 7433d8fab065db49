/*
 * Works out cell colours as PC colour indices, without keeping any state. TextLook() reads an
 * attribute byte, through MonoLook() for the monochrome adapter, while GraphicsLook() picks from
 * the four colours CgaPalette() derives from the mode and register.
 */
#include "host/core/palette.h"

namespace host {

namespace {

CellLook MonoLook(uint8_t attr) {
  CellLook look;
  bool bright = attr & 0x08;
  uint8_t fg3 = attr & 0x07;
  uint8_t bg3 = (attr >> 4) & 0x07;
  // Only background 7 with foreground 0 reverses; 17h falls through to plain grey on black.
  if (bg3 == 7 && fg3 == 0) {
    look.fg = bright ? 8 : 0;
    look.bg = 7;
  } else if (fg3 == 0 && bg3 == 0) {
    look.fg = 0;
    look.bg = 0;
    look.blank = true;
  } else {
    look.fg = bright ? 15 : 7;
    look.bg = 0;
    look.underline = fg3 == 1;
  }
  return look;
}

}  // namespace

CellLook TextLook(uint8_t attr, bool mono, bool ice) {
  CellLook look;
  bool blink = attr & 0x80;
  if (mono) {
    look = MonoLook(attr);
    // Without blinking, bit 7 brightens the background: F0h gets 15, 87h gets 8.
    if (blink && ice) look.bg = look.bg == 7 ? 15 : 8;
  } else {
    look.fg = attr & 0x0F;
    look.bg = (attr >> 4) & 0x07;
    if (blink && ice) look.bg |= 8;
  }
  look.blink = blink && !ice;
  return look;
}

std::array<uint8_t, 4> CgaPalette(uint8_t mode, uint8_t color_select) {
  const uint8_t cs = color_select;
  if (mode == 6) {
    uint8_t fg = cs & 0x0F;
    return {0, fg, fg, fg};
  }
  const uint8_t bright = (cs & 0x10) ? 8 : 0;
  const uint8_t bg = cs & 0x0F;
  // Decided before bit 5 is looked at, which therefore has no effect in mode 5.
  if (mode == 5) return {bg, uint8_t(3 | bright), uint8_t(4 | bright), uint8_t(7 | bright)};
  // Register 30h sets both bits: colours 0, 11, 13 and 15.
  if (cs & 0x20) return {bg, uint8_t(3 | bright), uint8_t(5 | bright), uint8_t(7 | bright)};
  return {bg, uint8_t(2 | bright), uint8_t(4 | bright), uint8_t(6 | bright)};
}

CellLook GraphicsLook(uint8_t mode, uint8_t color_select, uint8_t ch, uint8_t colour) {
  std::array<uint8_t, 4> palette = CgaPalette(mode, color_select);
  uint8_t index = mode == 6 ? (colour & 1) : (colour & 3);
  CellLook look;
  look.bg = palette[0];
  look.fg = palette[index];
  // Index 0 is the background colour itself, so such a character cannot be seen.
  look.blank = ch == 0 || index == 0;
  return look;
}

}  // namespace host
