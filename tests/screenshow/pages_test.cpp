// The page decoders: every kind of text code, the run limit at cell 1920,
// the end of the attribute section, buffers kept between pages, and no
// access past the buffers or the page data.
#include "screenshow/pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using screenshow::AttributeBuffer;
using screenshow::TextBuffer;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Space codes for `n` spaces, 127 at a time.
Bytes Spaces(int n) {
  Bytes out;
  for (; n > 127; n -= 127) out.push_back(127);
  if (n > 0) out.push_back(uint8_t(n));
  return out;
}

// The text up to its ending 00h.
std::string Text(const TextBuffer& t) {
  std::string s;
  for (size_t i = 0; i < t.size() && t[i] != 0x00; ++i) s.push_back(char(t[i]));
  return s;
}

// A text buffer with a guard after it that no decoder may touch.
struct GuardedText {
  TextBuffer text;
  std::array<uint8_t, 256> guard;
  GuardedText() {
    text.fill('Q');
    guard.fill(0xA5);
  }
  bool guard_intact() const {
    for (uint8_t g : guard)
      if (g != 0xA5) return false;
    return true;
  }
};

TEST(DecodeText, Codes) {
  struct Case {
    const char* what;
    Bytes page;  // exactly the text section: reading past it is caught by ASan
    std::string text;
    uint16_t length;
  };
  const Case cases[] = {
      {"empty page", {0x00, 0x00}, "", 2},
      {"space code 05h", {0x05, 0x00, 0x00}, std::string(5, ' '), 3},
      {"space code 7Fh", {0x7F, 0x00, 0x00}, std::string(127, ' '), 3},
      {"single 80h", {0x80, 0x00, 0x00}, "\x80", 3},
      {"two singles", {0xB1, 0xDB, 0x00, 0x00}, "\xB1\xDB", 4},
      {"escaped A", {0x00, 0x41, 0x00, 0x00}, "A", 4},
      {"escaped space", {0x00, 0x20, 0x00, 0x00}, " ", 4},
      {"run of one", {0x00, 0x80, 0xC4, 0x00, 0x00}, "\xC4", 5},
      {"run of 128", {0x00, 0xFF, 0xC4, 0x00, 0x00}, std::string(128, '\xC4'), 5},
      {"run of a low character", {0x00, 0x83, '=', 0x01, 0x00, 0x00}, "==== ", 6},
      {"mixed", {0x02, 0xDB, 0x00, 0x81, 0xB0, 0x00, 0x78, 0x00, 0x00}, "  \xDB\xB0\xB0x", 9},
  };
  for (const auto& c : cases) {
    TextBuffer text;
    text.fill('Q');
    EXPECT_EQ(screenshow::DecodeText(c.page.data(), text), c.length) << c.what;
    EXPECT_EQ(Text(text), c.text) << c.what;
    // The buffer is not cleared: past the ending 00h it keeps what it held.
    EXPECT_EQ(text[c.text.size() + 1], 'Q') << c.what;
  }
}

TEST(DecodeText, RunOfZeroCharactersEndsTheTextEarly) {
  TextBuffer text;
  text.fill('Q');
  Bytes page = {0x00, 0x81, 0x00, 0x03, 0x00, 0x00};
  EXPECT_EQ(screenshow::DecodeText(page.data(), text), 6);
  EXPECT_EQ(text[0], 0x00);
  EXPECT_EQ(text[1], 0x00);
  EXPECT_EQ(Text(text), "");
  EXPECT_EQ(std::string(text.begin() + 2, text.begin() + 5), "   ");
  EXPECT_EQ(text[5], 0x00);
}

TEST(DecodeText, RunsStopAtCell1920) {
  struct Case {
    const char* what;
    int before;    // characters coded first, as spaces
    Bytes codes;   // then these codes and the end mark
    int total;     // characters in the text
    int last_run;  // index of the last 'x' (-1: none)
  };
  const Case cases[] = {
      // 30 copies wanted, 20 fit; the 80 spaces still follow.
      {"cut", 1900, {0x00, 0x9D, 'x', 0x50}, 2000, 1919},
      {"just fits", 1890, {0x00, 0x9D, 'x', 0x50}, 2000, 1919},
      {"nothing left", 1920, {0x00, 0x9D, 'x', 0x50}, 2000, -1},
      // The run's three bytes are consumed and decoding goes on.
      {"past 1920", 1950, {0x00, 0x85, 'x', 0x0A, 0x00, 0x41}, 1961, -1},
  };
  for (const auto& c : cases) {
    Bytes page = Cat({Spaces(c.before), c.codes, {0x00, 0x00}});
    TextBuffer text;
    text.fill('Q');
    EXPECT_EQ(screenshow::DecodeText(page.data(), text), page.size()) << c.what;
    std::string t = Text(text);
    ASSERT_EQ(int(t.size()), c.total) << c.what;
    EXPECT_EQ(int(t.find_last_of('x')), c.last_run) << c.what;
    if (c.last_run >= 0) {
      EXPECT_EQ(t[size_t(c.before)], 'x') << c.what;
    }
  }
  // After the cut run the space code writes its 80 spaces to cell 1999.
  Bytes page = Cat({Spaces(1900), {0x00, 0x9D, 'x', 0x50, 0x00, 0x00}});
  TextBuffer text;
  screenshow::DecodeText(page.data(), text);
  EXPECT_EQ(std::string(text.begin() + 1920, text.begin() + 2000), std::string(80, ' '));
  EXPECT_EQ(text[2000], 0x00);
}

