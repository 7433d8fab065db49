#include "host/media/sauce.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/text/cp437.h"
#include "host/text/shown_text.h"
#include "host/text/utf8.h"

namespace host {

namespace {

// Offsets in the record.
constexpr size_t kVersionAt = 5;
constexpr size_t kTitleAt = 7;
constexpr size_t kAuthorAt = 42;
constexpr size_t kGroupAt = 62;
constexpr size_t kDateAt = 82;
constexpr size_t kFileSizeAt = 90;
constexpr size_t kTInfoAt = 96;
constexpr size_t kTInfoSAt = 106;
constexpr size_t kDataTypeAt = 94;
constexpr size_t kFileTypeAt = 95;
constexpr size_t kCommentsAt = 104;
constexpr size_t kFlagsAt = 105;

// A text field: up to its first zero byte, blanks taken off both ends.
std::string Field(std::string_view record, size_t at, size_t size) {
  std::string_view f = record.substr(at, size);
  f = f.substr(0, f.find('\0'));
  size_t first = f.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  size_t last = f.find_last_not_of(' ');
  return std::string(f.substr(first, last - first + 1));
}

// "CCYYMMDD" with a month 01-12 and a day 01-31.
bool IsDate(std::string_view d) {
  if (d.size() != 8) return false;
  for (char c : d)
    if (c < '0' || c > '9') return false;
  int month = (d[4] - '0') * 10 + (d[5] - '0');
  int day = (d[6] - '0') * 10 + (d[7] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

void AppendCp437(std::string& out, std::string_view bytes) {
  for (char c : bytes) AppendUtf8(out, Cp437ToUnicode(uint8_t(c)));
}

// Reads `n` bytes at `offset`; false when fewer came.
bool ReadAt(int fd, uint64_t offset, char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, buf + got, n - got, off_t(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

}  // namespace

std::optional<Sauce> ParseSauce(std::string_view end, uint64_t file_size) {
  if (file_size < kSauceRecordBytes || end.size() < kSauceRecordBytes || end.size() > file_size)
    return std::nullopt;
  std::string_view record = end.substr(end.size() - kSauceRecordBytes);
  if (record.substr(0, 5) != "SAUCE" || record.substr(kVersionAt, 2) != "00") return std::nullopt;
  Sauce s;
  s.title = Field(record, kTitleAt, 35);
  s.author = Field(record, kAuthorAt, 20);
  s.group = Field(record, kGroupAt, 20);
  std::string_view date = record.substr(kDateAt, 8);
  if (IsDate(date)) s.date = std::string(date);
  s.data_type = uint8_t(record[kDataTypeAt]);
  s.file_type = uint8_t(record[kFileTypeAt]);
  s.flags = uint8_t(record[kFlagsAt]);
  auto byte = [&record](size_t at) { return uint32_t(uint8_t(record[at])); };
  s.file_size = byte(kFileSizeAt) | byte(kFileSizeAt + 1) << 8 | byte(kFileSizeAt + 2) << 16 |
                byte(kFileSizeAt + 3) << 24;
  for (size_t i = 0; i < 4; ++i)
    s.tinfo[i] = uint16_t(byte(kTInfoAt + 2 * i) | byte(kTInfoAt + 2 * i + 1) << 8);
  s.font_name = Field(record, kTInfoSAt, 22);
  size_t lines = uint8_t(record[kCommentsAt]);
  s.comment_lines = lines;
  if (lines == 0) return s;
  size_t block = kSauceCommentIdBytes + lines * kSauceCommentBytes;
  // Comments that would begin before the file does: the record is not to be trusted.
  if (kSauceRecordBytes + block > file_size) return std::nullopt;
  if (kSauceRecordBytes + block > end.size()) return s;  // the caller gave too little
  std::string_view comments = end.substr(end.size() - kSauceRecordBytes - block, block);
  // A count without its block (an id missing) leaves the lines unknown.
  if (comments.substr(0, kSauceCommentIdBytes) != "COMNT") return s;
  for (size_t i = 0; i < lines; ++i) {
    std::string line =
        Field(comments, kSauceCommentIdBytes + i * kSauceCommentBytes, kSauceCommentBytes);
    s.comments.push_back(std::move(line));
  }
  return s;
}

std::optional<Sauce> ReadSauce(const std::string& host_path) {
  // Only a regular file: opening a device or a pipe may wait or do something.
  struct stat st {};
  if (::stat(host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<Sauce> s;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) >= kSauceRecordBytes) {
    uint64_t size = uint64_t(st.st_size);
    // The record first: most files have no comments, and many no record.
    std::string end(kSauceRecordBytes, '\0');
    if (ReadAt(fd, size - kSauceRecordBytes, end.data(), end.size())) {
      s = ParseSauce(end, size);
      size_t lines = s ? uint8_t(end[kCommentsAt]) : 0;
      size_t want = kSauceRecordBytes + kSauceCommentIdBytes + lines * kSauceCommentBytes;
      if (lines > 0 && want <= size) {
        std::string more(want, '\0');
        if (ReadAt(fd, size - want, more.data(), more.size())) s = ParseSauce(more, size);
      }
    }
  }
  ::close(fd);
  return s;
}

namespace {

// The record's title, author, group and date where it has them:
// "TITLE by AUTHOR (GROUP, YYYY-MM-DD)" after `out`, the title after
// `before_title`; `field` appends one of the record's fields.
template <typename Field>
void AppendRecord(std::string& out, const Sauce& sauce, const char* before_title, Field field) {
  if (!sauce.title.empty()) {
    out += before_title;
    field(out, sauce.title);
  }
  if (!sauce.author.empty()) {
    out += out.empty() ? "by " : " by ";
    field(out, sauce.author);
  }
  std::string more;
  if (!sauce.group.empty()) field(more, sauce.group);
  if (!sauce.date.empty()) {
    if (!more.empty()) more += ", ";
    const std::string& d = sauce.date;
    more += d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
  }
  if (!more.empty()) out += (out.empty() ? "(" : " (") + more + ")";
}

}  // namespace

std::string PieceTitle(std::string_view program, std::string_view name, const Sauce* sauce) {
  std::string out(program);
  out += ": ";
  out += ReadableName(name, '?');
  if (!sauce) return out;
  AppendRecord(out, *sauce, " - ",
               [](std::string& to, const std::string& field) { AppendCp437(to, field); });
  return out;
}

std::string SauceLine(const Sauce& sauce) {
  std::string out;
  AppendRecord(out, sauce, "", [](std::string& to, const std::string& field) { to += field; });
  return out;
}

}  // namespace host
