// The PC stand-in: one Machine is one IBM PC with a CGA-class colour or a
// monochrome adapter, its BIOS and DOS. Programs above this layer read as PC
// code: they call the BIOS and DOS through the typed calls below (named after
// the interrupt function, its number in the comment) and peek and poke memory.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bda.h"
#include "platform/bios.h"
#include "platform/devices.h"
#include "platform/dos.h"
#include "platform/keyboard_buffer.h"
#include "platform/scheduler.h"
#include "platform/timer.h"

namespace platform {

enum class Adapter : uint8_t { color = 0, mono = 1 };
enum class ClockKind : uint8_t { fast = 0, real = 1 };

struct MachineConfig {
  Adapter adapter = Adapter::color;  // colour: mode 3 at power-on; mono: mode 7
  ClockKind clock = ClockKind::fast;
  uint32_t start_ticks = 0;              // tick count at power-on (ticks since midnight)
  uint32_t conventional_kib = 640;       // the memory DOS gives the program
  std::string command_tail;              // the DOS command tail, as the PSP holds it (raw bytes)
  std::string host_dir = ".";            // host folder that is the DOS current directory
  std::vector<std::string> more_drives;  // host folders that are drives D:, E:, ... (read-only)
  uint32_t baud = 0;                     // >0: files read as over a serial line of that many bits/s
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
  Drive* drive_c = nullptr;  // null: drive C: is the host folder MachineConfig::host_dir
};

// Gives the PC's memory back to the host (it is mapped zeroed from the host, page by page).
struct PcMemoryRelease {
  void operator()(uint8_t* mem) const;
};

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
  uint8_t peek8(uint32_t addr) const { return mem_[addr & (kMemorySize - 1)]; }
  uint16_t peek16(uint32_t addr) const { return uint16_t(peek8(addr) | (peek8(addr + 1) << 8)); }
  void poke8(uint32_t addr, uint8_t v) {
    work();
    mem_[addr & (kMemorySize - 1)] = v;
  }
  void poke16(uint32_t addr, uint16_t v) {
    poke8(addr, uint8_t(v));
    poke8(addr + 1, uint8_t(v >> 8));
  }
  uint8_t* memory() {  // direct access; counts as work
    work();
    return mem_.get();
  }
  const uint8_t* memory() const { return mem_.get(); }
  // A little-endian word stored at an even address of PC memory (from memory()) by
  // one 16-bit store: unlike byte stores it cannot alias the program's other state,
  // which then stays in registers across it.
  static void store16(uint8_t* at, uint16_t v) {
    if constexpr (std::endian::native == std::endian::little) {
      *reinterpret_cast<uint16_t*>(static_cast<void*>(at)) = v;
    } else {
      at[0] = uint8_t(v);
      at[1] = uint8_t(v >> 8);
    }
  }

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
  void bios_timer_tick();  // the BIOS INT 08h: counts the tick, rolls over at midnight

  // HLT: waits for the next interrupt (timer or key). A wait that nothing can end
  // throws InputEnded.
  void halt();

  // Rows `top`..`bottom` of `page` are about to move up `lines` rows (1 or more;
  // a blanking of the window is no scroll): observers hear of it while video
  // memory still holds the rows that leave.
  void scrolling(uint8_t page, uint8_t top, uint8_t bottom, uint8_t lines) {
    if (!devices_.observers.empty()) [[unlikely]]
      for (Observer* o : devices_.observers) o->scrolling(*this, page, top, bottom, lines);
  }

  // The program has reached a moment worth a picture (a file played, a page painted).
  void mark_moment();
  unsigned moments() const { return moments_; }

  // Machine time.
  Cycles now() const { return now_; }
  // From now on machine time follows the host clock, as on the real clock,
  // from where it stands: a show played on the fast clock up to a moment goes
  // on in real time. Nothing without a host clock, or on the real clock.
  void follow_host_clock();

  // The program computes for `c` cycles of machine time and looks at nothing
  // meanwhile (the work of a played byte). On the fast clock machine time moves on
  // by `c`, with the timer interrupts due on the way, and a display is shown a
  // frame when one is due (at most 60 a second of machine time). On the real
  // clock the host's own time is the program's: it is only work, which ends a
  // run of polls.
  void compute(Cycles c);
  // The machine time that a quiet stretch which computes (see compute()) must not
  // reach with any of its polls: the next key due, the next frame of a display on
  // the fast clock. kNever when time may pass freely (the real clock, no keys, no
  // display).
  Cycles quiet_until() const;

  // Any work of the program that is not a poll: an idle run of polls ends here.
  void work() { ledger_.work(); }

