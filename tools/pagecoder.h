// The page encoder and checker of the screen show: turns an 80x25 screen
// (characters and attributes) into the show's compressed page form, tells
// whether given page bytes keep every rule of that form, and reads the page
// sources (a text grid and a colour grid) that the build encodes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pagecoder {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kCells = kColumns * kRows;  // 2000
constexpr int kLastRowCell = 1920;        // first cell of the last row
constexpr int kMaxRun = 79;               // longest stored run
constexpr int kMaxSpaces = 127;           // longest space code
constexpr int kMaxPairCount = 255;        // longest attribute pair

struct Screen {
  std::array<uint8_t, kCells> chars{};
  std::array<uint8_t, kCells> attrs{};
};

// Encodes a screen; refuses (nullopt, reason in `error`) a screen the form
// cannot hold as stored pages are: a 00h character, an attribute 00h, or a
// last row that is not blank in one attribute.
std::optional<std::vector<uint8_t>> EncodePage(const Screen& screen, std::string& error);

enum class Rule : uint8_t {
  ok = 0,
  truncated = 1,          // the data ends inside the page
  text_count = 2,         // the text section does not code exactly 2000 characters
  zero_char = 3,          // a run of 00h characters
  run_of_one = 4,         // a single character coded as a run
  run_too_long = 5,       // a run longer than 79
  run_not_maximal = 6,    // equal characters side by side not coded as one run
  space_not_count = 7,    // spaces coded as a run or as an escaped character
  space_split = 8,        // a stretch of spaces split other than after 127
  crosses_last_row = 9,   // a text code or attribute pair covers cells 1919 and 1920
  last_row = 10,          // the last row is not one space code 80 and one pair of 80
  attr_zero_count = 11,   // an attribute pair with the count 0
  attr_not_maximal = 12,  // one attribute's stretch split other than after 255 or at 1920
  attr_count = 13,        // the attribute counts do not add up to exactly 2000
  attr_zero = 14,         // an attribute pair with the attribute 00h
  end_pair = 15,          // the page does not end with the pair 00h 00h
  trailing_bytes = 16,    // bytes after the closing pair
};

// A short description of a rule, for messages.
const char* RuleText(Rule rule);

struct CheckResult {
  Rule rule = Rule::ok;
  size_t offset = 0;  // the byte at which the rule is broken
  bool ok() const { return rule == Rule::ok; }
};

// Checks that `size` bytes are exactly one page that keeps every rule.
CheckResult CheckPage(const uint8_t* data, size_t size);
inline CheckResult CheckPage(const std::vector<uint8_t>& page) {
  return CheckPage(page.data(), page.size());
}

// Reads a page source:
//   lines "attr KEY HEX" name the attributes (KEY one printable character),
//   "@text" starts up to 25 rows of text in UTF-8 (code page 437 glyphs;
//   shorter rows end in spaces), "@colours" up to 25 rows of keys (a shorter
//   row goes on with its last key, an empty or missing one is the first key).
//   Lines starting with '#' before "@text" are comments.
std::optional<Screen> ParsePageSource(const std::string& source, std::string& error);

struct NamedPage {
  std::string name;  // where it came from, for the comment
  std::vector<uint8_t> bytes;
};

// C++ source of the show's page data: the pages one after another in one
// array, the table of pages and its end entry, and the data size.
std::string GeneratePageData(const std::vector<NamedPage>& pages);

}  // namespace pagecoder
