/*
 * Turns an 80 by 25 screen of characters and attributes into a compressed page and tests such
 * pages against the rules of the format. A page source goes through ParsePageSource into a Screen,
 * EncodePage turns that into bytes, and GeneratePageData writes the bytes of many pages out as one
 * C++ source. CheckPage walks the bytes on its own, without building a screen, and names the first
 * rule broken and its offset. The encoder and the checker must agree on the same canonical form,
 * so a change to one needs the matching change in the other. No state is kept between calls;
 * failures come back through the result and the error string.
 */
#include "tools/pagecoder.h"

#include <cstdio>
#include <map>
#include <sstream>

#include "host/text/cp437.h"
#include "host/text/utf8.h"

namespace pagecoder {

namespace {

// Text codes for cells [from, to): runs where `runs` allows them.
void EncodeText(const Screen& s, int from, int to, std::vector<uint8_t>& out) {
  // The first byte decides the code: 01h..7Fh is a count of spaces, 80h and up is that character
  // itself, and 00h introduces either a low character or a run. Stretches are measured only up to
  // `to`, so the caller's choice of ranges decides where they are cut.
  int i = from;
  while (i < to) {
    uint8_t c = s.chars[size_t(i)];
    int j = i + 1;
    while (j < to && s.chars[size_t(j)] == c) ++j;
    int len = j - i;
    if (c == 0x20) {
      // Full counts go first and the remainder last: 200 spaces become 7Fh 49h (127 + 73).
      // Comparing with > leaves 1..127 for the final push, so no zero count is written, which
      // would read as an introducer.
      for (; len > kMaxSpaces; len -= kMaxSpaces) out.push_back(uint8_t(kMaxSpaces));
      out.push_back(uint8_t(len));
    } else if (len >= 2) {
      // As few runs as the limit of 79 allows, of nearly equal length, so that
      // none is shorter than 2.
      int pieces = (len + kMaxRun - 1) / kMaxRun;
      // Filling runs greedily would cut 80 equal characters into 79 + 1, and a run of 1 is refused
      // by CheckText. Here 80 gives 40 + 40, and 160 gives 3 pieces of 54, 53 and 53.
      for (int k = 0; k < pieces; ++k) {
        int n = len / pieces + (k < len % pieces ? 1 : 0);
        out.push_back(0x00);
        // The high bit marks a run and the low bits hold the length less one: 40 is written as
        // A7h, 79 as CEh.
        out.push_back(uint8_t(0x80 | (n - 1)));
        out.push_back(c);
      }
    } else if (c >= 0x80) {
      out.push_back(c);
    } else {
      // A bare byte below 80h would be read as a space count, so 'A' is written 00h 41h.
      out.push_back(0x00);
      out.push_back(c);
    }
    i = j;
  }
}

// Writes pairs of count and attribute. A stretch of 300 equal cells becomes FFh and the attribute,
// then 2Dh and the attribute (255 + 45); an exact 255 ends the inner loop at 0 and gives no empty
// pair.
void EncodeAttributes(const Screen& s, int from, int to, std::vector<uint8_t>& out) {
  int i = from;
  while (i < to) {
    uint8_t a = s.attrs[size_t(i)];
    int j = i + 1;
    while (j < to && s.attrs[size_t(j)] == a) ++j;
    for (int len = j - i; len > 0; len -= kMaxPairCount) {
      out.push_back(uint8_t(len < kMaxPairCount ? len : kMaxPairCount));
      out.push_back(a);
    }
    i = j;
  }
}

std::string Hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02Xh", v & 0xFF);
  return buf;
}

}  // namespace

