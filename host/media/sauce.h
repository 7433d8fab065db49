// SAUCE, the record of 128 bytes that the scene's drawing tools put at the end
// of an art file (after its 1Ah end-of-file mark, optionally after a COMNT
// block of 64-byte comment lines): title, author, group, date and the flags of
// how the piece wants to be shown. The host reads it; the PC program stops at
// 1Ah and never sees it. Free of SDL and of any output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

constexpr size_t kSauceRecordBytes = 128;
constexpr size_t kSauceCommentBytes = 64;   // one comment line
constexpr size_t kSauceCommentIdBytes = 5;  // "COMNT" before the lines
constexpr size_t kSauceMaxComments = 255;
// The most of a file's end a record and its comments can take.
constexpr size_t kSauceMaxBytes =
    kSauceRecordBytes + kSauceCommentIdBytes + kSauceMaxComments * kSauceCommentBytes;

// SAUCE data types with a non-blink flag in TFlags bit 0.
namespace sauce_type {
constexpr uint8_t character = 1;    // ASCII, ANSi, ANSiMation, ...
constexpr uint8_t binary_text = 5;  // screen memory as it is
}  // namespace sauce_type

struct Sauce {
  // Code page 437 bytes, the padding (blanks, zero bytes) taken off.
  std::string title;   // 35 bytes at most
  std::string author;  // 20
  std::string group;   // 20
  std::string date;    // "CCYYMMDD" when it is a date, else empty
  uint8_t data_type = 0;
  uint8_t file_type = 0;
  uint8_t flags = 0;                  // TFlags
  std::vector<std::string> comments;  // the COMNT lines, padding taken off
  uint32_t file_size = 0;             // FileSize: the bytes before the record, as said
  uint16_t tinfo[4] = {};             // TInfo1-4 (for character files: width, lines)
  std::string font_name;              // TInfoS (e.g. "IBM VGA"), padding taken off
  size_t comment_lines = 0;           // as the record counts them (Comments)

  enum class Spacing { none, eight, nine };
  enum class Shape { none, stretched, square };
  // Letter spacing (TFlags bits 1-2) and aspect ratio (bits 3-4) of a
  // character or binary text file: whether the piece wants 9-pixel cells and
  // the 4:3 monitor's shape (stretched) or square pixels.
  Spacing spacing() const {
    if (!has_text_flags()) return Spacing::none;
    unsigned v = (flags >> 1) & 3;
    return v == 1 ? Spacing::eight : v == 2 ? Spacing::nine : Spacing::none;
  }
  Shape shape() const {
    if (!has_text_flags()) return Shape::none;
    unsigned v = (flags >> 3) & 3;
    return v == 1 ? Shape::stretched : v == 2 ? Shape::square : Shape::none;
  }
  bool has_text_flags() const {
    return data_type == sauce_type::character || data_type == sauce_type::binary_text;
  }

  // iCE colours: the blink bit as a bright background (TFlags bit 0 of a
  // character or binary text file).
  bool ice() const {
    return (flags & 0x01) != 0 &&
           (data_type == sauce_type::character || data_type == sauce_type::binary_text);
  }
};

// The record at the end of a file of `file_size` bytes whose last bytes are
// `end` (all of them, or at least kSauceMaxBytes). Nothing when there is none
// or it cannot be trusted: fewer than 128 bytes, no "SAUCE" id, a version other
// than "00", or comment lines that would start before the file does. The
// record's own file size is never used.
std::optional<Sauce> ParseSauce(std::string_view end, uint64_t file_size);
inline std::optional<Sauce> ParseSauce(std::string_view whole_file) {
  return ParseSauce(whole_file, whole_file.size());
}

// The record of a host file; nothing when it cannot be read or has none.
std::optional<Sauce> ReadSauce(const std::string& host_path);

// What a title bar says of a piece being played, in UTF-8: `program`, the
// file's own name (the host's long name, an archive entry's name) and, where
// the record has them, title, author, group and date, e.g. "fenwax:
// blocktronics-soap-md-honey.ans - Honey Blunt by MSd (Soap, 1996-11-26)".
// The name keeps its UTF-8, its other bytes shown as their code page 437
// glyphs; every byte of the record is shown as its glyph; so no control
// character can reach a terminal through it.
std::string PieceTitle(std::string_view program, std::string_view name, const Sauce* sauce);

// The same of the record alone, in its own code page 437 bytes, as a line
// drawn in the PC's font under the screen: "Honey Blunt by MSd (Soap,
// 1996-11-26)"; empty when the record has none of them.
std::string SauceLine(const Sauce& sauce);

}  // namespace host
