// The directory search: DOS find first/next (INT 21h AH=4Eh/4Fh) write their
// results into the disk transfer area, so every call points the DTA at the
// toolkit's own 43-byte record and gives the caller's DTA back afterwards.
// The record keeps the state of the search between the calls.
#include "toolkit/toolkit.h"

namespace toolkit {

namespace {
constexpr size_t kMaxPatternBytes = 79;
// The find record's fields.
constexpr uint32_t kAttrOffset = 0x15;  // byte: attribute
constexpr uint32_t kTimeOffset = 0x16;  // word: hhhhhmmm mmmsssss, seconds / 2
constexpr uint32_t kDateOffset = 0x18;  // word: yyyyyyym mmmddddd, year - 1980
constexpr uint32_t kSizeOffset = 0x1A;  // dword: size in bytes
constexpr uint32_t kNameOffset = 0x1E;  // "NAME.EXT" and a zero byte
constexpr size_t kNameFieldBytes = 13;
constexpr size_t kFoundNameMinBuffer = 12;
}  // namespace

void Toolkit::FindFirst(const std::string& pattern, int& attributes, int& result) {
  size_t n = 0;
  while (n < pattern.size() && n < kMaxPatternBytes && pattern[n] != '\0') ++n;
  if (n == 0) {
    result = -1;
    return;
  }
  platform::Dos& dos = m_.dos();
  uint32_t saved_dta = dos.get_dta();  // INT 21h AH=2Fh
  dos.set_dta(find_record_);           // INT 21h AH=1Ah
  for (size_t i = 0; i < n; ++i) m_.poke8(name_buffer_ + uint32_t(i), uint8_t(pattern[i]));
  m_.poke8(name_buffer_ + uint32_t(n), 0);
  // INT 21h AH=4Eh: AX is 0 or the DOS error code; the carry flag is not looked at.
  result = dos.find_first(name_buffer_, uint16_t(attributes)).ax;
  dos.set_dta(saved_dta);
}

void Toolkit::FindNext(int& result) {
  platform::Dos& dos = m_.dos();
  uint32_t saved_dta = dos.get_dta();  // INT 21h AH=2Fh
  dos.set_dta(find_record_);           // INT 21h AH=1Ah
  result = dos.find_next().ax;         // INT 21h AH=4Fh
  dos.set_dta(saved_dta);
}

void Toolkit::FoundName(std::string& buffer, int& length) {
  if (buffer.size() < kFoundNameMinBuffer) {
    length = -1;
    return;
  }
  size_t n = 0;
  while (n < kNameFieldBytes && n < buffer.size()) {
    uint8_t c = m_.peek8(find_record_ + kNameOffset + uint32_t(n));
    if (c == 0) break;
    buffer[n] = char(c);
    ++n;
  }
  length = int(n);
}

void Toolkit::FoundAttr(int& attr) {
  attr = m_.peek8(find_record_ + kAttrOffset);
}

void Toolkit::FoundSize(uint16_t& low, uint16_t& high) {
  low = m_.peek16(find_record_ + kSizeOffset);
  high = m_.peek16(find_record_ + kSizeOffset + 2);
}

void Toolkit::FoundSize(uint32_t& size) {
  uint16_t low = 0, high = 0;
  FoundSize(low, high);
  size = uint32_t{high} << 16 | low;
}

void Toolkit::FoundTime(int& hours, int& minutes, int& seconds) {
  uint16_t w = m_.peek16(find_record_ + kTimeOffset);
  hours = w >> 11;
  minutes = (w >> 5) & 0x3F;
  seconds = (w & 0x1F) * 2;
}

void Toolkit::FoundDate(int& month, int& day, int& year) {
  uint16_t w = m_.peek16(find_record_ + kDateOffset);
  year = (w >> 9) + 1980;
  month = (w >> 5) & 0x0F;
  day = w & 0x1F;
}

}  // namespace toolkit
