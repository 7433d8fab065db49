// File numbers 1..255, read-only, through a 512-byte buffer in PC memory.
#include <cstring>
#include <string_view>

#include "console/console.h"

namespace console {

// --- Files.
FileBuffer& ConsoleState::OpenFile(int number, const Loc& where) {
  // The range is tested before the table is indexed; entry 0 exists but is refused.
  if (number < 1 || number > 255 || !files[size_t(number)].open)
    Fail(ErrorNumber::bad_file_number, where);
  return files[size_t(number)];
}

// Refills the buffer when it is used up; false at the physical end.
bool ConsoleState::Fill(File& f, const Loc& where) {
  // After a read of zero bytes DOS is not asked again until the number is reopened.
  if (f.at_physical_end) return false;
  platform::DosResult r = m.dos().read(f.handle, f.buf_addr, kFileBuffer);
  if (r.carry) Fail(ErrorNumber::path_file_access_error, where);
  f.pos = 0;
  f.len = r.ax;
  // eof is the index of the first 1Ah, or len without one: 512 bytes with a 1Ah at index 100 give
  // eof 100, len 512. QuietRun stops there.
  const void* eof = std::memchr(f.buf, kEof, f.len);
  f.eof = eof ? uint32_t(static_cast<const uint8_t*>(eof) - f.buf) : f.len;
  if (r.ax == 0) {
    f.at_physical_end = true;
    return false;
  }
  return true;
}

// A 1Ah is looked at but not consumed, so pos stays on it and later tests also answer true. A
// successful Fill leaves at least one byte at pos 0.
bool ConsoleState::AtEnd(File& f, const Loc& where) {
  if (f.pos >= f.len && !Fill(f, where)) return true;
  return f.buf[f.pos] == kEof;
}

// The lowest free number is returned but not reserved; it stays free until OpenForReading
// succeeds.
int Console::FreeFileNumber(const Loc& where) {
  for (int n = 1; n <= 255; ++n)
    if (!s_.files[size_t(n)].open) return n;
  Fail(ErrorNumber::too_many_files, where);
}

void Console::OpenForReading(const Text& name, int number, const Loc& where) {
  ConsoleState& s = s_;
  if (number < 1 || number > 255) Fail(ErrorNumber::bad_file_number, where);
  FileBuffer& f = s.files[size_t(number)];
  if (f.open) Fail(ErrorNumber::file_already_open, where);
  // The length 3 is explicit because the set starts with a zero byte. Names reach 127 bytes at
  // most, leaving room for the terminator.
  if (name.empty() || name.size() >= size_t(kNameBuffer) ||
      name.find_first_of(std::string_view("\0*?", 3)) != Text::npos)
    Fail(ErrorNumber::bad_file_name, where);
  std::memcpy(m_.memory() + s.name_buf, name.data(), name.size());
  m_.poke8(s.name_buf + uint32_t(name.size()), 0);
  platform::DosResult r = m_.dos().open(s.name_buf, 0x40);  // read-only, deny none
  if (r.carry) {
    switch (r.ax) {
      case 2:
        Fail(ErrorNumber::file_not_found, where);
      case 3:
        Fail(ErrorNumber::path_not_found, where);
      case 5:
        Fail(ErrorNumber::permission_denied, where);
      default:
        Fail(ErrorNumber::path_file_access_error, where);
    }
  }
  // The buffer outlives Close and is reused when the number is opened again.
  if (f.buf_addr == 0) {
    f.buf_addr = m_.alloc(kFileBuffer);
    f.buf = m_.memory() + f.buf_addr;
  }
  f.open = true;
  f.at_physical_end = false;
  f.handle = r.ax;
  f.pos = 0;
  f.len = 0;
  f.eof = 0;
}

bool Console::AtEndSlow(int number, Loc where) {
  FileBuffer& f = s_.OpenFile(number, where);
  return s_.AtEnd(f, where);
}

uint8_t Console::ReadByteSlow(int number, Loc where) {
  FileBuffer& f = s_.OpenFile(number, where);
  if (s_.AtEnd(f, where)) Fail(ErrorNumber::input_past_end, where);
  return f.buf[f.pos++];
}

void Console::Close(int number, const Loc&) {
  if (number < 1 || number > 255) return;
  FileBuffer& f = s_.files[size_t(number)];
  if (!f.open) return;
  m_.dos().close(f.handle);
  f.open = false;
  // QuietRun checks pos against eof, not open, so equal zeros keep it off a closed file.
  f.pos = f.len = f.eof = 0;
}

}  // namespace console
