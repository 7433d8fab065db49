// The PC stand-in: one Machine is one IBM PC with a CGA-class colour or a
// monochrome adapter, its BIOS and DOS. Programs above this layer read as PC
// code: they call the BIOS and DOS through the typed calls below (named after
// the interrupt function, its number in the comment) and peek and poke memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/bda.h"
#include "platform/bios.h"
#include "platform/devices.h"
#include "platform/dos.h"
#include "platform/keyboard_buffer.h"
#include "platform/memory.h"
#include "platform/scheduler.h"
#include "platform/timer.h"

namespace platform {

enum class ClockKind : uint8_t { fast = 0, real = 1 };

struct MachineConfig {
  Adapter adapter = Adapter::color;  // colour: mode 3 at power-on; mono: mode 7
  ClockKind clock = ClockKind::fast;
  uint32_t start_ticks = 0;         // tick count at power-on (ticks since midnight)
  uint32_t conventional_kib = 640;  // the memory DOS gives the program
  std::string command_tail;         // the DOS command tail, as the PSP holds it (raw bytes)
  uint32_t baud = 0;                // >0: files read as over a serial line of that many bits/s
  // The stand-in's shortcuts: batches of quiet calls (Machine::begin_quiet), calls
  // made inline, timer interrupts that only count taken many at once, and above
  // the machine the console's and the interpreter's per-byte paths. Off, this is
  // the reference machine: every call takes its full path, every interrupt comes
  // one by one (the same run, more slowly: what the shortcuts are compared with).
  bool shortcuts = true;
};

// The devices of one machine; any of them may be null (then: nothing shown,
// no keyboard, nothing heard, the console for the standard streams).
struct Devices {
  Display* display = nullptr;
  KeySource* keys = nullptr;
  SpeakerSink* speaker = nullptr;
  HostClock* host_clock = nullptr;   // required for ClockKind::real
  ByteSource* stdin_file = nullptr;  // null: standard input is the console
  ByteSink* stdout_file = nullptr;   // null: standard output is the console
  std::vector<Observer*> observers;
  // Drives C:, D:, ... in that order (read-only; not owned); none: C: is empty.
  std::vector<Drive*> drives;
};

// The machine keeps the memory, the ports and the devices on them; its BIOS,
// its DOS and its scheduler (time, waits, frames, the ledger of calls) are
// parts it owns and hands the references each needs.
class Machine {
 public:
  Machine(const MachineConfig& config, const Devices& devices);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Runs `program` on this machine: catches ProgramExit and InputEnded, then
  // finishes the devices (final frame, observers, speaker). Returns the exit status.
  int run(const std::function<void()>& program);

  Bios& bios() { return bios_; }
  Dos& dos() { return dos_; }
  const MachineConfig& config() const { return config_; }
  const Devices& devices() const { return devices_; }

  // Memory: 1 MiB, real-mode linear addresses.
  uint8_t peek8(uint32_t addr) const { return mem_.r8(addr); }
  uint16_t peek16(uint32_t addr) const { return mem_.r16(addr); }
  void poke8(uint32_t addr, uint8_t v) {
    work();
    mem_.w8(addr, v);
  }
  void poke16(uint32_t addr, uint16_t v) {
    poke8(addr, uint8_t(v));
    poke8(addr + 1, uint8_t(v >> 8));
  }
  uint8_t* memory() {  // direct access; counts as work
    work();
    return mem_.data();
  }
  const uint8_t* memory() const { return mem_.data(); }
  // A little-endian word stored at an even address of PC memory (from memory()) by
  // one 16-bit store (see Memory::store16).
  static void store16(uint8_t* at, uint16_t v) { Memory::store16(at, v); }

  // Allocates `bytes` of the program's data in conventional memory (paragraph aligned),
  // for buffers that DOS and the BIOS are handed by address. Returns the linear address.
  uint32_t alloc(uint32_t bytes);

  // I/O ports: 40h-43h timer, 61h speaker gate, 3D4h/3D5h CRTC, 3D8h/3D9h mode and
  // colour select, 3DAh status (bit 0 blanking, bit 3 vertical retrace; a poll).
  uint8_t in(uint16_t port);
  void out(uint16_t port, uint8_t value);

  // INT 21h AH=25h for INT 08h: `handler` runs at every timer-0 interrupt instead of the
  // BIOS's; it calls bios_timer_tick() to chain. An empty function restores the BIOS's.
  // `only_chains`, when given, tells whether the handler in the program's present state
  // does nothing at an interrupt but chain: the stand-in may then count a long stretch
  // of ticks at once, leaving the tick count and the midnight flag as the handler would.
  void hook_timer(std::function<void()> handler, std::function<bool()> only_chains = {});
  void bios_timer_tick() { bios_.timer_tick(); }  // the BIOS INT 08h (Bios::timer_tick)

