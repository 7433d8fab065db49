// The numbered runtime errors: their messages, the module and address of the
// failing statement, and the error report.
#include <cstdio>
#include <string>
#include <string_view>

#include "console/console.h"

namespace console {

namespace {

// 32-bit FNV-1a, folded to 16 bits.
uint16_t Fnv1a16(std::string_view s) {
  uint32_t h = 2166136261u;
  for (char c : s) {
    h ^= uint8_t(c);
    h *= 16777619u;
  }
  return uint16_t((h >> 16) ^ (h & 0xFFFF));
}

}  // namespace

const char* ErrorMessage(ErrorNumber n) {
  switch (n) {
    case ErrorNumber::illegal_function_call:
      return "Illegal function call";
    case ErrorNumber::overflow:
      return "Overflow";
    case ErrorNumber::out_of_string_space:
      return "Out of string space";
    case ErrorNumber::bad_file_number:
      return "Bad file name or number";
    case ErrorNumber::file_not_found:
      return "File not found";
    case ErrorNumber::file_already_open:
      return "File already open";
    case ErrorNumber::input_past_end:
      return "Input past end of file";
    case ErrorNumber::bad_file_name:
      return "Bad file name";
    case ErrorNumber::too_many_files:
      return "Too many files";
    case ErrorNumber::permission_denied:
      return "Permission denied";
    case ErrorNumber::path_file_access_error:
      return "Path/File access error";
    case ErrorNumber::path_not_found:
      return "Path not found";
  }
  return "Unprintable error";
}

RuntimeError::RuntimeError(ErrorNumber n, const Loc& where) : number(n), module(where.module()) {
  // The segment stands for the statement's source file, the offset for its line.
  std::string_view file = where.file_name();
  size_t slash = file.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? file : file.substr(slash + 1);
  segment = Fnv1a16(base);
  offset = uint16_t(where.line());
}

void Console::ReportError(const RuntimeError& e) {
  ConsoleState& s = s_;
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", e.segment, e.offset);
  std::string module = e.module;
  module.resize(8, ' ');
  std::string report = "\r\n";
  report += ErrorMessage(e.number);
  report += " in module " + module + " at address " + address + "\r\n";
  s.WriteStdout(report);
  if (!(s.keyboard && s.stdout_console)) return;
  s.WriteStdout("\r\nHit any key to return to system");
  // A short pause, so that a key already on its way does not answer at once.
  auto& bios = m_.bios();
  uint32_t last = bios.read_ticks().ticks;
  for (int changes = 0; changes < kReportPauseTicks;) {
    uint32_t now = bios.read_ticks().ticks;
    if (now != last) {
      ++changes;
      last = now;
    }
  }
  m_.dos().flush_keyboard(0x00);  // type-ahead discarded
  bios.read_key();
  s.WriteStdout("\r\n");
}

}  // namespace console
