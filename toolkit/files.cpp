// The file-existence test: DOS is asked to open the name for reading (INT 21h
// AH=3Dh); DOS 2 knows only the access code 00h, DOS 3 and later take 40h,
// read-only with sharing allowed, so a file another program holds still counts.
#include "toolkit/toolkit.h"

namespace toolkit {

namespace {
constexpr size_t kMaxNameBytes = 79;
constexpr uint8_t kAccessRead = 0x00;          // DOS 2.x: read
constexpr uint8_t kAccessReadDenyNone = 0x40;  // DOS 3+: read, deny none
}  // namespace

void Toolkit::FileExists(const std::string& name, bool& result) {
  // The name goes into the private buffer, cut at 79 bytes or its first zero byte.
  size_t n = 0;
  while (n < name.size() && n < kMaxNameBytes && name[n] != '\0') {
    m_.poke8(name_buffer_ + uint32_t(n), uint8_t(name[n]));
    ++n;
  }
  m_.poke8(name_buffer_ + uint32_t(n), 0);
  if (n == 0) {
    result = false;
    return;
  }
  platform::DosVersion v = m_.dos().version();  // INT 21h AH=30h
  uint8_t access = v.major < 3 ? kAccessRead : kAccessReadDenyNone;
  platform::DosResult r = m_.dos().open(name_buffer_, access);  // INT 21h AH=3Dh
  if (r.carry) {
    result = false;
    return;
  }
  m_.dos().close(r.ax);  // INT 21h AH=3Eh
  result = true;
}

}  // namespace toolkit