// Tests every cell before writing a byte, so a refused screen yields no partial page; the error
// names the first bad cell, with row and column counted from 1.
std::optional<std::vector<uint8_t>> EncodePage(const Screen& s, std::string& error) {
  for (int i = 0; i < kCells; ++i) {
    int row = i / kColumns + 1, col = i % kColumns + 1;
    std::string at = " at row " + std::to_string(row) + " column " + std::to_string(col);
    // A lone 00h would be coded as 00h 00h, the same bytes as the mark that ends the text.
    if (s.chars[size_t(i)] == 0x00) {
      error = "character 00h" + at;
      return std::nullopt;
    }
    if (s.attrs[size_t(i)] == 0x00) {
      error = "attribute 00h (black on black)" + at;
      return std::nullopt;
    }
    if (i >= kLastRowCell && s.chars[size_t(i)] != 0x20) {
      error = "the last row must be blank: " + Hex2(s.chars[size_t(i)]) + at;
      return std::nullopt;
    }
    // Cell 1920 sets the attribute for its row, so the comparison starts one cell later.
    if (i > kLastRowCell && s.attrs[size_t(i)] != s.attrs[kLastRowCell]) {
      error = "the last row must be in one attribute: " + Hex2(s.attrs[size_t(i)]) + at;
      return std::nullopt;
    }
  }
  std::vector<uint8_t> out;
  // Separate calls for the last row keep any code from spanning cell 1920: blanks from cell 1900
  // to the end become 14h and 50h (20 + 80), not one count of 100.
  EncodeText(s, 0, kLastRowCell, out);
  EncodeText(s, kLastRowCell, kCells, out);
  out.push_back(0x00);
  out.push_back(0x00);
  EncodeAttributes(s, 0, kLastRowCell, out);
  EncodeAttributes(s, kLastRowCell, kCells, out);
  out.push_back(0x00);
  out.push_back(0x00);
  return out;
}

const char* RuleText(Rule rule) {
  switch (rule) {
    case Rule::ok:
      return "follows every rule";
    case Rule::truncated:
      return "the data ends inside the page";
    case Rule::text_count:
      return "the text does not code exactly 2000 characters";
    case Rule::zero_char:
      return "a run of 00h characters";
    case Rule::run_of_one:
      return "a single character coded as a run";
    case Rule::run_too_long:
      return "a run longer than 79";
    case Rule::run_not_maximal:
      return "equal characters side by side not coded as one run";
    case Rule::space_not_count:
      return "spaces not coded as a space count";
    case Rule::space_split:
      return "a stretch of spaces split other than after 127";
    case Rule::crosses_last_row:
      return "a code covers both cell 1919 and cell 1920";
    case Rule::last_row:
      return "the last row is not one space code 80 and one pair of 80";
    case Rule::attr_zero_count:
      return "an attribute pair with the count 0";
    case Rule::attr_not_maximal:
      return "a stretch of one attribute split other than after 255 or at cell 1920";
    case Rule::attr_count:
      return "the attribute counts do not add up to exactly 2000";
    case Rule::attr_zero:
      return "an attribute pair with the attribute 00h";
    case Rule::end_pair:
      return "the page does not end with the pair 00h 00h";
    case Rule::trailing_bytes:
      return "bytes after the closing pair";
  }
  return "?";
}