TEST(DecodeText, NeverWritesPastTheBuffer) {
  struct Case {
    const char* what;
    Bytes page;
    uint16_t length;  // up to and with the code that overflowed
  };
  const Case cases[] = {
      {"space code past 2000", Cat({Spaces(1990), {0x7F, 0x7F}}), 17},
      {"single past 2000", Cat({Spaces(2000), {0xDB, 0xDB}}), 17},
      {"escaped past 2000", Cat({Spaces(2000), {0x00, 0x41, 0x00, 0x41}}), 18},
  };
  for (const auto& c : cases) {
    GuardedText g;
    EXPECT_EQ(screenshow::DecodeText(c.page.data(), g.text), c.length) << c.what;
    EXPECT_EQ(Text(g.text).size(), 2000u) << c.what;
    EXPECT_EQ(g.text[2000], 0x00) << c.what;
    EXPECT_TRUE(g.guard_intact()) << c.what;
  }
}

// An attribute buffer with a guard after it that no decoder may touch.
struct GuardedAttrs {
  AttributeBuffer attrs;
  std::array<uint8_t, 512> guard;
  GuardedAttrs() {
    attrs.fill(0x71);  // what the previous page left
    guard.fill(0xA5);
  }
  bool guard_intact() const {
    for (uint8_t g : guard)
      if (g != 0xA5) return false;
    return true;
  }
};

// Pairs of 255 and the rest for `n` cells of `attr`.
Bytes Pairs(int n, uint8_t attr) {
  Bytes out;
  for (; n > 255; n -= 255) out.insert(out.end(), {0xFF, attr});
  if (n > 0) out.insert(out.end(), {uint8_t(n), attr});
  return out;
}

TEST(DecodeAttributes, EndsAtTheCountOrAtAttributeZero) {
  struct Case {
    const char* what;
    Bytes section;                               // exactly what the decoder may read
    std::vector<std::pair<int, uint8_t>> cells;  // cell, attribute expected there
  };
  const Case cases[] = {
      // The counts reach 2000: the pair 00h 00h after them is not read.
      {"exactly 2000",
       Cat({Pairs(1000, 0x1E), Pairs(1000, 0x4F)}),
       {{0, 0x1E}, {999, 0x1E}, {1000, 0x4F}, {1999, 0x4F}}},
      {"count 0 goes on",
       Cat({{0x00, 0x1F}, Pairs(5, 0x4E), {0x00, 0x00}}),
       {{0, 0x4E}, {4, 0x4E}, {5, 0x71}}},
      {"attribute 00h ends at once",
       {0x0A, 0x1E, 0x05, 0x00},
       {{9, 0x1E}, {10, 0x71}, {14, 0x71}, {1999, 0x71}}},
      {"attribute 00h first", {0xFF, 0x00}, {{0, 0x71}, {1999, 0x71}}},
      {"last pair past 2000",
       Cat({Pairs(1920, 0x07), {0xFF, 0x1E}}),
       {{1919, 0x07}, {1920, 0x1E}, {1999, 0x1E}}},
  };
  for (const auto& c : cases) {
    GuardedAttrs g;
    screenshow::DecodeAttributes(c.section.data(), g.attrs);
    for (auto [cell, attr] : c.cells)
      EXPECT_EQ(g.attrs[size_t(cell)], attr) << c.what << ", cell " << cell;
    EXPECT_TRUE(g.guard_intact()) << c.what;
  }
}

TEST(ShippedPages, TableHoldsSevenPagesAndTheEndEntry) {
  int shown = 0;
  while (!(screenshow::PageTable[shown][0] == 0x00 && screenshow::PageTable[shown][1] == 0x00))
    ++shown;
  EXPECT_EQ(shown, 7);
  // Each page fills all 2000 cells and begins right after the one before it.
  for (int i = 0; i < shown; ++i) {
    TextBuffer text;
    uint16_t n = screenshow::DecodeText(screenshow::PageTable[i], text);
    EXPECT_EQ(Text(text).size(), 2000u) << "page " << i + 1;
    const uint8_t* p = screenshow::PageTable[i] + n;
    int total = 0;
    while (total < 2000) {
      total += p[0];
      p += 2;
    }
    EXPECT_EQ(total, 2000) << "page " << i + 1;
    EXPECT_EQ(p[0], 0x00);
    EXPECT_EQ(p[1], 0x00);
    if (i + 1 < shown) {
      EXPECT_EQ(p + 2, screenshow::PageTable[i + 1]) << "page " << i + 1;
    }
  }
}

}  // namespace
