// The CP437 glyph table against the shared table and against the Unicode map
// of the Linux console font, whose glyphs are in PC order.
#include "host/text/cp437.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/text/utf8.h"

namespace {

const char* kTsv = FENWAX_SOURCE_DIR "/../shared/cp437.tsv";
const char* kFont = "/usr/share/consolefonts/default8x16.psf.gz";

TEST(Cp437, MatchesTheSharedTable) {
  std::ifstream in(kTsv);
  if (!in) GTEST_SKIP() << kTsv << " is absent";
  std::string line;
  int seen = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string byte, cp;
    std::getline(fields, byte, '\t');
    std::getline(fields, cp, '\t');
    ASSERT_EQ(cp.rfind("U+", 0), 0u) << line;
    int b = std::stoi(byte, nullptr, 16);
    char32_t want = char32_t(std::stoul(cp.substr(2), nullptr, 16));
    EXPECT_EQ(host::Cp437ToUnicode(uint8_t(b)), want) << "byte " << byte;
    ++seen;
  }
  EXPECT_EQ(seen, 256);
}

// PSF1: magic 36h 04h, mode (bit 0: 512 glyphs, bit 1: a Unicode table),
// bytes per glyph; then the glyphs, then per glyph UCS-2 values ended by FFFFh
// (FFFEh starts sequences, which are not single characters).
struct Psf {
  int glyph_bytes = 0;
  std::vector<uint8_t> glyphs;
  std::vector<std::set<char32_t>> unicode;
};

bool ReadPsf1(const char* path, Psf& psf) {
  gzFile f = gzopen(path, "rb");
  if (!f) return false;
  std::vector<uint8_t> data;
  uint8_t buf[4096];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) data.insert(data.end(), buf, buf + n);
  gzclose(f);
  if (data.size() < 4 || data[0] != 0x36 || data[1] != 0x04 || !(data[2] & 2)) return false;
  size_t count = (data[2] & 1) ? 512 : 256;
  psf.glyph_bytes = data[3];
  size_t table = 4 + count * size_t(psf.glyph_bytes);
  if (data.size() < table) return false;
  psf.glyphs.assign(data.begin() + 4, data.begin() + long(table));
  psf.unicode.resize(count);
  size_t g = 0;
  bool sequence = false;
  for (size_t i = table; i + 1 < data.size() && g < count; i += 2) {
    unsigned v = data[i] | (data[i + 1] << 8);
    if (v == 0xFFFF) {
      ++g;
      sequence = false;
    } else if (v == 0xFFFE) {
      sequence = true;
    } else if (!sequence) {
      psf.unicode[g].insert(char32_t(v));
    }
  }
  return g == count;
}

TEST(Cp437, EveryGlyphIsTheConsoleFontsGlyphForThatByte) {
  if (!std::filesystem::exists(kFont)) GTEST_SKIP() << kFont << " is absent";
  Psf psf;
  ASSERT_TRUE(ReadPsf1(kFont, psf));
  ASSERT_GE(psf.unicode.size(), 256u);
  for (int b = 1; b < 256; ++b) {
    char32_t cp = host::Cp437ToUnicode(uint8_t(b));
    EXPECT_TRUE(psf.unicode[size_t(b)].count(cp))
        << "byte " << b << " U+" << std::hex << uint32_t(cp);
  }
  // 00h is drawn blank: the font's glyph 0 is empty, and we send a space.
  for (int i = 0; i < psf.glyph_bytes; ++i) EXPECT_EQ(psf.glyphs[size_t(i)], 0) << i;
  EXPECT_EQ(host::Cp437ToUnicode(0), U' ');
}

TEST(Cp437, NoByteBecomesATerminalControl) {
  for (int b = 0; b < 256; ++b) {
    char32_t cp = host::Cp437ToUnicode(uint8_t(b));
    EXPECT_FALSE(cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) << "byte " << b;
  }
  EXPECT_EQ(host::Cp437ToUnicode(0x1B), U'\u2190');
  EXPECT_EQ(host::Cp437ToUnicode(0x7F), U'\u2302');
  EXPECT_EQ(host::Cp437ToUnicode(0x9B), U'\u00A2');  // not the C1 CSI
}

TEST(Cp437, TypedCharactersMapBack) {
  for (int b = 1; b < 256; ++b) {
    EXPECT_EQ(host::Cp437FromUnicode(host::Cp437ToUnicode(uint8_t(b))), b) << b;
  }
  EXPECT_EQ(host::Cp437FromUnicode(U' '), 0x20);
  EXPECT_EQ(host::Cp437FromUnicode(U'\u20AC'), -1);  // the euro sign is not on a PC
}

TEST(Cp437, Utf8Encoding) {
  struct Case {
    char32_t cp;
    const char* utf8;
  } cases[] = {{U'A', "A"},
               {U'\u00E9', "\xC3\xA9"},
               {U'\u2591', "\xE2\x96\x91"},
               {U'\U0001F600', "\xF0\x9F\x98\x80"}};
  for (const auto& c : cases) {
    std::string s;
    host::AppendUtf8(s, c.cp);
    EXPECT_EQ(s, c.utf8);
  }
}

// One decoder serves the typed keys, the font tables and the page sources:
// a whole code point, one cut off by the end of the bytes (more may come),
// and bytes that are no UTF-8 (skipped one at a time).
TEST(Cp437, Utf8Decoding) {
  struct Case {
    std::string bytes;
    int length;
    char32_t cp;
  } cases[] = {
      {"A", 1, U'A'},
      {"\xC3\xA9x", 2, U'\u00E9'},
      {"\xE2\x96\x91", 3, U'\u2591'},
      {"\xF0\x9F\x98\x80", 4, U'\U0001F600'},
      {"", 0, 0},
      {"\xE2\x96", 0, 0},               // cut off: wait for the rest
      {"\xE2x", 0, 0},                  // cut off before its length is there
      {"\x96\x91", -1, 0},              // a continuation byte first
      {"\xE2x\x91", -1, 0},             // broken by a byte that does not continue it
      {"\xF8\x80\x80\x80\x80", -1, 0},  // no code point starts with F8h
  };
  for (const auto& c : cases) {
    char32_t cp = 0;
    EXPECT_EQ(host::DecodeUtf8(c.bytes.data(), c.bytes.size(), cp), c.length) << c.bytes;
    if (c.length > 0) {
      EXPECT_EQ(cp, c.cp) << c.bytes;
    }
  }
  // Every glyph of the code page comes back from its UTF-8.
  for (int b = 0; b < 256; ++b) {
    std::string s;
    host::AppendUtf8(s, host::Cp437ToUnicode(uint8_t(b)));
    char32_t cp = 0;
    ASSERT_EQ(host::DecodeUtf8(s.data(), s.size(), cp), int(s.size()));
    EXPECT_EQ(cp, host::Cp437ToUnicode(uint8_t(b)));
  }
}

}  // namespace