namespace {

CheckResult Fail(Rule rule, size_t at) {
  return CheckResult{rule, at};
}

// The text section from `pos` on: the codes of the first 24 rows, then the
// last row's space code and the end mark; `pos` ends after it.
CheckResult CheckText(const uint8_t* data, size_t size, size_t& pos) {
  // The text of the first 24 rows, code by code.
  enum class Kind : uint8_t { none = 0, spaces = 1, single = 2, run = 3 };
  Kind prev = Kind::none;
  uint8_t prev_char = 0;
  int prev_len = 0;
  int len = 0;
  while (len < kLastRowCell) {
    // Errors point at the first byte of a code, even when a later byte of it is at fault.
    size_t at = pos;
    if (pos >= size) return Fail(Rule::truncated, at);
    uint8_t b = data[pos++];
    Kind kind;
    uint8_t c = 0x20;
    int n = 1;
    if (b >= 0x01 && b <= 0x7F) {
      kind = Kind::spaces;
      n = b;
      // Two space counts may be neighbours only if the first is full: 127 then 73 passes, 73 then
      // 127 does not.
      if (prev == Kind::spaces && prev_len != kMaxSpaces) return Fail(Rule::space_split, at);
    } else if (b >= 0x80) {
      kind = Kind::single;
      c = b;
    } else {
      if (pos >= size) return Fail(Rule::truncated, at);
      uint8_t b2 = data[pos++];
      // 00h 00h is the end mark, so here the text stopped before 1920 cells were covered.
      if (b2 == 0x00) return Fail(Rule::text_count, at);
      if (b2 <= 0x7F) {
        if (b2 == 0x20) return Fail(Rule::space_not_count, at);
        kind = Kind::single;
        c = b2;
      } else {
        if (pos >= size) return Fail(Rule::truncated, at);
        c = data[pos++];
        kind = Kind::run;
        n = (b2 & 0x7F) + 1;
        if (c == 0x00) return Fail(Rule::zero_char, at);
        if (c == 0x20) return Fail(Rule::space_not_count, at);
        if (n == 1) return Fail(Rule::run_of_one, at);
        if (n > kMaxRun) return Fail(Rule::run_too_long, at);
      }
    }
    if (kind != Kind::spaces && prev != Kind::spaces && prev != Kind::none && c == prev_char) {
      // Side by side, equal characters form one run; only two runs that
      // together pass the limit may stand next to each other.
      if (!(kind == Kind::run && prev == Kind::run && prev_len + n > kMaxRun))
        return Fail(Rule::run_not_maximal, at);
    }
    // Refusing an overshoot means the loop can only finish with exactly 1920 cells.
    if (len + n > kLastRowCell) return Fail(Rule::crosses_last_row, at);
    len += n;
    prev = kind;
    prev_char = c;
    prev_len = n;
  }
  // The last row: one space code of 80, then the end mark.
  if (pos + 3 > size) return Fail(Rule::truncated, pos);
  // An end mark in place of the last row's code means the text is 80 characters short.
  if (data[pos] == 0x00 && data[pos + 1] == 0x00) return Fail(Rule::text_count, pos);
  if (data[pos] != 0x50) return Fail(Rule::last_row, pos);
  // Any code after the 80 spaces is a character past 2000.
  if (data[pos + 1] != 0x00 || data[pos + 2] != 0x00) return Fail(Rule::text_count, pos + 1);
  pos += 3;
  return {};
}

// The attribute section from `pos` on: the pairs of the first 24 rows, the
// last row's pair and the closing pair; `pos` ends after it.
CheckResult CheckAttributes(const uint8_t* data, size_t size, size_t& pos) {
  // The attributes of the first 24 rows.
  int total = 0;
  int prev_count = 0;
  uint8_t prev_attr = 0;
  while (total < kLastRowCell) {
    size_t at = pos;
    if (pos + 2 > size) return Fail(Rule::truncated, at);
    int count = data[pos];
    uint8_t attr = data[pos + 1];
    pos += 2;
    if (attr == 0x00) return Fail(Rule::attr_zero, at);
    if (count == 0) return Fail(Rule::attr_zero_count, at);
    // As with spaces, only a full pair may be followed by the same attribute: 255 + 45 passes, 45
    // + 255 fails.
    if (total > 0 && attr == prev_attr && prev_count != kMaxPairCount)
      return Fail(Rule::attr_not_maximal, at);
    if (total + count > kLastRowCell) return Fail(Rule::crosses_last_row, at);
    total += count;
    prev_count = count;
    prev_attr = attr;
  }
  if (pos + 2 > size) return Fail(Rule::truncated, pos);
  // The last row's attribute is not compared with the pair before it, since the forced cut at cell
  // 1920 may leave two equal attributes side by side.
  if (data[pos] != 80 || data[pos + 1] == 0x00) {
    if (data[pos + 1] == 0x00) return Fail(Rule::attr_zero, pos);
    return Fail(data[pos] > 80 ? Rule::attr_count : Rule::last_row, pos);
  }
  pos += 2;
  // With all 2000 cells covered, data that stops here lacks just its closing pair, so it is
  // reported as a wrong end and not as truncated.
  if (pos + 2 > size) return Fail(Rule::end_pair, pos);
  if (data[pos] != 0x00 || data[pos + 1] != 0x00) {
    // A further pair with a count takes the counts past 2000; anything else is a wrong end.
    bool counts = data[pos] != 0x00 && data[pos + 1] != 0x00;
    return Fail(counts ? Rule::attr_count : Rule::end_pair, pos);
  }
  pos += 2;
  return {};
}

}  // namespace

