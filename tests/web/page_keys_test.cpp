// The page's key events as PC keys: the DOM's key names of the keys the
// programs read (arrows, Esc, Enter, the function keys), typed characters
// with their US keyboard's scan codes, Ctrl with a letter, characters of code
// page 437 beyond ASCII, and the keys that give the PC nothing.
#include "web/page_keys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct KeyCase {
  const char* name;
  const char* key;
  bool ctrl;
  int ascii;  // -1: no PC key
  int scan;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << '"' << c.key << '"' << (c.ctrl ? " with Ctrl" : "");
}

class PageKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(PageKeys, GiveThePcKey) {
  const KeyCase& c = GetParam();
  platform::KeyPress k{0xEE, 0xEE};
  bool gives = web::PcKeyOfDomKey(c.key, c.ctrl, k);
  if (c.ascii < 0) {
    EXPECT_FALSE(gives);
    return;
  }
  ASSERT_TRUE(gives);
  EXPECT_EQ(k.ascii, c.ascii);
  EXPECT_EQ(k.scan, c.scan);
}

// The PC keys of the DOM key names, as a table.
const KeyCase kKeyCases[] = {
    KeyCase{"Left", "ArrowLeft", false, 0x00, 0x4B},
    KeyCase{"Right", "ArrowRight", false, 0x00, 0x4D},
    KeyCase{"Up", "ArrowUp", false, 0x00, 0x48},
    KeyCase{"Down", "ArrowDown", false, 0x00, 0x50},
    KeyCase{"Esc", "Escape", false, 0x1B, 0x01},
    KeyCase{"Enter", "Enter", false, 0x0D, 0x1C},
    KeyCase{"Backspace", "Backspace", false, 0x08, 0x0E},
    KeyCase{"Tab", "Tab", false, 0x09, 0x0F},
    KeyCase{"Home", "Home", false, 0x00, 0x47},
    KeyCase{"PageDown", "PageDown", false, 0x00, 0x51},
    KeyCase{"Delete", "Delete", false, 0x00, 0x53},
    KeyCase{"F1", "F1", false, 0x00, 0x3B},
    KeyCase{"F9", "F9", false, 0x00, 0x43},
    KeyCase{"F10", "F10", false, 0x00, 0x44},
    KeyCase{"F11", "F11", false, 0x00, 0x85},
    KeyCase{"F12", "F12", false, 0x00, 0x86},
    KeyCase{"Space", " ", false, 0x20, 0x39},
    KeyCase{"LowerA", "a", false, 0x61, 0x1E},
    KeyCase{"UpperA", "A", false, 0x41, 0x1E},
    KeyCase{"Digit1", "1", false, 0x31, 0x02},
    KeyCase{"Bang", "!", false, 0x21, 0x02},
    KeyCase{"Slash", "/", false, 0x2F, 0x35},
    KeyCase{"Tilde", "~", false, 0x7E, 0x29},
    KeyCase{"CtrlC", "c", true, 0x03, 0x2E},
    KeyCase{"CtrlShiftC", "C", true, 0x03, 0x2E},
    KeyCase{"CtrlZ", "z", true, 0x1A, 0x2C},
    KeyCase{"EAcute", "\xC3\xA9", false, 0x82, 0x00},
    KeyCase{"LightShade", "\xE2\x96\x91", false, 0xB0, 0x00},
    KeyCase{"ShiftAlone", "Shift", false, -1, 0x00},
    KeyCase{"DeadKey", "Dead", false, -1, 0x00},
    KeyCase{"F13", "F13", false, -1, 0x00},
    KeyCase{"F0", "F0", false, -1, 0x00},
    KeyCase{"Empty", "", false, -1, 0x00},
    KeyCase{"TwoCharacters", "ab", false, -1, 0x00},
    KeyCase{"EuroNotInCp437", "\xE2\x82\xAC", false, -1, 0x00},
    KeyCase{"CtrlDigit", "1", true, -1, 0x00},
    KeyCase{"BrokenUtf8", "\xC3", false, -1, 0x00},
};

INSTANTIATE_TEST_SUITE_P(Keys, PageKeys, testing::ValuesIn(kKeyCases),
                         [](const testing::TestParamInfo<KeyCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
