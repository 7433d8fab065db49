// The page encoder and checker: exact codes for small screens, refusals,
// the checker against pages that break one rule each, and round trips
// through the show's own decoders.
#include "tools/pagecoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "screenshow/pages.h"

namespace {

using Bytes = std::vector<uint8_t>;
using pagecoder::Rule;
using pagecoder::Screen;

Screen Blank(uint8_t attr = 0x07) {
  Screen s;
  s.chars.fill(0x20);
  s.attrs.fill(attr);
  return s;
}

// `cell` is the flat index, row * 80 + column with both 0-based, and nothing checks that the text
// fits.
void Put(Screen& s, int cell, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) s.chars[size_t(cell) + i] = uint8_t(text[i]);
}

Bytes Encode(const Screen& s) {
  std::string error;
  auto page = pagecoder::EncodePage(s, error);
  // This is an EXPECT because ASSERT cannot be used in a function that returns a value. A refused
  // screen is recorded as a failure and comes back as an empty page.
  EXPECT_TRUE(page) << error;
  return page ? *page : Bytes{};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Space codes for `n` spaces, 127 at a time.
Bytes SpaceCodes(int n) {
  Bytes out;
  // A final full 127 is left to the last step, so 254 gives exactly two codes. 1920 gives fifteen
  // codes of 127 and one of 15, 16 bytes in all, which the offsets in the checker cases count on.
  for (; n > 127; n -= 127) out.push_back(127);
  if (n > 0) out.push_back(uint8_t(n));
  return out;
}

// There are 19 bytes of text and 20 of attribute pairs, and later tests slice the page at that
// boundary. The text is 15 * 127 + 15 = 1920 spaces, the last row's 80 and the mark 00 00; the
// pairs cover 7 * 255 + 135 = 1920 cells, then the last row's 80, and close with 00 00.
const Bytes kBlankPage =
    Cat({Bytes(15, 0x7F), {0x0F, 0x50, 0x00, 0x00}, {0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x07, 0xFF,
                                                     0x07, 0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x07,
                                                     0x87, 0x07, 0x50, 0x07, 0x00, 0x00}});

TEST(EncodePage, BlankScreenIsSpaceCodesAndPairsSplitAt1920) {
  EXPECT_EQ(Encode(Blank()), kBlankPage);
}

// The text codes of the first row for various contents (the rest is blank).
TEST(EncodePage, TextCodes) {
  struct Case {
    std::string row;
    Bytes codes;  // codes before the remaining spaces
    int chars;    // characters those codes cover
  };
  // A byte from 01h to 7Fh alone counts spaces, so a low character needs 00h in front, while 80h
  // and up stand for themselves. After 00h, a byte of 80h or more starts a run as long as that
  // byte less 7Fh: 81h 4Ch is LL, and CEh gives the longest run, 79. Eighty equal characters
  // become 40 + 40, since 79 + 1 would leave a run of one, and 159 become three runs of 53.
  const Case cases[] = {
      {"HELLO", {0x00, 0x48, 0x00, 0x45, 0x00, 0x81, 0x4C, 0x00, 0x4F}, 5},
      {"\xDB", {0xDB}, 1},
      {"\xDB\xB1", {0xDB, 0xB1}, 2},
      {"\xDB\xDB", {0x00, 0x81, 0xDB}, 2},
      {"==", {0x00, 0x81, 0x3D}, 2},
      {std::string(79, '='), {0x00, 0xCE, 0x3D}, 79},
      // 80 equal characters: two runs, neither shorter than 2.
      {std::string(80, '='), {0x00, 0xA7, 0x3D, 0x00, 0xA7, 0x3D}, 80},
      {std::string(159, '\xC4'), {0x00, 0xB4, 0xC4, 0x00, 0xB4, 0xC4, 0x00, 0xB4, 0xC4}, 159},
      {"a\x01", {0x00, 0x61, 0x00, 0x01}, 2},
  };
  for (const auto& c : cases) {
    Screen s = Blank();
    Put(s, 0, c.row);
    Bytes page = Encode(s);
    Bytes want = Cat({c.codes, SpaceCodes(1920 - c.chars), {0x50, 0x00, 0x00}});
    // A refused screen gives an empty page, so the size is asserted before a slice that would run
    // past its end.
    ASSERT_GE(page.size(), want.size());
    EXPECT_EQ(Bytes(page.begin(), page.begin() + long(want.size())), want)
        << "row " << testing::PrintToString(c.row);
    EXPECT_TRUE(pagecoder::CheckPage(page).ok());
  }
}

TEST(EncodePage, LongSpaceStretchSplitsAfter127AndAt1920) {
  Screen s = Blank();
  Put(s, 0, "\xDB");
  Put(s, 1900, "\xDB");
  // 1899 spaces between, then 19 to the end of row 24, then the last row.
  Bytes page = Encode(s);
  // The 19 spaces that end row 24 and the 80 of the last row would fit one code of 99, but no code
  // may span cell 1920.
  Bytes want = Cat({{0xDB}, SpaceCodes(1899), {0xDB, 19, 0x50, 0x00, 0x00}});
  EXPECT_EQ(Bytes(page.begin(), page.begin() + long(want.size())), want);
}

TEST(EncodePage, AttributePairsSplitAfter255) {
  Screen s = Blank(0x1F);
  // These 256 cells need pairs of 255 and 1. The 1Fh stretch then covers cells 256 to 1918, which
  // is 1663 = 6 * 255 + 133 (85h), and cell 1919 has a pair of its own.
  for (int i = 0; i < 256; ++i) s.attrs[size_t(i)] = 0x4E;
  s.attrs[1919] = 0x4E;
  Bytes page = Encode(s);
  Bytes want = {0xFF, 0x4E, 0x01, 0x4E, 0xFF, 0x1F, 0xFF, 0x1F, 0xFF, 0x1F, 0xFF, 0x1F,
                0xFF, 0x1F, 0xFF, 0x1F, 0x85, 0x1F, 0x01, 0x4E, 0x50, 0x1F, 0x00, 0x00};
  ASSERT_GE(page.size(), want.size());
  EXPECT_EQ(Bytes(page.end() - long(want.size()), page.end()), want);
}

TEST(EncodePage, RefusesWhatAStoredPageCannotHold) {
  struct Case {
    const char* what;
    int cell;
    bool attr;
    uint8_t value;
    const char* message;
  };
  const Case cases[] = {
      {"character 00h", 10, false, 0x00, "character 00h at row 1 column 11"},
      {"attribute 00h", 85, true, 0x00, "attribute 00h (black on black) at row 2 column 6"},
      {"text in the last row", 1925, false, 'x', "the last row must be blank"},
      {"two attributes in the last row", 1999, true, 0x70, "the last row must be in one"},
  };
  for (const auto& c : cases) {
    Screen s = Blank();
    (c.attr ? s.attrs : s.chars)[size_t(c.cell)] = c.value;
    std::string error;
    EXPECT_FALSE(pagecoder::EncodePage(s, error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

// A page from its text codes for the first 1920 cells (the rest of them
// filled with spaces after `chars` characters) and attribute pairs for them.
Bytes Page(const Bytes& codes, int chars,
           const Bytes& pairs = {0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x07, 0xFF,
                                 0x07, 0xFF, 0x07, 0x87, 0x07}) {
  // `chars` must be the number of cells that `codes` covers, or the text will not add up to 2000.
  // With no codes the text takes 16 + 3 = 19 bytes, so the first pair is at offset 19 and the
  // second at 21.
  return Cat(
      {codes, SpaceCodes(1920 - chars), {0x50, 0x00, 0x00}, pairs, {0x50, 0x07, 0x00, 0x00}});
}

TEST(CheckPage, AcceptsPagesAtTheEdgesOfTheRules) {
  struct Case {
    const char* what;
    Bytes page;
  };
  // A stretch may be split only where one code could not hold it all: 127 spaces before 5 more, 79
  // + 2 or 40 + 40 of one character, 255 + 1 cells of one attribute. The run 93h is 20 long and
  // ends exactly at cell 1920.
  const Case cases[] = {
      {"blank", kBlankPage},
      {"127 spaces then more", Page({0x7F, 0x05, 0xDB}, 133)},
      {"79 then 2", Page({0x00, 0xCE, 0xDB, 0x00, 0x81, 0xDB}, 81)},
      {"40 and 40", Page({0x00, 0xA7, 0x41, 0x00, 0xA7, 0x41}, 80)},
      {"run at the end of row 24", Cat({SpaceCodes(1900),
                                        {0x00, 0x93, 0xDB, 0x50, 0x00, 0x00},
                                        Bytes(kBlankPage.end() - 20, kBlankPage.end())})},
      {"different neighbours", Page({0xDB, 0xB1, 0x00, 0x41, 0x00, 0x42, 0x00, 0x81, 0x43}, 6)},
      {"attributes split after 255", Page({}, 0,
                                          {0xFF, 0x07, 0x01, 0x07, 0xFF, 0x1F, 0xFF, 0x1F, 0xFF,
                                           0x1F, 0xFF, 0x1F, 0xFF, 0x1F, 0xFF, 0x1F, 0x86, 0x1F})},
  };
  for (const auto& c : cases) {
    auto r = pagecoder::CheckPage(c.page);
    EXPECT_TRUE(r.ok()) << c.what << ": " << pagecoder::RuleText(r.rule) << " at " << r.offset;
  }
}

TEST(CheckPage, NamesTheRuleABrokenPageBreaks) {
  Bytes trailing = kBlankPage;
  trailing.push_back(0x00);
  Bytes no_end_pair(kBlankPage.begin(), kBlankPage.end() - 2);
  Bytes cut(kBlankPage.begin(), kBlankPage.begin() + 10);
  // The last 20 bytes are the attribute half and the first 19 the text half, so a case can break
  // one half and keep the other intact.
  Bytes blank_attrs(kBlankPage.end() - 20, kBlankPage.end());
  Bytes blank_text(kBlankPage.begin(), kBlankPage.end() - 20);
  struct Case {
    const char* what;
    Bytes page;
    Rule rule;
    // This is a byte offset into the page, not a cell number. For a stretch split needlessly it is
    // the second code or pair; for a page that lacks bytes it is the page's length.
    size_t offset;
  };
  // Sixteen bytes of space codes reach cell 1920, so breaks in the last text row are expected at
  // 16. Two runs of 30 (9Dh) fit in one of 60, so the second, at 3, is named. Among the pairs, 10
  // + 245 make exactly 255 and belong together (21); 88h is 136 and carries the count from 1785 to
  // 1921 (33); the last row's pair starts at 19 + 8 * 2 = 35.
  const Case cases[] = {
      {"cut short", cut, Rule::truncated, 10},
      {"text ends at 1920", Cat({SpaceCodes(1920), {0x00, 0x00}, blank_attrs}), Rule::text_count,
       16},
      {"text ends early", Cat({SpaceCodes(100), {0x00, 0x00}, blank_attrs}), Rule::text_count, 1},
      {"a character past 2000", Cat({SpaceCodes(1920), {0x50, 0xDB, 0x00, 0x00}, blank_attrs}),
       Rule::text_count, 17},
      {"run of 00h", Page({0x00, 0x81, 0x00}, 2), Rule::zero_char, 0},
      {"run of one", Page({0x00, 0x80, 0xDB}, 1), Rule::run_of_one, 0},
      {"run of 80", Page({0x00, 0xCF, 0xDB}, 80), Rule::run_too_long, 0},
      {"two singles", Page({0xB1, 0xDB, 0xDB}, 3), Rule::run_not_maximal, 2},
      {"two escaped singles", Page({0x00, 0x41, 0x00, 0x41}, 2), Rule::run_not_maximal, 2},
      {"run then single", Page({0x00, 0x81, 0xDB, 0xDB}, 3), Rule::run_not_maximal, 3},
      {"single then run", Page({0x00, 0x41, 0x00, 0x81, 0x41}, 3), Rule::run_not_maximal, 2},
      {"runs that fit in one", Page({0x00, 0x9D, 0xDB, 0x00, 0x9D, 0xDB}, 60),
       Rule::run_not_maximal, 3},
      {"escaped space", Page({0x00, 0x20}, 1), Rule::space_not_count, 0},
      {"run of spaces", Page({0x00, 0x84, 0x20}, 5), Rule::space_not_count, 0},
      {"spaces split short of 127", Page({0x05, 0x05, 0xDB}, 11), Rule::space_split, 1},
      {"space code across cell 1920",
       Cat({SpaceCodes(1899), {0xDB, 0x64, 0x00, 0x00}, blank_attrs}), Rule::crosses_last_row, 16},
      {"run across cell 1920",
       Cat({SpaceCodes(1910), {0x00, 0x93, 0xDB, 0x46, 0x00, 0x00}, blank_attrs}),
       Rule::crosses_last_row, 16},
      {"last row in two space codes",
       Cat({SpaceCodes(1920), {0x28, 0x28, 0x00, 0x00}, blank_attrs}), Rule::last_row, 16},
      {"pair of count 0", Page({}, 0, {0x00, 0x07}), Rule::attr_zero_count, 19},
      {"attribute split short of 255",
       Page({}, 0,
            {0x0A, 0x07, 0xF5, 0x07, 0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x07,
             0xFF, 0x07, 0x87, 0x07}),
       Rule::attr_not_maximal, 21},
      {"pair across cell 1920",
       Cat({blank_text, {0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x07,
                         0xFF, 0x07, 0xFF, 0x07, 0x88, 0x07, 0x4F, 0x1F, 0x00, 0x00}}),
       Rule::crosses_last_row, 33},
      {"last row in two pairs",
       Cat({blank_text, {0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x07, 0xFF,
                         0x07, 0xFF, 0x07, 0x87, 0x07, 0x28, 0x07, 0x28, 0x07, 0x00, 0x00}}),
       Rule::last_row, 35},
      {"last pair past 2000",
       Cat({blank_text, {0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x07,
                         0xFF, 0x07, 0xFF, 0x07, 0x87, 0x07, 0x51, 0x07, 0x00, 0x00}}),
       Rule::attr_count, 35},
      {"a pair after 2000",
       Cat({blank_text, {0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x07, 0xFF,
                         0x07, 0xFF, 0x07, 0x87, 0x07, 0x50, 0x07, 0x05, 0x07, 0x00, 0x00}}),
       Rule::attr_count, 37},
      {"attribute 00h", Page({}, 0, {0x10, 0x00}), Rule::attr_zero, 19},
      {"attribute 00h in the last row",
       Cat({blank_text, {0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x07,
                         0xFF, 0x07, 0xFF, 0x07, 0x87, 0x07, 0x50, 0x00, 0x00, 0x00}}),
       Rule::attr_zero, 35},
      {"no closing pair", no_end_pair, Rule::end_pair, 37},
      {"a byte after the closing pair", trailing, Rule::trailing_bytes, 39},
  };
  for (const auto& c : cases) {
    auto r = pagecoder::CheckPage(c.page);
    EXPECT_EQ(r.rule, c.rule) << c.what << ": got " << pagecoder::RuleText(r.rule);
    EXPECT_EQ(r.offset, c.offset) << c.what;
  }
}

// A screen from the show's decoders, the way the program sees a page.
Screen Decode(const uint8_t* page) {
  screenshow::TextBuffer text{};
  screenshow::AttributeBuffer attrs{};
  // DecodeText returns how many bytes the text took, and the attributes start right there, so the
  // text must be decoded first. Neither call is given a length, so only a complete page may be
  // passed in.
  uint16_t n = screenshow::DecodeText(page, text);
  screenshow::DecodeAttributes(page + n, attrs);
  Screen s;
  std::copy(text.begin(), text.begin() + screenshow::kCells, s.chars.begin());
  s.attrs = attrs;
  return s;
}

// Random screens within the rules: stretches of repeated characters of
// every length, spaces, low and high characters, a few attributes in
// stretches, and a blank last row.
Screen RandomScreen(std::mt19937& rng) {
  Screen s;
  std::uniform_int_distribution<int> kind(0, 9), len(1, 200), byte(1, 255), low(1, 0x7F);
  int i = 0;
  while (i < 1920) {
    int k = kind(rng);
    // Three kinds in ten give spaces, two give low characters and five give anything but 00h,
    // which the encoder refuses.
    uint8_t c = k < 3 ? 0x20 : k < 5 ? uint8_t(low(rng)) : uint8_t(byte(rng));
    // Kinds 0 to 5 give stretches of 1 to 200, kinds 6 to 8 of 1 to 12 and kind 9 a single
    // character, so runs past 79 can occur. Neighbouring stretches may draw the same character and
    // merge.
    int n = k == 9 ? 1 : len(rng) % (k < 6 ? 200 : 12) + 1;
    for (int j = 0; j < n && i < 1920; ++j) s.chars[size_t(i++)] = c;
  }
  for (int j = 1920; j < 2000; ++j) s.chars[size_t(j)] = 0x20;
  std::uniform_int_distribution<int> attr(1, 255), alen(1, 600);
  i = 0;
  while (i < 1920) {
    // About a quarter of the stretches get 07h, and 00h cannot be drawn. Lengths go up to 600, so
    // many stretches need more than one pair of 255.
    uint8_t a = uint8_t(attr(rng) % 4 == 0 ? 0x07 : attr(rng));
    for (int n = alen(rng); n > 0 && i < 1920; --n) s.attrs[size_t(i++)] = a;
  }
  uint8_t last = uint8_t(attr(rng));
  for (int j = 1920; j < 2000; ++j) s.attrs[size_t(j)] = last;
  return s;
}

TEST(RoundTrip, RandomScreensEncodeWithinTheRulesAndDecodeBack) {
  // The fixed seed repeats the same screens on each run with the same standard library, so a round
  // number in a failure can be found again.
  std::mt19937 rng(4000);
  for (int round = 0; round < 300; ++round) {
    Screen s = RandomScreen(rng);
    Bytes page = Encode(s);
    auto r = pagecoder::CheckPage(page);
    ASSERT_TRUE(r.ok()) << "round " << round << ": " << pagecoder::RuleText(r.rule) << " at "
                        << r.offset;
    // A byte past the page must not matter to the decoders.
    page.push_back(0xEE);
    Screen back = Decode(page.data());
    ASSERT_EQ(back.chars, s.chars) << "round " << round;
    ASSERT_EQ(back.attrs, s.attrs) << "round " << round;
  }
}

TEST(RoundTrip, ShippedPagesAreCanonicalAndKeepTheRules) {
  int pages = 0;
  // An entry that begins with 00 00 ends the table. No valid page begins so, because its text must
  // cover 2000 cells before the end mark.
  for (const screenshow::ScreenPage* p = screenshow::PageTable; !(p[0][0] == 0 && p[0][1] == 0);
       ++p, ++pages) {
    Screen s = Decode(*p);
    Bytes again = Encode(s);
    ASSERT_FALSE(again.empty());
    // Only as many bytes as the encoder produced are compared; what follows them in the table
    // entry is not looked at.
    EXPECT_EQ(Bytes(*p, *p + again.size()), again) << "page " << pages + 1;
    auto r = pagecoder::CheckPage(again);
    EXPECT_TRUE(r.ok()) << "page " << pages + 1 << ": " << pagecoder::RuleText(r.rule);
    // Every page fills the screen with something to see.
    int blank = 0;
    for (uint8_t c : s.chars) blank += c == 0x20;
    EXPECT_LT(blank, 1900) << "page " << pages + 1;
  }
  // The count is fixed here, so adding or dropping a page means changing it.
  EXPECT_EQ(pages, 7);
}

TEST(ParsePageSource, ReadsTextAndColourGrids) {
  const std::string source =
      "# a comment\n"
      "attr . 07\n"
      "attr A 1F\n"
      "attr b 4e\n"
      "@text\n"
      "\xE2\x96\x88\xE2\x96\x80\xE2\x96\x91\xE2\x95\x90\xC3\xA9x\n"  // █▀░═éx
      "\n"
      "  indented\r\n"
      "@colours\n"
      "A.b\n"
      "\n"
      "bA\n";
  std::string error;
  auto s = pagecoder::ParsePageSource(source, error);
  ASSERT_TRUE(s) << error;
  // Each UTF-8 character becomes one byte of code page 437, so the 15 source bytes fill six cells
  // and the seventh is padding.
  const Bytes row1 = {0xDB, 0xDF, 0xB0, 0xCD, 0x82, 'x', ' '};
  EXPECT_EQ(Bytes(s->chars.begin(), s->chars.begin() + 7), row1);
  EXPECT_EQ(s->chars[79], 0x20);
  EXPECT_EQ(s->chars[80], 0x20);
  // Cell 160 starts row 3: the empty source line counts as a row, and leading spaces are kept.
  EXPECT_EQ(std::string(s->chars.begin() + 160, s->chars.begin() + 170), "  indented");
  EXPECT_EQ(s->chars[1999], 0x20);
  // Row 1: A . b and b to the end; row 2 empty: the first key; row 3: b A A ...;
  // rows without a line: the first key.
  EXPECT_EQ(s->attrs[0], 0x1F);
  EXPECT_EQ(s->attrs[1], 0x07);
  EXPECT_EQ(s->attrs[2], 0x4E);
  EXPECT_EQ(s->attrs[79], 0x4E);
  EXPECT_EQ(s->attrs[80], 0x07);
  EXPECT_EQ(s->attrs[160], 0x4E);
  EXPECT_EQ(s->attrs[239], 0x1F);
  EXPECT_EQ(s->attrs[1999], 0x07);
}

TEST(ParsePageSource, ReportsMistakes) {
  struct Case {
    std::string source;
    const char* message;
  };
  // Mistakes in the key lines are reported by source line, those inside a grid by grid row, so the
  // euro sign on the third line is text row 1. The 26 line feeds make 26 empty rows, one too many.
  const Case cases[] = {
      {"@text\nx\n", "no attribute named"},
      {"attr . 07\nattr . 1F\n", "line 2: key '.' named twice"},
      {"attr . 107\n", "line 1: expected \"attr KEY HEX\""},
      {"colour . 07\n", "line 1: expected"},
      {"attr . 07\n@text\n\xE2\x82\xAC\n", "text row 1 column 1: U+20AC is not in code page 437"},
      {"attr . 07\n@text\n\xC3\n", "text row 1: not UTF-8"},
      {"attr . 07\n@text\n" + std::string(81, 'x') + "\n", "text row 1: longer than 80"},
      {"attr . 07\n@text\n" + std::string(26, '\n'), "more than 25 rows"},
      {"attr . 07\n@colours\n..x\n", "colour row 1 column 3: key 'x' not named"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(pagecoder::ParsePageSource(c.source, error)) << c.message;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.message << " / got: " << error;
  }
}

}  // namespace
