// The leading number of a text, rounding a real to a 16-bit integer, and the
// text operations with their limits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/console/console_fixture.h"

namespace console_test {
namespace {

using console::LeadingNumber;
using console::ToInteger;

TEST(LeadingNumberTest, Table) {
  struct Case {
    std::string text;
    double value;
  };
  // Blanks, tabs and line ends are skipped even between digits, so "-1, tab, 2, blank, .5" reads
  // as -12.5, but a blank after &H ends the number. A second point or an exponent without digits
  // ends it too. Up to FFFFh a hex or octal value is taken as signed 16-bit, so &HFFFF is -1;
  // above that as signed 32-bit, so &H10000 is 65536. A bare & means octal, and &18 stops at the 8
  // with 1.
  const Case cases[] = {
      {"", 0},
      {"X", 0},
      {"-", 0},
      {"+", 0},
      {".", 0},
      {"1.2.3", 1.2},
      {"5E", 5},
      {"5E+", 5},
      {"12;3", 12},
      {"1 2", 12},
      {" \t\r\n-1\t2 .5", -12.5},
      {"31m", 31},
      {"=3", 0},
      {"+7", 7},
      {".5", 0.5},
      {"1.", 1},
      {"2e3", 2000},
      {"2D-2", 0.02},
      {"2 E 2", 200},
      {"1E2.5", 100},
      {"-0", 0},
      {"00042", 42},
      {"99999", 99999},
      {"1E308", 1e308},
      {"1E-400", 0},
      {"&HFFFF", -1},
      {"&H7FFF", 32767},
      {"&H8000", -32768},
      {"&H10000", 65536},
      {"&hff", 255},
      {"&HFFFFFFFF", -1},
      {"&H7FFFFFFF", 2147483647},
      {"&O17", 15},
      {"&17", 15},
      {"&18", 1},
      {"&o177777", -1},
      {"&H", 0},
      {"&", 0},
      {"&H 1", 0},
      {" &H10", 16},
      {"&HFG", 15},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    // NaN equals no expected value, so a case fails if the call assigns nothing, even where 0 is
    // wanted.
    double v = std::nan("");
    // Text without a number is not an error; it gives 0.
    EXPECT_EQ(ErrorOf([&] { v = LeadingNumber(k.text); }), 0);
    EXPECT_DOUBLE_EQ(v, k.value);
  }
}

TEST(LeadingNumberTest, OverflowBeyondTheRange) {
  // The first is one more than FFFFFFFFh, and eleven octal sevens need 33 bits. The decimal ones
  // exceed the largest double, about 1.8E308. Too small a value is different: 1E-400 in the table
  // above quietly becomes 0.
  const std::vector<std::string> texts = {"&H100000000", "&O77777777777", "1E309", "-2D400",
                                          std::string(400, '9')};
  for (const std::string& text : texts) EXPECT_EQ(ErrorOf([&] { LeadingNumber(text); }), 6) << text;
}

TEST(ToIntegerTest, NearestWithHalvesToEven) {
  struct Case {
    double value;
    int result;  // 99999: "Overflow"
  };
  // The range is checked after rounding. 32767.5 goes to the even 32768 and overflows, while
  // -32768.5 goes to the even -32768 and still fits; -32768.51 becomes -32769 and does not. NaN
  // counts as an overflow.
  const Case cases[] = {{2.5, 2},
                        {-2.5, -2},
                        {3.5, 4},
                        {1.5, 2},
                        {0.5, 0},
                        {-0.5, 0},
                        {2.4999, 2},
                        {-7.6, -8},
                        {32767, 32767},
                        {32767.4, 32767},
                        {32767.5, 99999},
                        {-32768, -32768},
                        {-32768.5, -32768},
                        {-32768.51, 99999},
                        {32768, 99999},
                        {-1e20, 99999},
                        {std::numeric_limits<double>::quiet_NaN(), 99999}};
  for (const Case& k : cases) {
    int16_t got = 0;
    int error = ErrorOf([&] { got = ToInteger(k.value); });
    // 99999 lies outside the 16-bit range, so it cannot be mistaken for a real result.
    if (k.result == 99999) {
      EXPECT_EQ(error, 6) << k.value;
    } else {
      EXPECT_EQ(error, 0) << k.value;
      EXPECT_EQ(got, k.result) << k.value;
    }
  }
}

TEST(TextTest, CompareIsBytewiseUnsigned) {
  struct Case {
    std::string a, b;
    int sign;
  };
  // Bytes from 80h up rank above the letters, which a comparison of signed chars would turn round.
  // A text that is the beginning of another ranks below it.
  const Case cases[] = {{"", "", 0},    {"A", "", 1},     {"AB", "ABC", -1},
                        {"B", "AZ", 1}, {"\x80", "A", 1}, {"\xFF", "\x7F", 1},
                        {"9", "0", 1},  {"abc", "abc", 0}};
  for (const Case& k : cases) {
    int c = console::Compare(k.a, k.b);
    // Reduces the result to -1, 0 or 1, so the test relies on its sign and not on its size.
    EXPECT_EQ((c > 0) - (c < 0), k.sign) << k.a << " vs " << k.b;
  }
}

TEST(TextTest, PartsAndSearch) {
  const std::string s = "HELLO";
  // Positions count from 1. A start past the end gives an empty text, and a count larger than what
  // is left is cut to it, as with 99 from position 4.
  EXPECT_EQ(console::Mid(s, 2), "ELLO");
  EXPECT_EQ(console::Mid(s, 5), "O");
  EXPECT_EQ(console::Mid(s, 6), "");
  EXPECT_EQ(console::Mid(s, 2, 3), "ELL");
  EXPECT_EQ(console::Mid(s, 4, 99), "LO");
  EXPECT_EQ(console::Mid(s, 9, 1), "");
  EXPECT_EQ(console::Mid(s, 1, 0), "");
  EXPECT_EQ(console::Left(s, 0), "");
  EXPECT_EQ(console::Left(s, 2), "HE");
  EXPECT_EQ(console::Left(s, 5), s);
  EXPECT_EQ(console::Left(s, 50), s);
  EXPECT_EQ(console::Right(s, 0), "");
  EXPECT_EQ(console::Right(s, 2), "LO");
  EXPECT_EQ(console::Right(s, 50), s);
  // The first match counts: L stands at 3 and at 4. A result of 0 means not found, which also
  // holds when the text sought is the longer one.
  EXPECT_EQ(console::Instr(s, "L"), 3);
  EXPECT_EQ(console::Instr(s, "LO"), 4);
  EXPECT_EQ(console::Instr(s, "X"), 0);
  EXPECT_EQ(console::Instr(s, "HELLO!"), 0);
  EXPECT_EQ(console::Instr("", "A"), 0);
  EXPECT_EQ(console::LTrim("  a b  "), "a b  ");
  EXPECT_EQ(console::RTrim("  a b  "), "  a b");
  EXPECT_EQ(console::LTrim("\ta"), "\ta");  // blanks only
  EXPECT_EQ(console::RTrim("   "), "");
  EXPECT_EQ(console::Blanks(3), "   ");
  EXPECT_EQ(console::Blanks(0), "");
}

TEST(TextTest, NegativeCountsAndPositionsAndTheLengthLimit) {
  const std::string s = "HELLO";
  // The longest text allowed. Without its first byte it has 32766, so joining one more reaches the
  // limit exactly.
  const std::string big(32767, 'b');
  struct Case {
    const char* what;
    std::function<void()> f;
    int error;
  };
  // A start of 0 is refused because positions begin at 1, while counts are refused only below 0.
  // The length check looks at the joined result, so adding an empty text to the longest one
  // passes.
  const Case cases[] = {
      {"Mid p 0", [&] { console::Mid(s, 0); }, 5},
      {"Mid p -1 n 1", [&] { console::Mid(s, -1, 1); }, 5},
      {"Mid n -1", [&] { console::Mid(s, 1, -1); }, 5},
      {"Left -1", [&] { console::Left(s, -1); }, 5},
      {"Right -1", [&] { console::Right(s, -1); }, 5},
      {"Blanks -1", [&] { console::Blanks(-1); }, 5},
      {"Join to 32767", [&] { console::Join(big.substr(1), "x"); }, 0},
      {"Join beyond 32767", [&] { console::Join(big, "x"); }, 5},
      {"Join empty to the longest", [&] { console::Join(big, ""); }, 0},
  };
  for (const Case& k : cases) EXPECT_EQ(ErrorOf(k.f), k.error) << k.what;
  EXPECT_EQ(console::Join("ab", "cd"), "abcd");
}

}  // namespace
}  // namespace console_test
