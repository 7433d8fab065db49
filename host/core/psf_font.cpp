/*
 * Turns the bytes of a PSF1 or PSF2 font into one set of fields: cell size, packed bitmaps and a
 * map from CP437 byte to glyph index. parse() reads either header, copies the bitmaps, then runs
 * read_table() before map_cp437(), which searches the sorted table the former leaves behind.
 * FromCp437Glyphs() skips both, its glyphs being in byte order already. psf2() goes the other way
 * and writes the glyphs out by byte, not in the order the font was read in.
 */
#include "host/core/psf_font.h"

#include <algorithm>

#include "host/text/cp437.h"
#include "host/text/utf8.h"

namespace host {

namespace {

constexpr uint8_t kPsf1Magic[2] = {0x36, 0x04};
constexpr uint8_t kPsf2Magic[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr uint8_t kPsf1Mode512 = 0x01;
constexpr uint8_t kPsf1ModeHasTab = 0x02;
constexpr uint8_t kPsf1ModeSeq = 0x04;
constexpr uint32_t kPsf2HasUnicodeTable = 0x01;

// Built from single bytes, so neither the alignment of `p` nor the host's byte order matters.
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// The font is emptied first and again on a late failure, so after false loaded() is false too and
// no earlier font survives.
bool PsfFont::parse(const std::vector<uint8_t>& bytes, std::string& error) {
  *this = PsfFont{};
  const uint8_t* data = bytes.data();
  size_t size = bytes.size();
  size_t glyph_bytes = 0;
  size_t offset = 0;
  // The size is tested before the bytes, so input shorter than a header is not read past its end.
  bool psf1 = size >= 4 && data[0] == kPsf1Magic[0] && data[1] == kPsf1Magic[1];
  bool psf2 = size >= 32 && std::equal(kPsf2Magic, kPsf2Magic + 4, data);
  if (psf1) {
    uint8_t mode = data[2];
    width_ = 8;
    height_ = data[3];
    row_bytes_ = 1;
    glyph_count_ = (mode & kPsf1Mode512) ? 512 : 256;
    has_table_ = mode & (kPsf1ModeHasTab | kPsf1ModeSeq);
    glyph_bytes = size_t(height_);
    offset = 4;
  } else if (psf2) {
    uint32_t header_size = Le32(data + 8);
    uint32_t flags = Le32(data + 12);
    glyph_count_ = Le32(data + 16);
    glyph_bytes = Le32(data + 20);
    height_ = int(Le32(data + 24));
    width_ = int(Le32(data + 28));
    row_bytes_ = (size_t(Le32(data + 28)) + 7) / 8;
    has_table_ = flags & kPsf2HasUnicodeTable;
    offset = header_size;
    // A width or height too big for int turns negative in the cast and fails here as well. The
    // glyph size must agree with the shape, since scan_line() finds rows by row_bytes_ and height_
    // alone: 9 x 16 needs 2 x 16 = 32 bytes.
    if (width_ <= 0 || width_ > 64 || height_ <= 0 || height_ > 64 || glyph_count_ > 65536 ||
        glyph_bytes != row_bytes_ * size_t(height_) || header_size < 32) {
      *this = PsfFont{};
      error = "not a usable PSF2 font";
      return false;
    }
  } else {
    error = "not a PSF font";
    return false;
  }
  // A PSF1 font of 256 glyphs 16 lines high needs 4 + 256 x 16 = 4100 bytes; whatever follows is
  // left to the table.
  if (height_ <= 0 || glyph_count_ == 0 || offset + glyph_count_ * glyph_bytes > size) {
    *this = PsfFont{};
    error = "the font is cut short";
    return false;
  }
  bits_.assign(data + offset, data + offset + glyph_count_ * glyph_bytes);
  if (has_table_) read_table(data + offset + glyph_count_ * glyph_bytes, data + size, psf1);
  map_cp437();
  return true;
}

PsfFont PsfFont::FromCp437Glyphs(int width, int height, std::vector<uint8_t> bits) {
  PsfFont f;
  f.width_ = width;
  f.height_ = height;
  f.row_bytes_ = (size_t(width) + 7) / 8;
  f.glyph_count_ = 256;
  // An 8 x 16 font must bring exactly 4096 bytes; any other size gives an unloaded font.
  if (width <= 0 || height <= 0 || bits.size() != 256 * f.row_bytes_ * size_t(height))
    return PsfFont{};
  f.bits_ = std::move(bits);
  for (uint32_t b = 0; b < 256; ++b) f.glyph_of_[b] = b;
  return f;
}

std::vector<uint8_t> PsfFont::psf2() const {
  if (!loaded()) return {};
  const uint32_t glyph_bytes = uint32_t(row_bytes_) * uint32_t(height_);
  const uint32_t header[8] = {
      0, 0, 32, kPsf2HasUnicodeTable, 256, glyph_bytes, uint32_t(height_), uint32_t(width_)};
  std::vector<uint8_t> out(32 + 256 * size_t(glyph_bytes));
  for (size_t i = 0; i < 4; ++i) out[i] = kPsf2Magic[i];
  // Word 0 is the magic, already written as bytes; the rest go out lowest byte first, as Le32()
  // reads them.
  for (size_t i = 1; i < 8; ++i)
    for (size_t k = 0; k < 4; ++k) out[4 * i + k] = uint8_t(header[i] >> (8 * k));
  // Glyph b is the one that draws byte b; its table entry is the byte's glyph.
  for (int b = 0; b < 256; ++b)
    std::copy_n(scan_line(uint8_t(b), 0), glyph_bytes, &out[32 + size_t(b) * glyph_bytes]);
  std::string table;
  for (int b = 0; b < 256; ++b) {
    // 00h draws as 20h does (both blank): only 20h is named a space.
    if (b != 0) AppendUtf8(table, Cp437ToUnicode(uint8_t(b)));
    table += char(0xFF);
  }
  out.insert(out.end(), table.begin(), table.end());
  return out;
}

// PSF1 entries are 16-bit units with FFFFh as end mark and FFFEh before a sequence; PSF2 entries
// are UTF-8 with the bytes FFh and FEh, which UTF-8 itself cannot contain.
void PsfFont::read_table(const uint8_t* p, const uint8_t* end, bool psf1) {
  // For each glyph its code points, then sequences (which draw combinations
  // and are skipped here), then an end mark.
  for (uint32_t g = 0; g < glyph_count_ && p < end; ++g) {
    bool in_sequences = false;
    while (p < end) {
      if (psf1) {
        // An odd last byte is no unit: moving to the end stops both loops.
        if (end - p < 2) {
          p = end;
          break;
        }
        uint16_t u = uint16_t(p[0] | p[1] << 8);
        p += 2;
        if (u == 0xFFFF) break;
        if (u == 0xFFFE) {
          in_sequences = true;
        } else if (!in_sequences) {
          table_.emplace_back(char32_t(u), g);
        }
      } else {
        if (*p == 0xFF) {
          ++p;
          break;
        }
        if (*p == 0xFE) {
          ++p;
          in_sequences = true;
          continue;
        }
        char32_t cp = 0;
        int len = DecodeUtf8(reinterpret_cast<const char*>(p), size_t(end - p), cp);
        p += len > 0 ? len : 1;  // a broken code point is skipped a byte at a time
        if (len > 0 && !in_sequences) table_.emplace_back(cp, g);
      }
    }
  }
  // The first glyph given for a code point wins.
  std::stable_sort(table_.begin(), table_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // With no usable entry the font counts as one without a table, so bytes pick glyphs by index
  // instead of all falling to glyph 0.
  if (table_.empty()) has_table_ = false;
}

int64_t PsfFont::glyph_of_unicode(char32_t cp) const {
  if (!has_table_) return cp < glyph_count_ ? int64_t(cp) : -1;
  // Relies on the order read_table() sorted into; among equal code points lower_bound finds the
  // first, the lowest glyph.
  auto it = std::lower_bound(table_.begin(), table_.end(), cp,
                             [](const auto& e, char32_t c) { return e.first < c; });
  if (it == table_.end() || it->first != cp) return -1;
  return it->second;
}

void PsfFont::map_cp437() {
  int64_t blank = has_table_ ? glyph_of_unicode(U' ') : 0x20;
  for (int b = 0; b < 256; ++b) {
    int64_t g = has_table_ ? glyph_of_unicode(Cp437ToUnicode(uint8_t(b))) : b;
    // A code point the font lacks: a font in PC order has it at its own byte.
    if (g < 0 && size_t(b) < glyph_count_ && !has_table_) g = b;
    // A character the font lacks draws as its space, or as glyph 0 when it has no space either.
    if (g < 0) g = blank >= 0 ? blank : 0;
    // Keeps every index within bits_, which pixel() and scan_line() do not check: in a font of 128
    // glyphs without a table, byte C4h (196) falls to glyph 0.
    if (size_t(g) >= glyph_count_) g = 0;
    glyph_of_[size_t(b)] = uint32_t(g);
  }
}

}  // namespace host
