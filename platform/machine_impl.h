// The inside of the PC stand-in: the machine clock and its idle detection, the
// timer (PIT channels 0 and 2), the speaker gate, the keyboard buffer feeding,
// and the DOS state (handles, searches). Only platform/ sources include this.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_disk.h"
#include "platform/machine.h"
#include "platform/timer.h"

namespace platform {

// What a run of polls looked at; the wait that ends the run moves the clock
// to the next event of these kinds.
namespace poll_kind {
constexpr unsigned keys = Machine::kKeysPoll;  // INT 16h, INT 21h keyboard input
constexpr unsigned clock = 2;                  // INT 1Ah, INT 21h AH=2Ch, HLT
constexpr unsigned retrace = 4;                // port 3DAh / 3BAh
}  // namespace poll_kind

// Display status port timing: 60 Hz frames, vertical retrace for the first
// millisecond of each, 76-cycle scan lines with the last 14 cycles blanked.
constexpr Cycles kFrameCycles = kPitHz / 60;  // 19886
constexpr Cycles kVerticalRetraceCycles = 1193;
constexpr Cycles kLineCycles = 76;
constexpr Cycles kLineBlankCycles = 14;

// Status byte of 3DAh at machine time `t` (bit 0 blanking, bit 3 vertical retrace).
uint8_t DisplayStatusAt(Cycles t);
// The first time after `t` at which the status byte may change.
Cycles NextDisplayEdge(Cycles t);

// One open DOS file handle.
struct OpenFile {
  enum class Kind : uint8_t {
    closed = 0,
    console = 1,
    redirect_in = 2,
    redirect_out = 3,
    file = 4
  };
  Kind kind = Kind::closed;
  std::unique_ptr<DriveFile> file;    // the file on its drive
  uint8_t drive = 0;                  // its drive: 3 C:, 4 D:, ... (A: = 1)
  uint64_t size = 0;                  // bytes in the file
  uint64_t consumed = 0;              // bytes the program has read
  Cycles opened_at = 0;               // for serial-line pacing
  std::unique_ptr<uint8_t[]> buffer;  // host read-ahead, made at the first read
  size_t buffer_pos = 0;
  size_t buffer_len = 0;  // bytes of `buffer` read from the host
};

// The state of the stand-in's DOS: the open handles, the disk transfer address,
// the break flag, a scan code still to give, the program's memory handed out,
// the disk and the directory searches in progress.
struct DosState {
  // Drive C: is `drive_c` when it is given (not owned), else the host folder `host_dir`.
  DosState(Drive* drive_c, const std::string& host_dir,
           const std::vector<std::string>& more_drives);
  DosState(const DosState&) = delete;
  DosState& operator=(const DosState&) = delete;

  bool break_flag = false;
  uint32_t dta = 0;
  int pending_scan = -1;  // the scan code an extended key gives at the next 08h/06h/07h
  uint32_t alloc_next = 0;
  std::vector<OpenFile> files;
  DosDisk disk;
  struct Search {
    std::string fcb;         // the 11-character pattern
    uint8_t attributes = 0;  // the attributes asked for
    uint8_t drive = 0;       // the drive searched: 3 C:, 4 D:, ... (A: = 1)
    std::vector<DirEntry> matches;
    size_t next = 0;
  };
  std::map<uint32_t, Search> searches;
  uint32_t next_search_id = 1;
};

class MachineImpl {
 public:
  explicit MachineImpl(Machine& m);
  ~MachineImpl();

  // Entry of every BIOS/DOS call and port access that is not a poll: the
  // program works, so an idle run of polls ends.
  void enter() { m_.enter_call(); }
  // Entry of a poll of the given kind; may wait when the run is idle.
  void poll(unsigned kind);
  // Start and end of a blocking call (a wait that loops inside the BIOS/DOS).
  void begin_blocking();
  void end_blocking();
  // The program has looked at the machine's state as it is now.
  void mark_seen();
  // Every so many calls: the real clock, a live keyboard, frames while working.
  void housekeeping();
  // One idle wait: presents a frame, then moves to the next event the wait can
  // see (`until`: an extra event time). `may_end`: a wait only for keys that no
  // key can end throws InputEnded.
  void idle_wait(unsigned kinds, bool may_end, Cycles until = kNever);

  // Moves machine time to `t`, delivering the timer interrupts on the way. Where
  // the program's handler only chains (or the BIOS's runs), all but the last of a
  // run of them are counted at once.
  void advance_to(Cycles t);
  // Whether an interrupt now would do nothing but the BIOS's count.
  bool timer_only_counts() const {
    return !timer_hook_ || (timer_only_chains_ && timer_only_chains_());
  }
  // The BIOS's INT 08h `n` times over, as it leaves the tick count and the midnight flag.
  void count_ticks(uint64_t n);
  // Real clock: brings machine time up to the host's clock.
  void sync_real();
  // Keys due now go from the key source into the BIOS buffer.
  void collect_keys(bool force_live);
  bool push_key(KeyPress k);  // false when the buffer is full
  KeyboardBuffer& keyboard() { return m_.keyboard_; }
  void flush_keys();

  void present_if_due(bool before_wait);
  // Fast clock: a frame while the program computes, when one is due.
  void present_working();

  // Ports.
  void fire_timer();
  void port_out(uint16_t port, uint8_t value);
  uint8_t port_in(uint16_t port);
  void speaker_update();

  // Video helpers (shared by the BIOS calls).
  uint32_t page_addr(uint8_t page) const;
  bool graphics_mode() const;
  uint8_t pages() const;
  void scroll_page(uint8_t page, uint8_t lines, uint8_t fill_attr, uint8_t top, uint8_t left,
                   uint8_t bottom, uint8_t right);
  void console_out(uint8_t ch);  // a byte to the console (INT 29h)
  void stdout_out(uint8_t ch);   // a byte to DOS standard output

  uint64_t host_ns() const;
  Cycles ns_to_cycles(uint64_t ns) const;
  uint64_t cycles_to_ns(Cycles c) const;

  // Raw memory access for the BIOS's and DOS's own writes (not program work).
  uint8_t* memory() { return m_.mem_.get(); }
  uint8_t r8(uint32_t a) const { return m_.mem_[a & (kMemorySize - 1)]; }
  uint16_t r16(uint32_t a) const { return uint16_t(r8(a) | (r8(a + 1) << 8)); }
  uint32_t r32(uint32_t a) const { return r16(a) | (uint32_t(r16(a + 2)) << 16); }
  void w8(uint32_t a, uint8_t v) { m_.mem_[a & (kMemorySize - 1)] = v; }
  void w16(uint32_t a, uint16_t v) {
    w8(a, uint8_t(v));
    w8(a + 1, uint8_t(v >> 8));
  }
  void w32(uint32_t a, uint32_t v) {
    w16(a, uint16_t(v));
    w16(a + 2, uint16_t(v >> 16));
  }

  Machine& m_;
  bool real_ = false;
  // Real clock.
  uint64_t start_ns_ = 0;
  uint64_t last_present_ns_ = 0;
  uint64_t last_live_ns_ = 0;
  bool presented_once_ = false;
  // Fast clock: the machine time from which a frame is due while the program works.
  Cycles next_frame_ = 0;

  // The devices on the ports, and the program's INT 08h handler.
  Timer timer_;
  SpeakerGate speaker_gate_;
  Crtc crtc_;
  std::function<void()> timer_hook_;
  std::function<bool()> timer_only_chains_;

  std::vector<KeyPress> collected_;

  DosState dos_;
};

}  // namespace platform
