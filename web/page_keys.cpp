#include "web/page_keys.h"

#include <cstring>

#include "host/core/pc_keys.h"
#include "host/text/utf8.h"

namespace web {

namespace {

using host::ExtendedKey;
using host::FunctionKey;

// The DOM key names that give a PC extended key.
struct DomExtendedKey {
  const char* dom;  // KeyboardEvent.key
  ExtendedKey pc;
};
constexpr DomExtendedKey kDomExtendedKeys[] = {
    {"ArrowUp", ExtendedKey::up},     {"ArrowDown", ExtendedKey::down},
    {"ArrowLeft", ExtendedKey::left}, {"ArrowRight", ExtendedKey::right},
    {"Home", ExtendedKey::home},      {"End", ExtendedKey::end},
    {"PageUp", ExtendedKey::page_up}, {"PageDown", ExtendedKey::page_down},
    {"Insert", ExtendedKey::insert},  {"Delete", ExtendedKey::del},
    {"F1", FunctionKey(1)},           {"F2", FunctionKey(2)},
    {"F3", FunctionKey(3)},           {"F4", FunctionKey(4)},
    {"F5", FunctionKey(5)},           {"F6", FunctionKey(6)},
    {"F7", FunctionKey(7)},           {"F8", FunctionKey(8)},
    {"F9", FunctionKey(9)},           {"F10", FunctionKey(10)},
    {"F11", FunctionKey(11)},         {"F12", FunctionKey(12)},
};

// The DOM key names that type an ASCII control byte.
struct DomAsciiKey {
  const char* dom;
  uint8_t ascii;
};
constexpr DomAsciiKey kDomAsciiKeys[] = {
    {"Escape", 0x1B},
    {"Enter", 0x0D},
    {"Backspace", 0x08},
    {"Tab", 0x09},
};

}  // namespace

bool PcKeyOfDomKey(const char* key, bool ctrl, platform::KeyPress& out) {
  for (const DomAsciiKey& k : kDomAsciiKeys) {
    if (std::strcmp(key, k.dom) == 0) {
      out = host::KeyOfAscii(k.ascii);
      return true;
    }
  }
  for (const DomExtendedKey& k : kDomExtendedKeys) {
    if (std::strcmp(key, k.dom) == 0) {
      out = host::ExtendedKeyPress(k.pc);
      return true;
    }
  }
  // Any other name is a typed character, if it is one code point.
  size_t n = std::strlen(key);
  char32_t cp = 0;
  if (host::DecodeUtf8(key, n, cp) != int(n) || n == 0) return false;
  if (ctrl) {
    // Control with a letter: the control code, on the letter's key.
    if (cp >= 'a' && cp <= 'z') cp -= 0x20;
    if (cp < 'A' || cp > 'Z') return false;
    out = host::KeyOfAscii(uint8_t(cp - 'A' + 1));
    return true;
  }
  return host::KeyOfTyped(cp, out);
}

}  // namespace web
