// The SAUCE reader on any file: the input is the whole file. A record it reads
// keeps its fields' sizes (title 35 bytes, author and group 20, the date eight
// digits or nothing, at most 255 comment lines of 64); reading only the file's
// last bytes, as the host does, gives the same record; and the title bar made
// of it is UTF-8 with no control character.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/common.h"
#include "host/media/sauce.h"

namespace {

using fuzz::Check;

bool Same(const host::Sauce& a, const host::Sauce& b) {
  return a.title == b.title && a.author == b.author && a.group == b.group && a.date == b.date &&
         a.data_type == b.data_type && a.file_type == b.file_type && a.flags == b.flags &&
         a.comments == b.comments;
}

// UTF-8 without C0 controls, DEL or C1 controls.
bool PrintableUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const uint8_t b = uint8_t(s[i]);
    if (b < 0x20 || b == 0x7F) return false;
    if (b < 0x80) {
      ++i;
      continue;
    }
    const size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (n == 0 || b > 0xF4 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return false;
    if (b == 0xC2 && uint8_t(s[i + 1]) < 0xA0) return false;  // U+0080-U+009F
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const auto sauce = host::ParseSauce(file);
  const std::string_view end =
      file.substr(size > host::kSauceMaxBytes ? size - host::kSauceMaxBytes : 0);
  const auto from_end = host::ParseSauce(end, size);
  Check(bool(sauce) == bool(from_end), "the file's end and the whole file disagree on a record");
  Check(PrintableUtf8(host::PieceTitle("fenwax", "A.ANS", sauce ? &*sauce : nullptr)),
        "a title bar with a control character or broken UTF-8");
  if (!sauce) return 0;
  Check(Same(*sauce, *from_end), "the file's end and the whole file read other records");
  Check(sauce->title.size() <= 35 && sauce->author.size() <= 20 && sauce->group.size() <= 20,
        "a field longer than the record holds");
  Check(sauce->date.empty() || sauce->date.size() == 8, "a date that is not eight digits");
  for (char c : sauce->date) Check(c >= '0' && c <= '9', "a date that is not eight digits");
  Check(sauce->comments.size() <= host::kSauceMaxComments,
        "more comment lines than a record counts");
  for (const std::string& line : sauce->comments)
    Check(line.size() <= host::kSauceCommentBytes, "a comment line longer than 64 bytes");
  return 0;
}
