/*
 * Turns characters and named keys into pairs of an ASCII byte and a scan code. Printable
 * characters, Ctrl letters, Alt letters and typed characters share one table of scan codes;
 * extended keys take ASCII 00h and a code picked by the modifier. Nothing here keeps state, so
 * calls may come in any order.
 */
#include "host/core/pc_keys.h"

#include "host/text/cp437.h"

namespace host {

namespace {

// Scan codes of the US keyboard's printable keys, by ASCII code (20h-7Eh).
constexpr uint8_t kAsciiScan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

// An extended key's scan codes alone, with Shift, with Ctrl and with Alt.
struct ExtendedCodes {
  uint8_t by_modifier[4];
};

// Rows stand in the order of ExtendedKey from up to del and columns in that of Modifier, because
// the enum values are the indices.
constexpr ExtendedCodes kExtended[] = {
    {{scan::up, scan::up, 0x8D, 0x98}},           {{scan::down, scan::down, 0x91, 0xA0}},
    {{scan::right, scan::right, 0x74, 0x9D}},     {{scan::left, scan::left, 0x73, 0x9B}},
    {{scan::home, scan::home, 0x77, 0x97}},       {{scan::end, scan::end, 0x75, 0x9F}},
    {{scan::page_up, scan::page_up, 0x84, 0x99}}, {{scan::page_down, scan::page_down, 0x76, 0xA1}},
    {{scan::insert, scan::insert, 0x92, 0xA2}},   {{scan::del, scan::del, 0x93, 0xA3}},
};

}  // namespace

uint8_t ScanOfAscii(uint8_t c) {
  // The table starts at 20h: 'A' (41h) reads entry 21h and 'a' (61h) entry 41h, both 1Eh.
  return c >= 0x20 && c <= 0x7E ? kAsciiScan[c - 0x20] : 0;
}

platform::KeyPress KeyOfAscii(uint8_t b) {
  switch (b) {
    case 0x00:
      return {0x00, 0x03};  // Ctrl-2 (Ctrl-@)
    case 0x08:
      return {0x08, scan::backspace};  // Ctrl-H: Backspace
    case 0x09:
      return {0x09, scan::tab};
    case 0x0A:
      return {0x0A, scan::enter};  // Ctrl-Enter
    case 0x0D:
      return {0x0D, scan::enter};
    case 0x1B:
      return {0x1B, scan::esc};
    case 0x1C:
      return {0x1C, 0x2B};  // Ctrl-backslash
    case 0x1D:
      return {0x1D, 0x1B};  // Ctrl-]
    case 0x1E:
      return {0x1E, 0x07};  // Ctrl-6
    case 0x1F:
      return {0x1F, 0x0C};  // Ctrl-minus
    default:
      // 03h becomes 'c' and so scan code 2Eh. The cases above took 1Bh-1Fh, so the sum never
      // passes 'z'.
      if (b < 0x20) return {b, ScanOfAscii(uint8_t('a' + b - 1))};  // Ctrl-A .. Ctrl-Z
      return {b, ScanOfAscii(b)};
  }
}

bool AltKeyPress(uint8_t c, platform::KeyPress& out) {
  static constexpr char kTopRow[] = "1234567890-=";
  for (int i = 0; kTopRow[i]; ++i) {
    if (c == uint8_t(kTopRow[i])) {
      // The place in kTopRow is the offset from alt_1, so '0' comes after '9', at 9.
      out = {0x00, uint8_t(scan::alt_1 + i)};
      return true;
    }
  }
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
    out = {0x00, ScanOfAscii(c)};
    return true;
  }
  return false;
}

bool KeyOfTyped(char32_t cp, platform::KeyPress& out) {
  int b = Cp437FromUnicode(cp);
  // Zero is refused too, so a typed character never carries the ASCII 00h of an extended key.
  if (b <= 0) return false;
  out = {uint8_t(b), ScanOfAscii(uint8_t(b))};
  return true;
}

platform::KeyPress ExtendedKeyPress(ExtendedKey key, Modifier mod) {
  const int m = int(mod) & 3;
  const int k = int(key);
  if (k < int(ExtendedKey::f1)) return {0x00, kExtended[k].by_modifier[m]};
  int n = k - int(ExtendedKey::f1);  // 0 = F1
  if (n < 10) {
    static constexpr uint8_t kF1[4] = {scan::f1, 0x54, 0x5E, 0x68};  // F1 alone, Shift, Ctrl, Alt
    // The ten codes of each modifier run on from F1's: Shift-F3 has n = 2 and gives 56h.
    return {0x00, uint8_t(kF1[m] + n)};
  }
  // F11 and F12 have bases of their own: Ctrl-F12 has n = 11 and gives 8Ah.
  static constexpr uint8_t kF11[4] = {scan::f11, 0x87, 0x89, 0x8B};  // F12: one more
  return {0x00, uint8_t(kF11[m] + (n - 10))};
}

}  // namespace host
