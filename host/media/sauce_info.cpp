/*
 * Builds a plain text report on an art file and its SAUCE record. DescribeFile loads a regular
 * file into memory, up to a size limit, and hands the bytes to DescribeArt, which parses the
 * record, prints its fields and compares them with the real bytes. Disagreements gather in a list
 * as the fields are gone through and are printed last, each marked with "!". The look line is
 * worked out with or without a record.
 */
#include "host/media/sauce_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "host/media/sauce.h"
#include "host/text/cp437.h"
#include "host/text/utf8.h"

namespace host {

namespace {

// The most of a file --info reads to look for its 1Ah: far more than any art.
constexpr uint64_t kMaxInfoBytes = 64u << 20;

std::string Glyphs(std::string_view bytes) {
  std::string out;
  for (char c : bytes) AppendUtf8(out, Cp437ToUnicode(uint8_t(c)));
  return out;
}

// The number is the index into the table, so the order of the names matters; a value past the end
// gives "unknown", and the caller prints the number beside it.
const char* DataTypeName(uint8_t t) {
  static const char* const kNames[] = {"none",        "character", "bitmap",  "vector",    "audio",
                                       "binary text", "XBin",      "archive", "executable"};
  return t < std::size(kNames) ? kNames[t] : "unknown";
}

const char* CharacterTypeName(uint8_t t) {
  static const char* const kNames[] = {"ASCII",  "ANSi", "ANSiMation", "RIP script", "PCBoard",
                                       "Avatar", "HTML", "source",     "TundraDraw"};
  return t < std::size(kNames) ? kNames[t] : "unknown";
}

// Pads the key to 11 columns so the values line up: "title" gets 6 blanks. A key of 11 characters
// or more gets none, since the count is held at 0.
void Line(std::string& out, const char* key, const std::string& value) {
  out += "  ";
  out += key;
  out.append(size_t(std::max(0, 11 - int(std::strlen(key)))), ' ');
  out += value;
  out += '\n';
}

}  // namespace

std::string DescribeArt(std::string_view name, std::string_view bytes, const InfoOptions& options) {
  // The name as the host has it, but for its control bytes.
  std::string out;
  // Bytes from 0x80 up pass through unchanged, which keeps a UTF-8 name whole; control bytes
  // become visible glyphs.
  for (char c : name) {
    if (uint8_t(c) < 0x20 || c == 0x7F)
      AppendUtf8(out, Cp437ToUnicode(uint8_t(c)));
    else
      out += c;
  }
  out += "\n";
  std::optional<Sauce> sauce = ParseSauce(bytes);
  std::vector<std::string> faults;
  if (!sauce) {
    out += "  no SAUCE record\n";
  } else {
    const Sauce& s = *sauce;
    Line(out, "title", Glyphs(s.title));
    Line(out, "author", Glyphs(s.author));
    Line(out, "group", Glyphs(s.group));
    Line(out, "date",
         s.date.empty()
             ? "none"
             : s.date.substr(0, 4) + "-" + s.date.substr(4, 2) + "-" + s.date.substr(6, 2));
    std::string type =
        std::string(DataTypeName(s.data_type)) + " (" + std::to_string(s.data_type) + "), ";
    if (s.data_type == sauce_type::character)
      type +=
          std::string(CharacterTypeName(s.file_type)) + " (" + std::to_string(s.file_type) + ")";
    else
      type += "file type " + std::to_string(s.file_type);
    Line(out, "type", type);
    // The bytes before the record and its comments: what FileSize counts.
    const size_t block = s.comment_lines && s.comments.size() == s.comment_lines
                             ? kSauceCommentIdBytes + s.comment_lines * kSauceCommentBytes
                             : 0;
    // Cannot go below zero: ParseSauce accepts a record only when the file holds its 128 bytes and
    // the comment block it counts. With 2 comment lines the block is 5 + 2 * 64 = 133 bytes, so a
    // file of 1261 bytes has 1000 of content.
    const size_t content = bytes.size() - kSauceRecordBytes - block;
    const bool eof_last = content > 0 && bytes[content - 1] == '\x1A';
    Line(out, "size",
         std::to_string(s.file_size) + " bytes said, " + std::to_string(content) +
             " before the record");
    // A size that leaves out the closing 1Ah is accepted too: with 1001 bytes of content ending in
    // 1Ah, both 1001 and 1000 agree.
    if (s.file_size == 0)
      faults.push_back("the record leaves its file size unsaid");
    else if (s.file_size != content && !(eof_last && s.file_size == content - 1))
      faults.push_back("the record's file size (" + std::to_string(s.file_size) +
                       ") disagrees with the file (" + std::to_string(content) + " bytes)");
    int width = 0, lines = 0;
    if (s.data_type == sauce_type::character) {
      width = s.tinfo[0];
      lines = s.tinfo[1];
    } else if (s.data_type == sauce_type::binary_text) {
      // Binary text has its width in the file type, in units of two columns: 80 means 160 columns.
      // No line count is taken for it, so lines stays 0.
      width = 2 * s.file_type;
    }
    if (width || lines)
      Line(out, "cells",
           std::to_string(width) + " columns" +
               (lines ? ", " + std::to_string(lines) + " lines" : std::string()));
    if (width > 80) faults.push_back("wider than 80 columns (" + std::to_string(width) + ")");
    if (s.has_text_flags()) {
      Line(out, "iCE", s.ice() ? "asked for" : "not asked for");
      Line(out, "spacing",
           s.spacing() == Sauce::Spacing::nine    ? "9 pixels"
           : s.spacing() == Sauce::Spacing::eight ? "8 pixels"
                                                  : "not said");
      Line(out, "aspect",
           s.shape() == Sauce::Shape::stretched ? "stretched to 4:3"
           : s.shape() == Sauce::Shape::square  ? "square pixels"
                                                : "not said");
      Line(out, "font", s.font_name.empty() ? "not said" : Glyphs(s.font_name));
      if (!s.font_name.empty() && !FontOfSauceName(s.font_name))
        faults.push_back("no font of ours is " + Glyphs(s.font_name) + "; the default draws it");
    }
    // ParseSauce got the whole file here, so a count without lines means the COMNT id was not
    // found. The block was then taken as 0 bytes above, and whatever stands there counts as
    // content.
    if (s.comment_lines && s.comments.size() != s.comment_lines)
      faults.push_back("the record counts " + std::to_string(s.comment_lines) +
                       " comment lines, but no COMNT block is before it");
    if (!s.comments.empty()) {
      Line(out, "comments", std::to_string(s.comments.size()) + " lines");
      for (const std::string& c : s.comments) out += "    " + Glyphs(c) + "\n";
    }
    // Only the content is searched: a 1Ah byte inside the comments or the record would come too
    // late to stop the PC before them.
    if (std::memchr(bytes.data(), 0x1A, content) == nullptr)
      faults.push_back("no 1Ah before the record: the PC draws the record as text");
  }
  const Sauce* s = sauce ? &*sauce : nullptr;
  PictureLook look = ChooseLook(options.look, options.adapter, s);
  // The plain option turns iCE on whatever the record says; the automatic one follows the record's
  // flag and stays off without a record.
  const bool ice = options.ice || (options.ice_auto && s && s->ice());
  std::string shown = look.font_name() + " font, " + (look.four_three ? "4:3" : "square pixels") +
                      ", " + (ice ? "iCE colours" : "blinking");
  Line(out, "shown in", shown);
  for (const std::string& f : faults) out += "  ! " + f + "\n";
  return out;
}

bool DescribeFile(const std::string& path, const InfoOptions& options, std::string& out,
                  std::string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // The type is checked before opening, because opening a FIFO or a device could wait or have an
  // effect. For those fd stays -1 and the message below names the type instead of errno.
  int fd = S_ISREG(st.st_mode) ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
  if (fd < 0) {
    error = path + ": " + (S_ISREG(st.st_mode) ? std::strerror(errno) : "not a regular file");
    return false;
  }
  std::string bytes;
  char chunk[65536];
  ssize_t n;
  // An interrupted read keeps the loop going with n below 0, so nothing is appended in that round.
  // The loop ends at 0, the end of the file, or at another error.
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) bytes.append(chunk, size_t(n));
    // Stops a file that is too large or still growing after at most one chunk past the limit. n is
    // above 0 here, so the size message below is given and not a read error.
    if (bytes.size() > kMaxInfoBytes) break;
  }
  ::close(fd);
  if (n < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (bytes.size() > kMaxInfoBytes) {
    error = path + ": larger than art can be";
    return false;
  }
  out = DescribeArt(path, bytes, options);
  return true;
}

}  // namespace host