// `pos` runs on from the text section into the attributes, so the attributes are reached only
// after the text passes. Size 0 is reported as truncated at offset 0 without reading `data`.
CheckResult CheckPage(const uint8_t* data, size_t size) {
  size_t pos = 0;
  CheckResult r = CheckText(data, size, pos);
  if (r.ok()) r = CheckAttributes(data, size, pos);
  if (r.ok() && pos != size) r = Fail(Rule::trailing_bytes, pos);
  return r;
}

namespace {

// Decodes UTF-8; false on a malformed sequence.
bool DecodeUtf8(const std::string& s, std::vector<char32_t>& out) {
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    int len = host::DecodeUtf8(s.data() + i, s.size() - i, cp);
    // Stopping on a length of 0 or less also guarantees that the loop advances. On failure `out`
    // keeps what was decoded so far.
    if (len <= 0) return false;
    out.push_back(cp);
    i += size_t(len);
  }
  return true;
}

// A page source split into its parts.
struct Source {
  std::map<char, uint8_t> keys;  // attribute by key
  // Zero means that no attribute has been named yet. The map is ordered by key value, so the first
  // one named has to be remembered separately.
  char first_key = 0;
  std::vector<std::string> text_rows;
  std::vector<std::string> colour_rows;
};

// The lines of a source into the attribute names and the two grids.
bool ReadSections(const std::string& source, Source& out, std::string& error) {
  std::vector<std::string> lines;
  {
    std::string line;
    std::istringstream in(source);
    while (std::getline(in, line)) {
      // Sources with CR LF line ends must give the same rows; a leftover CR would hide the section
      // markers and make an 80-column row 81 long.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
  }
  enum class Section : uint8_t { header = 0, text = 1, colours = 2 };
  Section section = Section::header;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    std::string where = "line " + std::to_string(n + 1) + ": ";
    if (line == "@text") {
      section = Section::text;
      continue;
    }
    if (line == "@colours") {
      section = Section::colours;
      continue;
    }
    // Inside the grids each line is a row, including empty ones and those starting with '#'; these
    // are skipped only in the header.
    if (section == Section::text) {
      out.text_rows.push_back(line);
    } else if (section == Section::colours) {
      out.colour_rows.push_back(line);
    } else if (line.empty() || line[0] == '#') {
      continue;
    } else {
      char key = 0;
      unsigned value = 0;
      char extra = 0;
      // The third conversion is there to catch trailing text: "attr a 1F" converts 2 items and
      // passes, "attr a 1F x" converts 3 and is refused.
      if (std::sscanf(line.c_str(), "attr %c %x %c", &key, &value, &extra) != 2 || value > 0xFF) {
        error = where + "expected \"attr KEY HEX\"";
        return false;
      }
      if (out.keys.count(key)) {
        error = where + "key '" + std::string(1, key) + "' named twice";
        return false;
      }
      out.keys[key] = uint8_t(value);
      if (!out.first_key) out.first_key = key;
    }
  }
  if (!out.first_key) {
    error = "no attribute named";
    return false;
  }
  // FillText indexes the screen by row without a bound of its own, so it depends on this limit.
  if (out.text_rows.size() > size_t(kRows) || out.colour_rows.size() > size_t(kRows)) {
    error = "more than 25 rows";
    return false;
  }
  return true;
}

// The text grid into the screen's characters.
bool FillText(const std::vector<std::string>& text_rows, Screen& s, std::string& error) {
  // Blanks go in first, so short and absent rows need no further padding.
  s.chars.fill(0x20);
  for (size_t r = 0; r < text_rows.size(); ++r) {
    std::vector<char32_t> cps;
    if (!DecodeUtf8(text_rows[r], cps)) {
      error = "text row " + std::to_string(r + 1) + ": not UTF-8";
      return false;
    }
    // Counted in characters, not bytes: 80 accented letters of two bytes each still fit.
    if (cps.size() > size_t(kColumns)) {
      error = "text row " + std::to_string(r + 1) + ": longer than 80 columns";
      return false;
    }
    for (size_t c = 0; c < cps.size(); ++c) {
      int b = host::Cp437FromUnicode(cps[c]);
      if (b < 0) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "U+%04X", unsigned(cps[c]));
        error = "text row " + std::to_string(r + 1) + " column " + std::to_string(c + 1) + ": " +
                buf + " is not in code page 437";
        return false;
      }
      s.chars[r * kColumns + c] = uint8_t(b);
    }
  }
  return true;
}

