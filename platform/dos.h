// The DOS of the PC stand-in: INT 21h character I/O, clock, handles over its
// drives and the directory search, each call named after its function. Dos owns
// its state (the open handles, the searches, the DTA, the program's memory).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/devices.h"
#include "platform/dos_state.h"
#include "platform/keyboard_buffer.h"
#include "platform/memory.h"
#include "platform/scheduler.h"

namespace platform {

struct Devices;
struct MachineConfig;

// Thrown by INT 21h AH=4Ch; Machine::run catches it.
struct ProgramExit {
  uint8_t status;
};

struct DosResult {
  uint16_t ax = 0;     // result, or the DOS error code when carry is set
  bool carry = false;  // CF: failure
  uint16_t dx = 0;     // DX where the function returns one (44h: device information)
};

struct DosTime {
  uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;  // CH CL DH DL
};

struct DosVersion {
  uint8_t major = 0, minor = 0;  // AL AH
};

// DOS services: INT 21h. Addresses are linear addresses in PC memory
// (use linear(segment, offset)); names are zero-terminated there.
class Dos {
 public:
  // The DOS over PC memory `mem`, its calls entering `scheduler`, its console
  // output through `bios`; its standard streams and observers those of `devices`
  // (observers told that it is `machine` that opens and reads), its serial line
  // and memory size those of `config`. Drives C:, D:, ... are `drives` (not
  // owned).
  Dos(const Machine& machine, Memory& mem, Scheduler& scheduler, KeyboardBuffer& keyboard,
      Bios& bios, const Devices& devices, const MachineConfig& config,
      const std::vector<Drive*>& drives)
      : machine_(machine),
        mem_(mem),
        scheduler_(scheduler),
        keyboard_(keyboard),
        bios_(bios),
        devices_(devices),
        config_(config),
        state_(drives) {}
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;
  void direct_output(uint8_t ch);         // INT 21h AH=06h DL<>FFh
  std::optional<uint8_t> direct_input();  // INT 21h AH=06h DL=FFh
  uint8_t char_input_no_echo();           // INT 21h AH=08h (waits; checks ^C)
  // INT 21h AH=0Ch: empties the keyboard buffer, then runs function `then` (01h, 06h,
  // 07h, 08h; anything else: nothing) and gives its AL.
  uint8_t flush_keyboard(uint8_t then);
  void set_dta(uint32_t addr);                                     // INT 21h AH=1Ah
  uint32_t get_dta();                                              // INT 21h AH=2Fh
  DosTime get_time();                                              // INT 21h AH=2Ch
  DosVersion version();                                            // INT 21h AH=30h (5.0)
  bool get_break();                                                // INT 21h AH=33h AL=00h
  void set_break(bool on);                                         // INT 21h AH=33h AL=01h
  DosResult open(uint32_t name, uint8_t access);                   // INT 21h AH=3Dh (AX handle)
  DosResult close(uint16_t handle);                                // INT 21h AH=3Eh
  DosResult read(uint16_t handle, uint32_t buf, uint16_t count);   // INT 21h AH=3Fh (AX read)
  DosResult write(uint16_t handle, uint32_t buf, uint16_t count);  // INT 21h AH=40h
  DosResult device_info(uint16_t handle);                          // INT 21h AH=44h AL=00h (DX)
  [[noreturn]] void exit(uint8_t status);                          // INT 21h AH=4Ch
  DosResult find_first(uint32_t pattern, uint16_t attributes);     // INT 21h AH=4Eh (record at DTA)
  DosResult find_next();                                           // INT 21h AH=4Fh

  uint32_t psp() const;           // linear address of the program segment prefix
  uint32_t memory_bytes() const;  // size of the memory block DOS gave the program

  // At power-on: the default DTA and the first free paragraph after the program
  // segment prefix at `psp`; the standard handles, redirected where the devices say.
  void power_on(uint32_t psp, uint32_t program_start);
  // `bytes` of the program's memory below `top`, paragraph aligned (std::bad_alloc
  // when there is no room); returns the linear address.
  uint32_t alloc(uint32_t bytes, uint32_t top);

 private:
  // Whether standard output (handle 1) is redirected to the host.
  bool stdout_redirected() const { return state_.files[1].kind == OpenFile::Kind::redirect_out; }
  void console_out(uint8_t ch);  // a byte to the console (INT 29h)
  void stdout_out(uint8_t ch);   // a byte to DOS standard output
  // The character input of functions 01h, 07h and 08h.
  uint8_t wait_char(bool check_break);
  // A file read as over a serial line: waits for its first byte when none is there.
  uint64_t wait_for_serial(const OpenFile& of);
  // Bytes of the file into PC memory through its read-ahead buffer.
  uint16_t copy_from_host(OpenFile& of, uint32_t buf, uint16_t n, bool& fault);
  // The find record of a search's entry at the DTA.
  void write_find_record(uint32_t dta, uint32_t id, const DosState::Search& s, const DirEntry& e);

  const Machine& machine_;
  Memory& mem_;
  Scheduler& scheduler_;
  KeyboardBuffer& keyboard_;
  Bios& bios_;
  const Devices& devices_;
  const MachineConfig& config_;
  DosState state_;
};

}  // namespace platform