  // Quiet calls: keyboard polls right after work and inline BIOS calls (cursor moves)
  // made while the machine has no reason to look at the host: its clock stands, no
  // key can arrive, housekeeping is not due. Nothing the host sees then depends on
  // when each of them happened, so a batch of them can be made straight and
  // accounted for at its end. The batch has room for none when the next call must
  // take its full path; on the reference machine (MachineConfig::shortcuts off) it
  // never has.
  QuietBatch begin_quiet() const { return ledger_.begin_batch(now_, devices_.keys); }
  // The end of a batch from begin_quiet(), with what was made in it.
  void end_quiet(const QuietBatch& b) {
    if (b.cursor_page() >= 0) store16(cursor_word(uint8_t(b.cursor_page())), b.cursor());
    if (ledger_.settle(b)) mark_seen();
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
  friend class Bios;
  friend class Dos;

  // A BIOS/DOS call or port access that is not a poll, on its own: an idle run
  // of polls ends, and every kHousekeepingCalls calls the host is looked at.
  void enter_call() {
    if (ledger_.enter()) [[unlikely]]
      housekeeping();
  }
  // A BIOS call made inline (a cursor move), a batch of one: false, having
  // changed nothing, when it must take its full path.
  bool enter_call_inline() { return ledger_.call_inline(); }
  // A keyboard poll made inline right after work, a batch of one poll: false,
  // having changed nothing, when the full poll must run.
  bool quiet_key_poll() {
    if (!ledger_.poll_inline(now_, devices_.keys)) return false;
    if (ledger_.hosted()) mark_seen();
    return true;
  }
  // Entry of a poll of the given kind; may wait when the run is idle.
  void poll(unsigned kind);
  // Start and end of a blocking call (a wait that loops inside the BIOS/DOS).
  void begin_blocking();
  void end_blocking();
  // The program has looked at the machine's state as it is now.
  void mark_seen() {
    seen_events_ = events_;
    seen_now_ = now_;
  }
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
  // Whether an interrupt now would do nothing but the BIOS's count, so that a run
  // of them may be counted at once (never on the reference machine).
  bool timer_only_counts() const {
    return config_.shortcuts && (!timer_hook_ || (timer_only_chains_ && timer_only_chains_()));
  }
  // The BIOS's INT 08h `n` times over, as it leaves the tick count and the midnight flag.
  void count_ticks(uint64_t n);
  // Real clock: brings machine time up to the host's clock.
  void sync_real();
  // Keys due now go from the key source into the BIOS buffer.
  void collect_keys(bool force_live);
  bool push_key(KeyPress k);  // false when the buffer is full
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

  // Raw memory access for the BIOS's and DOS's own writes (not program work).
  uint8_t* raw_memory() { return mem_.get(); }
  // The BIOS cursor word of `page` in the data area.
  uint8_t* cursor_word(uint8_t page) { return mem_.get() + bda::addr(bda::cursor_of(page)); }
  uint8_t r8(uint32_t a) const { return mem_[a & (kMemorySize - 1)]; }
  uint16_t r16(uint32_t a) const { return uint16_t(r8(a) | (r8(a + 1) << 8)); }
  uint32_t r32(uint32_t a) const { return r16(a) | (uint32_t(r16(a + 2)) << 16); }
  void w8(uint32_t a, uint8_t v) { mem_[a & (kMemorySize - 1)] = v; }
  void w16(uint32_t a, uint16_t v) {
    w8(a, uint8_t(v));
    w8(a + 1, uint8_t(v >> 8));
  }
  void w32(uint32_t a, uint32_t v) {
    w16(a, uint16_t(v));
    w16(a + 2, uint16_t(v >> 16));
  }

  MachineConfig config_;
  Devices devices_;
  std::unique_ptr<uint8_t[], PcMemoryRelease> mem_;
  KeyboardBuffer keyboard_;
  Bios bios_;
  Dos dos_;
  Cycles now_ = 0;
  unsigned moments_ = 0;
  CallLedger ledger_;
  uint64_t events_ = 0;       // timer interrupts and keys so far
  uint64_t seen_events_ = 0;  // events_ when the program last looked
  Cycles seen_now_ = 0;       // machine time when the program last looked

  bool real_ = false;  // the real clock, with a host clock to follow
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

  std::vector<KeyPress> collected_;  // keys the key source gave at its last look
};

// INT 10h AH=02h
inline void Bios::set_cursor(uint8_t page, uint8_t row, uint8_t col) {
  if (!m_.enter_call_inline()) [[unlikely]] {
    set_cursor_slow(page, row, col);
    return;
  }
  Machine::store16(m_.cursor_word(page), uint16_t(col | row << 8));  // column low, row high
}

// INT 16h AH=01h
inline std::optional<KeyPress> Bios::peek_key() {
  if (!m_.quiet_key_poll()) return peek_key_slow();
  if (!m_.keyboard_.waiting()) return std::nullopt;
  return m_.keyboard_.front();
}

}  // namespace platform