  // HLT: waits for the next interrupt (timer or key). A wait that nothing can end
  // throws InputEnded.
  void halt() { scheduler_.halt(); }

  // Rows `top`..`bottom` of `page` are about to move up `lines` rows (1 or more;
  // a blanking of the window is no scroll): observers hear of it while video
  // memory still holds the rows that leave.
  void scrolling(uint8_t page, uint8_t top, uint8_t bottom, uint8_t lines) {
    bios_.scrolling(page, top, bottom, lines);
  }

  // The program has reached a moment worth a picture (a file played, a page painted).
  void mark_moment();
  unsigned moments() const { return moments_; }

  // Machine time (the scheduler's: the clock, the timer interrupts, waits and frames).
  Cycles now() const { return scheduler_.now(); }
  // From now on machine time follows the host clock, as on the real clock,
  // from where it stands: a show played on the fast clock up to a moment goes
  // on in real time. Nothing without a host clock, or on the real clock.
  void follow_host_clock() { scheduler_.follow_host_clock(); }

  // The program computes for `c` cycles of machine time and looks at nothing
  // meanwhile (the work of a played byte). On the fast clock machine time moves on
  // by `c`, with the timer interrupts due on the way, and a display is shown a
  // frame when one is due (at most 60 a second of machine time). On the real
  // clock the host's own time is the program's: it is only work, which ends a
  // run of polls.
  void compute(Cycles c) { scheduler_.compute(c); }
  // The machine time that a quiet stretch which computes (see compute()) must not
  // reach with any of its polls: the next key due, the next frame of a display on
  // the fast clock. kNever when time may pass freely (the real clock, no keys, no
  // display).
  Cycles quiet_until() const { return scheduler_.quiet_until(); }

  // Any work of the program that is not a poll: an idle run of polls ends here.
  void work() { scheduler_.work(); }

  // Quiet calls: keyboard polls right after work and inline BIOS calls (cursor moves)
  // made while the machine has no reason to look at the host: its clock stands, no
  // key can arrive, housekeeping is not due. Nothing the host sees then depends on
  // when each of them happened, so a batch of them can be made straight and
  // accounted for at its end. The batch has room for none when the next call must
  // take its full path; on the reference machine (MachineConfig::shortcuts off) it
  // never has.
  QuietBatch begin_quiet() const { return scheduler_.begin_quiet(); }
  // The end of a batch from begin_quiet(), with what was made in it.
  void end_quiet(const QuietBatch& b) {
    if (b.cursor_page() >= 0)
      Memory::store16(mem_.cursor_word(uint8_t(b.cursor_page())), b.cursor());
    scheduler_.settle(b);
  }
  // The BIOS keyboard buffer, in the data area.
  const KeyboardBuffer& keyboard() const { return keyboard_; }

  Adapter adapter() const { return config_.adapter; }
  uint16_t video_segment() const {
    return config_.adapter == Adapter::mono ? kMonoSegment : kColorSegment;
  }
  uint8_t video_mode() const { return peek8(bda::addr(bda::video_mode)); }
  uint8_t columns() const { return peek8(bda::addr(bda::columns)); }
  uint8_t active_page() const { return peek8(bda::addr(bda::active_page)); }
  // Linear address of the active page's text memory.
  uint32_t active_page_addr() const {
    return linear(video_segment(), 0) + peek16(bda::addr(bda::page_start));
  }
  CursorInfo cursor(uint8_t page) const;  // without a BIOS call (for displays)
  bool cursor_visible() const;            // start line without bit 5 and start <= end
  uint8_t color_select() const { return peek8(bda::addr(bda::crt_palette)); }  // 3D9h

  // Platform calls between looks at the host (the real clock, a live keyboard).
  static constexpr unsigned kHousekeepingCalls = CallLedger::kHousekeepingCalls;
  static constexpr unsigned kKeysPoll = CallLedger::kKeysPoll;
  // Quiet calls allowed at once where housekeeping has nothing to do.
  static constexpr unsigned kManyQuietCalls = CallLedger::kManyQuietCalls;

 private:
  // Ports.
  void port_out(uint16_t port, uint8_t value);
  uint8_t port_in(uint16_t port);
  void speaker_update();

  MachineConfig config_;
  Devices devices_;
  Memory mem_;
  KeyboardBuffer keyboard_;
  unsigned moments_ = 0;

  // The devices on the ports.
  Timer timer_;
  SpeakerGate speaker_gate_;
  Crtc crtc_;

  Scheduler scheduler_;
  Bios bios_;
  Dos dos_;
};

}  // namespace platform