// The colour grid into the screen's attributes.
bool FillColours(const Source& src, Screen& s, std::string& error) {
  for (size_t r = 0; r < size_t(kRows); ++r) {
    std::string row = r < src.colour_rows.size() ? src.colour_rows[r] : std::string();
    if (row.size() > size_t(kColumns)) {
      error = "colour row " + std::to_string(r + 1) + ": longer than 80 columns";
      return false;
    }
    for (size_t c = 0; c < size_t(kColumns); ++c) {
      // A short row repeats its last key to the right edge: "ab" colours column 1 with a and
      // columns 2 to 80 with b. An empty or absent row takes the first attribute named.
      char key = row.empty() ? src.first_key : c < row.size() ? row[c] : row.back();
      auto it = src.keys.find(key);
      if (it == src.keys.end()) {
        error = "colour row " + std::to_string(r + 1) + " column " + std::to_string(c + 1) +
                ": key '" + std::string(1, key) + "' not named";
        return false;
      }
      s.attrs[r * kColumns + c] = it->second;
    }
  }
  return true;
}

}  // namespace

// The sections must be read first, because the fills need the row limit and the keys. Evaluation
// stops at the first failure, so its message is the one kept. Attribute 00h is accepted here and
// refused by EncodePage.
std::optional<Screen> ParsePageSource(const std::string& source, std::string& error) {
  Source src;
  Screen s;
  if (!ReadSections(source, src, error) || !FillText(src.text_rows, s, error) ||
      !FillColours(src, s, error))
    return std::nullopt;
  return s;
}

std::string GeneratePageData(const std::vector<NamedPage>& pages) {
  std::ostringstream o;
  size_t total = 0;
  for (const auto& p : pages) total += p.bytes.size();
  o << "// Page data of the screen show, made by the page encoder from the page\n"
       "// sources at build time.\n"
       "#include \"screenshow/pages.h\"\n\n"
       "namespace screenshow {\n\n"
       "namespace {\n\n"
       "// The pages one after another; each ends with its pair 00h 00h.\n"
       "const uint8_t kPageData["
    << (total ? total : 1) << "] = {\n";
  // Start of each page within the joined array: pages of 100 and 50 bytes start at 0 and 100.
  std::vector<size_t> offsets;
  size_t offset = 0;
  for (const auto& p : pages) {
    offsets.push_back(offset);
    o << "    // " << p.name << ": " << p.bytes.size() << " bytes\n";
    for (size_t i = 0; i < p.bytes.size(); ++i) {
      if (i % 16 == 0) o << "   ";
      char buf[8];
      std::snprintf(buf, sizeof buf, " 0x%02X,", p.bytes[i]);
      o << buf;
      // Ends the line after 16 bytes or at the page's last byte, so each page starts on a fresh
      // line.
      if (i % 16 == 15 || i + 1 == p.bytes.size()) o << "\n";
    }
    offset += p.bytes.size();
  }
  // C++ allows no array of length zero, so without pages the array is declared with one element
  // and gets this filler.
  if (pages.empty()) o << "    0x00,\n";
  o << "};\n\n"
       "// The end entry of the table: an empty page.\n"
       "const uint8_t kEndPage[2] = {0x00, 0x00};\n\n"
       "}  // namespace\n\n"
       "const ScreenPage PageTable[] = {\n";
  for (size_t i = 0; i < pages.size(); ++i)
    o << "    kPageData + " << offsets[i] << ",  // " << pages[i].name << "\n";
  // The end entry follows the last page, so a table index equals the page's position in `pages`.
  // The 2 added to the total are the bytes of kEndPage: pages of 100 and 50 give 152.
  o << "    kEndPage,\n"
       "};\n\n"
       "const uint32_t PageDataBytes = "
    << total + 2
    << ";\n\n"
       "}  // namespace screenshow\n";
  return o.str();
}

}  // namespace pagecoder
