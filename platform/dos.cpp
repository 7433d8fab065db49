// DOS of the stand-in: INT 21h character I/O, clock, handles over the files
// of its drives, and the directory search.
#include "platform/dos.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/machine.h"

namespace platform {

namespace {

constexpr unsigned kFirstFileHandle = 5;
constexpr unsigned kHandles = 20;
constexpr size_t kReadAhead = 64 * 1024;
constexpr size_t kMaxSearches = 64;
constexpr uint16_t kConsoleInfo = 0x80D3;  // CON: a device, console in and out, INT 29h, not at EOF
constexpr uint16_t kDiskFileInfo = 0x0000;  // a disk file; bits 0-5 its drive, 0 A:

DosResult Fail(uint16_t error) {
  return {error, true, 0};
}
DosResult Ok(uint16_t ax) {
  return {ax, false, 0};
}

std::string ReadAsciiz(const Memory& mem, uint32_t addr) {
  std::string s;
  for (uint32_t i = 0; i < 128; ++i) {
    uint8_t c = mem.r8(addr + i);
    if (c == 0) break;
    s.push_back(char(c));
  }
  return s;
}

// Byte `n` (1-based) of a file read as over a serial line has arrived this many
// cycles after the open: ten bits a byte.
Cycles ArrivalOf(uint64_t n, uint32_t baud) {
  return (n * 10 * kPitHz + baud - 1) / baud;
}

}  // namespace

DosState::DosState(const std::vector<Drive*>& drives) : disk(drives) {
  files.resize(kHandles);
}

void Dos::power_on(uint32_t psp, uint32_t program_start) {
  state_.dta = psp + psp::tail_length;  // the default DTA: the second half of the PSP
  state_.alloc_next = program_start;
  state_.files[0].kind =
      devices_.stdin_file ? OpenFile::Kind::redirect_in : OpenFile::Kind::console;
  state_.files[1].kind =
      devices_.stdout_file ? OpenFile::Kind::redirect_out : OpenFile::Kind::console;
  state_.files[2].kind = OpenFile::Kind::console;
}

uint32_t Dos::alloc(uint32_t bytes, uint32_t top) {
  uint32_t at = state_.alloc_next;
  uint32_t size = (bytes + 15) & ~15u;
  if (at + size > top || at + size < at) throw std::bad_alloc();
  state_.alloc_next = at + size;
  return at;
}

void Dos::console_out(uint8_t ch) {
  bios_.teletype(ch, mem_.r8(bda::addr(bda::active_page)), 0x07);
}

void Dos::stdout_out(uint8_t ch) {
  if (stdout_redirected() && devices_.stdout_file) {
    devices_.stdout_file->write(&ch, 1);
  } else {
    console_out(ch);
  }
}

// INT 21h AH=06h DL<>FFh
void Dos::direct_output(uint8_t ch) {
  scheduler_.enter_call();
  stdout_out(ch);
}

// INT 21h AH=06h DL=FFh
std::optional<uint8_t> Dos::direct_input() {
  scheduler_.poll(poll_kind::keys);
  if (state_.files[0].kind == OpenFile::Kind::redirect_in && devices_.stdin_file) {
    uint8_t b = 0;
    if (devices_.stdin_file->read(b)) {
      scheduler_.work();
      return b;
    }
    return std::nullopt;
  }
  if (state_.pending_scan >= 0) {
    uint8_t scan = uint8_t(state_.pending_scan);
    state_.pending_scan = -1;
    scheduler_.work();
    return scan;
  }
  if (!keyboard_.waiting()) return std::nullopt;
  KeyPress k = keyboard_.pop();
  scheduler_.work();
  if (k.ascii == 0 && k.scan == 0) return std::nullopt;  // Ctrl-Break
  if (k.ascii == 0) state_.pending_scan = k.scan;
  return k.ascii;
}

// The character input of functions 01h, 07h and 08h: waits for a key; an
// extended key gives 00h now and its scan code at the next call.
uint8_t Dos::wait_char(bool check_break) {
  if (state_.files[0].kind == OpenFile::Kind::redirect_in && devices_.stdin_file) {
    scheduler_.enter_call();
    uint8_t b = 0;
    if (!devices_.stdin_file->read(b)) throw InputEnded{};
    return b;
  }
  if (state_.pending_scan >= 0) {
    scheduler_.enter_call();
    uint8_t scan = uint8_t(state_.pending_scan);
    state_.pending_scan = -1;
    return scan;
  }
  scheduler_.begin_blocking();
  KeyPress k;
  for (;;) {
    while (!keyboard_.waiting()) {
      scheduler_.idle_wait(poll_kind::keys, true);
      scheduler_.mark_seen();
    }
    k = keyboard_.pop();
    bool ctrl_break = k.ascii == 0 && k.scan == 0;
    if (!ctrl_break) break;
    if (check_break) {
      k.ascii = 0x03;
      break;
    }
  }
  scheduler_.end_blocking();
  if (check_break && k.ascii == 0x03) {
    // Ctrl-C: DOS echoes ^C and ends the program through INT 23h.
    for (char c : std::string("^C\r\n")) console_out(uint8_t(c));
    throw ProgramExit{0};
  }
  if (k.ascii == 0) state_.pending_scan = k.scan;
  return k.ascii;
}

// INT 21h AH=08h
uint8_t Dos::char_input_no_echo() {
  return wait_char(true);
}

// INT 21h AH=0Ch
uint8_t Dos::flush_keyboard(uint8_t then) {
  scheduler_.enter_call();
  scheduler_.flush_keys();
  state_.pending_scan = -1;
  switch (then) {
    case 0x01: {
      uint8_t c = wait_char(true);
      stdout_out(c);
      return c;
    }
    case 0x06:
      return direct_input().value_or(0);
    case 0x07:
      return wait_char(false);
    case 0x08:
      return wait_char(true);
    default:
      return 0;
  }
}

// INT 21h AH=1Ah
void Dos::set_dta(uint32_t addr) {
  scheduler_.enter_call();
  state_.dta = addr;
}

// INT 21h AH=2Fh
uint32_t Dos::get_dta() {
  scheduler_.enter_call();
  return state_.dta;
}

// INT 21h AH=2Ch: the time of day as DOS derives it from the BIOS tick count.
DosTime Dos::get_time() {
  scheduler_.poll(poll_kind::clock);
  uint64_t ticks = mem_.r32(bda::addr(bda::ticks));
  uint64_t hundredths = ticks * kTickCycles * 100 / kPitHz;
  DosTime t;
  t.hour = uint8_t(hundredths / 360000);
  t.minute = uint8_t(hundredths / 6000 % 60);
  t.second = uint8_t(hundredths / 100 % 60);
  t.hundredths = uint8_t(hundredths % 100);
  return t;
}

// INT 21h AH=30h
DosVersion Dos::version() {
  scheduler_.enter_call();
  return {5, 0};
}

// INT 21h AH=33h AL=00h
bool Dos::get_break() {
  scheduler_.enter_call();
  return state_.break_flag;
}

// INT 21h AH=33h AL=01h
void Dos::set_break(bool on) {
  scheduler_.enter_call();
  state_.break_flag = on;
}

// INT 21h AH=3Dh
DosResult Dos::open(uint32_t name, uint8_t access) {
  scheduler_.enter_call();
  std::string dos_name = ReadAsciiz(mem_, name);
  if ((access & 0x07) != 0) return Fail(dos_error::access_denied);  // the disk is read-only
  unsigned handle = kFirstFileHandle;
  while (handle < state_.files.size() && state_.files[handle].kind != OpenFile::Kind::closed)
    ++handle;
  // The file as its folder's listing names it, opened at once: opening it shows
  // that it is still there. A look at the file as it is now only when the
  // listing's entry is gone, is a folder, or no handle is free.
  DosDisk::Found f = state_.disk.find_file(dos_name, false);
  if (f.error) return Fail(f.error);
  uint16_t error = 0;
  std::unique_ptr<DriveFile> file;
  if (!(f.entry.attributes & dos_attr::directory) && handle < state_.files.size()) {
    file = f.drive->open(f.path, error);
    if (!file && error != dos_error::file_not_found) return Fail(error);
  }
  if (!file) {
    f = state_.disk.find_file(dos_name);
    if (f.error) return Fail(f.error);
    if (f.entry.attributes & dos_attr::directory) return Fail(dos_error::access_denied);
    if (handle >= state_.files.size()) return Fail(dos_error::too_many_open_files);
    file = f.drive->open(f.path, error);
    if (!file) return Fail(error);
  }
  OpenFile& of = state_.files[handle];
  of = OpenFile{};
  of.kind = OpenFile::Kind::file;
  of.size = file->size();
  of.drive = f.drive_number;
  of.file = std::move(file);
  of.opened_at = scheduler_.now();
  if (!devices_.observers.empty()) {
    OpenedFile opened{f.entry.dos_name,
                      f.drive->host_path(f.path),
                      {},
                      false,
                      f.entry.host_name,
                      std::to_string(f.drive_number) + ":" + f.path,
                      uint16_t(handle)};
    opened.in_memory = of.file->in_memory(opened.bytes);
    if (opened.in_memory) opened.host_path.clear();
    for (Observer* o : devices_.observers) o->file_opened(machine_, opened);
  }
  return Ok(uint16_t(handle));
}

// INT 21h AH=3Eh
DosResult Dos::close(uint16_t handle) {
  scheduler_.enter_call();
  if (handle >= state_.files.size() || state_.files[handle].kind == OpenFile::Kind::closed) {
    return Fail(dos_error::invalid_handle);
  }
  state_.files[handle] = OpenFile{};
  return Ok(0);
}

// Bytes of a file read as over a serial line: the read takes what is there, and
// waits for the first byte when nothing is. Gives how many bytes are there.
uint64_t Dos::wait_for_serial(const OpenFile& of) {
  const uint32_t baud = config_.baud;
  auto arrived = [&] {
    Cycles since = scheduler_.now() - of.opened_at;
    return since * baud / (10 * kPitHz);
  };
  if (arrived() <= of.consumed) {
    scheduler_.begin_blocking();
    while (arrived() <= of.consumed) {
      scheduler_.idle_wait(0, false, of.opened_at + ArrivalOf(of.consumed + 1, baud));
      scheduler_.mark_seen();
    }
    scheduler_.end_blocking();
  }
  return arrived() - of.consumed;
}

// Up to `n` bytes of the file into PC memory at `buf`, through the file's
// read-ahead buffer. Gives how many were copied (fewer when the host file got
// shorter); `fault` is set when the drive could not read on.
uint16_t Dos::copy_from_host(OpenFile& of, uint32_t buf, uint16_t n, bool& fault) {
  uint16_t done = 0;
  while (done < n) {
    if (of.buffer_pos >= of.buffer_len) {
      // Not zeroed: only the bytes read are looked at, and the pages a short
      // file never reaches stay untouched.
      if (!of.buffer) of.buffer.reset(new uint8_t[kReadAhead]);
      int64_t r = of.file->read(of.buffer.get(), kReadAhead);
      of.buffer_len = r > 0 ? size_t(r) : 0;
      of.buffer_pos = 0;
      if (r < 0) {
        fault = true;
        break;
      }
      if (r == 0) {
        of.size = of.consumed + done;  // the host file got shorter
        break;
      }
    }
    size_t chunk = std::min<size_t>(n - done, of.buffer_len - of.buffer_pos);
    const uint8_t* from = of.buffer.get() + of.buffer_pos;
    uint32_t to = buf + done;
    if (to + chunk <= kMemorySize) {
      std::memcpy(mem_.data() + to, from, chunk);
    } else {
      for (size_t i = 0; i < chunk; ++i) mem_.w8(to + uint32_t(i), from[i]);  // wraps at 1 MiB
    }
    of.buffer_pos += chunk;
    done = uint16_t(done + chunk);
  }
  return done;
}

// INT 21h AH=3Fh
DosResult Dos::read(uint16_t handle, uint32_t buf, uint16_t count) {
  scheduler_.enter_call();
  if (handle >= state_.files.size()) return Fail(dos_error::invalid_handle);
  OpenFile& of = state_.files[handle];
  switch (of.kind) {
    case OpenFile::Kind::closed:
      return Fail(dos_error::invalid_handle);
    case OpenFile::Kind::redirect_out:
      return Fail(dos_error::access_denied);
    case OpenFile::Kind::redirect_in: {
      uint16_t n = 0;
      uint8_t b = 0;
      while (n < count && devices_.stdin_file && devices_.stdin_file->read(b)) {
        mem_.w8(buf + n, b);
        ++n;
      }
      return Ok(n);
    }
    case OpenFile::Kind::console: {
      // One key a call.
      if (count == 0) return Ok(0);
      mem_.w8(buf, wait_char(true));
      return Ok(1);
    }
    case OpenFile::Kind::file:
      break;
  }
  if (!of.reading_told) {
    of.reading_told = true;
    for (Observer* o : devices_.observers) o->file_reading(machine_, handle);
  }
  if (count == 0 || of.consumed >= of.size) return Ok(0);
  uint64_t n = std::min<uint64_t>(count, of.size - of.consumed);
  if (config_.baud > 0) n = std::min<uint64_t>(n, wait_for_serial(of));
  bool fault = false;
  const uint16_t done = copy_from_host(of, buf, uint16_t(n), fault);
  of.consumed += done;
  // The bytes the drive gave are given; the fault comes at the next read.
  if (fault && done == 0) return Fail(dos_error::read_fault);
  return Ok(done);
}

// INT 21h AH=40h
DosResult Dos::write(uint16_t handle, uint32_t buf, uint16_t count) {
  scheduler_.enter_call();
  if (handle >= state_.files.size()) return Fail(dos_error::invalid_handle);
  OpenFile& of = state_.files[handle];
  switch (of.kind) {
    case OpenFile::Kind::closed:
      return Fail(dos_error::invalid_handle);
    case OpenFile::Kind::redirect_in:
    case OpenFile::Kind::file:
      return Fail(dos_error::access_denied);
    case OpenFile::Kind::redirect_out:
      if (devices_.stdout_file) {
        std::vector<uint8_t> bytes(count);
        for (uint16_t i = 0; i < count; ++i) bytes[i] = mem_.r8(buf + i);
        devices_.stdout_file->write(bytes.data(), bytes.size());
      }
      return Ok(count);
    case OpenFile::Kind::console:
      for (uint16_t i = 0; i < count; ++i) console_out(mem_.r8(buf + i));
      return Ok(count);
  }
  return Fail(dos_error::invalid_handle);
}

// INT 21h AH=44h AL=00h
DosResult Dos::device_info(uint16_t handle) {
  scheduler_.enter_call();
  if (handle >= state_.files.size() || state_.files[handle].kind == OpenFile::Kind::closed) {
    return Fail(dos_error::invalid_handle);
  }
  const OpenFile& of = state_.files[handle];
  uint16_t dx = of.kind == OpenFile::Kind::console ? kConsoleInfo
                : of.kind == OpenFile::Kind::file  ? uint16_t(kDiskFileInfo | (of.drive - 1))
                                                   : uint16_t(kDiskFileInfo | 2);
  return {dx, false, dx};
}

// INT 21h AH=4Ch
void Dos::exit(uint8_t status) {
  scheduler_.enter_call();
  throw ProgramExit{status};
}

// The find record at the DTA: 00h drive, 01h-0Bh the pattern, 0Ch the search
// attributes, 0Dh-10h the stand-in's search id, 15h attribute, 16h time,
// 18h date, 1Ah size, 1Eh "NAME.EXT" and a zero.
void Dos::write_find_record(uint32_t dta, uint32_t id, const DosState::Search& s,
                            const DirEntry& e) {
  const std::string& fcb = s.fcb;
  mem_.w8(dta + 0x00, s.drive);
  for (uint32_t i = 0; i < 11; ++i) mem_.w8(dta + 1 + i, uint8_t(fcb[i]));
  mem_.w8(dta + 0x0C, s.attributes);
  mem_.w32(dta + 0x0D, id);
  for (uint32_t i = 0x11; i < 0x15; ++i) mem_.w8(dta + i, 0);
  mem_.w8(dta + 0x15, e.attributes);
  mem_.w16(dta + 0x16, e.dos_time);
  mem_.w16(dta + 0x18, e.dos_date);
  mem_.w32(dta + 0x1A, uint32_t(std::min<uint64_t>(e.size, 0xFFFFFFFF)));
  for (uint32_t i = 0; i < 13; ++i) {
    mem_.w8(dta + 0x1E + i, i < e.dos_name.size() ? uint8_t(e.dos_name[i]) : 0);
  }
}

// INT 21h AH=4Eh
DosResult Dos::find_first(uint32_t pattern, uint16_t attributes) {
  scheduler_.enter_call();
  DosDisk::Pattern p = state_.disk.find_pattern(ReadAsciiz(mem_, pattern));
  if (p.error) return Fail(p.error);
  DosState::Search s;
  s.fcb = p.fcb;
  s.drive = p.drive_number;
  s.attributes = uint8_t(attributes);
  uint8_t special = dos_attr::hidden | dos_attr::system | dos_attr::directory;
  for (auto& e : p.drive->list(p.folder)) {
    // An entry with an attribute beyond the normal ones shows only when it is asked for.
    if ((e.attributes & special & ~attributes) != 0) continue;
    if (!FcbMatch(s.fcb, e.dos_name)) continue;
    s.matches.push_back(std::move(e));
  }
  if (s.matches.empty()) return Fail(dos_error::file_not_found);
  uint32_t id = state_.next_search_id++;
  if (state_.searches.size() >= kMaxSearches) state_.searches.erase(state_.searches.begin());
  write_find_record(state_.dta, id, s, s.matches[0]);
  s.next = 1;
  state_.searches[id] = std::move(s);
  return Ok(0);
}

// INT 21h AH=4Fh
DosResult Dos::find_next() {
  scheduler_.enter_call();
  uint32_t id = mem_.r32(state_.dta + 0x0D);
  auto it = state_.searches.find(id);
  if (it == state_.searches.end()) return Fail(dos_error::no_more_files);
  DosState::Search& s = it->second;
  if (s.next >= s.matches.size()) {
    state_.searches.erase(it);
    return Fail(dos_error::no_more_files);
  }
  write_find_record(state_.dta, id, s, s.matches[s.next]);
  ++s.next;
  return Ok(0);
}

uint32_t Dos::psp() const {
  return linear(kPspSegment, 0);
}

uint32_t Dos::memory_bytes() const {
  uint32_t total = config_.conventional_kib * 1024;
  return total > psp() ? total - psp() : 0;
}

}  // namespace platform
