#include "web/page_keys.h"

#include <cstring>

#include "host/cp437.h"

namespace web {

namespace {

// Scan codes of the US keyboard's printable keys, by ASCII code (20h-7Eh);
// the shifted character shares its key's code.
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

struct NamedKey {
  const char* name;  // KeyboardEvent.key
  platform::KeyPress key;
};

constexpr NamedKey kNamedKeys[] = {
    {"Escape", {0x1B, 0x01}},    {"Enter", {0x0D, 0x1C}},      {"Backspace", {0x08, 0x0E}},
    {"Tab", {0x09, 0x0F}},       {"ArrowUp", {0x00, 0x48}},    {"ArrowDown", {0x00, 0x50}},
    {"ArrowLeft", {0x00, 0x4B}}, {"ArrowRight", {0x00, 0x4D}}, {"Home", {0x00, 0x47}},
    {"End", {0x00, 0x4F}},       {"PageUp", {0x00, 0x49}},     {"PageDown", {0x00, 0x51}},
    {"Insert", {0x00, 0x52}},    {"Delete", {0x00, 0x53}},     {"F11", {0x00, 0x85}},
    {"F12", {0x00, 0x86}},
};

// The one code point of a UTF-8 string, or -1 when it holds more or less.
int32_t OneCodePoint(const char* s) {
  auto b = uint8_t(s[0]);
  if (b == 0) return -1;
  int more = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : 3;
  int32_t cp = more == 0 ? b : b & (0x3F >> more);
  for (int i = 1; i <= more; ++i) {
    if ((uint8_t(s[i]) & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  return s[more + 1] == 0 ? cp : -1;
}

}  // namespace

bool PcKeyOfDomKey(const char* key, bool ctrl, platform::KeyPress& out) {
  for (const NamedKey& k : kNamedKeys) {
    if (std::strcmp(key, k.name) == 0) {
      out = k.key;
      return true;
    }
  }
  if (key[0] == 'F' && key[1] >= '1' && key[1] <= '9' &&
      (key[2] == 0 || (key[1] == '1' && key[2] == '0' && key[3] == 0))) {
    int n = key[2] == 0 ? key[1] - '0' : 10;
    out = {0x00, uint8_t(0x3B + n - 1)};
    return true;
  }
  int32_t cp = OneCodePoint(key);
  if (cp < 0) return false;
  if (ctrl) {
    // Control with a letter: the control code, on the letter's key.
    if (cp >= 'a' && cp <= 'z') cp -= 0x20;
    if (cp < 'A' || cp > 'Z') return false;
    out = {uint8_t(cp - 'A' + 1), kAsciiScan[cp - 0x20]};
    return true;
  }
  if (cp >= 0x20 && cp <= 0x7E) {
    out = {uint8_t(cp), kAsciiScan[cp - 0x20]};
    return true;
  }
  int b = host::Cp437FromUnicode(char32_t(cp));
  if (b <= 0) return false;
  out = {uint8_t(b), 0x00};  // as typed on the numeric pad with Alt
  return true;
}

}  // namespace web
