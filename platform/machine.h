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
#include "platform/devices.h"
#include "platform/dos_disk.h"
#include "platform/dos_state.h"
#include "platform/keyboard_buffer.h"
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

// Thrown by INT 21h AH=4Ch; Machine::run catches it.
struct ProgramExit {
  uint8_t status;
};

// Thrown from a wait for a key that can never come (no live keyboard, the key
// script used up, redirected input at its end): the program's input has ended.
struct InputEnded {};

struct CursorInfo {
  uint8_t row = 0;     // DH, 0-based
  uint8_t col = 0;     // DL, 0-based
  uint16_t shape = 0;  // CX: CH start line, CL end line
};

struct ModeInfo {
  uint8_t mode = 0;     // AL
  uint8_t columns = 0;  // AH
  uint8_t page = 0;     // BH
};

struct CharAttr {
  uint8_t ch = 0;    // AL
  uint8_t attr = 0;  // AH
};

struct TickCount {
  uint32_t ticks = 0;     // CX:DX
  bool midnight = false;  // AL != 0: midnight passed since the last read (the flag is cleared)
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

class Machine;

// BIOS services: INT 10h video, INT 16h keyboard, INT 1Ah clock.
class Bios {
 public:
  explicit Bios(Machine& m) : m_(m) {}
  void set_mode(uint8_t mode);                              // INT 10h AH=00h
  void set_cursor_shape(uint8_t start, uint8_t end);        // INT 10h AH=01h
  void set_cursor(uint8_t page, uint8_t row, uint8_t col);  // INT 10h AH=02h
  CursorInfo read_cursor(uint8_t page);                     // INT 10h AH=03h
  void select_page(uint8_t page);                           // INT 10h AH=05h
  // INT 10h AH=06h: scroll the window up by `lines` (0 blanks it), new rows in `attr`.
  void scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                 uint8_t right);
  CharAttr read_char_attr(uint8_t page);  // INT 10h AH=08h
  // INT 10h AH=09h: `count` copies from the cursor on; the cursor stays. In the
  // graphics modes `attr` is the colour.
  void write_char_attr(uint8_t ch, uint8_t page, uint8_t attr, uint16_t count);
  // INT 10h AH=0Bh: id 0 sets background/border (BL), id 1 selects the palette (BL).
  void set_palette(uint8_t id, uint8_t value);
  // INT 10h AH=0Eh: teletype on `page`; `colour` is the foreground in graphics modes.
  void teletype(uint8_t ch, uint8_t page, uint8_t colour);
  ModeInfo get_mode();  // INT 10h AH=0Fh

  KeyPress read_key();                 // INT 16h AH=00h (waits)
  std::optional<KeyPress> peek_key();  // INT 16h AH=01h

  TickCount read_ticks();  // INT 1Ah AH=00h

 private:
  friend class Machine;
  // The BIOS cursor of `page` in the data area: one word, column low and row high.
  uint8_t* cursor_word(uint8_t page);
  std::optional<KeyPress> peek_key_slow();
  void set_cursor_slow(uint8_t page, uint8_t row, uint8_t col);

  Machine& m_;
};

// DOS services: INT 21h. Addresses are linear addresses in PC memory
// (use linear(segment, offset)); names are zero-terminated there.
class Dos {
 public:
  explicit Dos(Machine& m) : m_(m) {}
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

 private:
  // The character input of functions 01h, 07h and 08h.
  uint8_t wait_char(bool check_break);
  // A file read as over a serial line: waits for its first byte when none is there.
  uint64_t wait_for_serial(const OpenFile& of);
  // Bytes of the file into PC memory through its read-ahead buffer.
  uint16_t copy_from_host(OpenFile& of, uint32_t buf, uint16_t n, bool& fault);
  // The find record of a search's entry at the DTA.
  void write_find_record(uint32_t dta, uint32_t id, const DosState::Search& s, const DirEntry& e);

  Machine& m_;
};

// The idle detection: a run of polls (of the kinds in Machine::kKeysPoll and
// poll_kind) with no other work between them is a wait.
class IdleDetector {
 public:
  // Whether a run of polls has begun since the last work: 0 or 1.
  unsigned in_run() const { return polls_; }
  // After an interrupt handler: the run is as it was before it (`in_run`), whatever
  // work the handler did.
  void resume(unsigned in_run) { polls_ = in_run; }

  // Any work of the program that is not a poll: the run of polls ends.
  void work() { polls_ = 0; }
  // A poll of `kind` right after work: a new run begins, one poll long.
  void first_poll(unsigned kind) {
    polls_ = 1;
    run_len_ = 1;
    run_mask_ = kind;
    prev_mask_ = 0;
    runs_ = 0;
  }
  // A poll of `kind`: true when it makes the run a wait (two polls with nothing
  // between them).
  bool poll(unsigned kind) {
    if (polls_ == 0) {
      first_poll(kind);
      return false;
    }
    run_mask_ |= kind;
    return ++run_len_ >= 2;
  }
  // The wait a run has become: the kinds it looked at, with those of the run
  // before it. A run of only keyboard polls may end the input, but only when the
  // run before it was idle too, so that a loop mixing keyboard and clock polls is
  // never taken for a key wait. A new run begins after it.
  struct Wait {
    unsigned kinds;
    bool may_end;
  };
  Wait wait() {
    const Wait w{run_mask_ | prev_mask_, runs_ > 0};
    prev_mask_ = run_mask_;
    ++runs_;
    end_wait();
    return w;
  }
  // A wait made inside a call (HLT): the run starts over.
  void end_wait() {
    run_len_ = 0;
    run_mask_ = 0;
  }

 private:
  unsigned polls_ = 0;      // polls since the last work: 0, or 1 once a run has begun
  unsigned run_len_ = 0;    // polls in the current run
  unsigned run_mask_ = 0;   // kinds seen in the current run
  unsigned prev_mask_ = 0;  // kinds of the previous run since the last work
  unsigned runs_ = 0;       // idle waits since the last work
};

// A batch of quiet calls (Machine::begin_quiet): keyboard polls right after work
// and inline BIOS calls (cursor moves) that a program may make while the machine
// has no reason to look at the host, counted here as they are made and given back
// to the machine at the end of the batch (Machine::end_quiet). Polls and calls
// count alike against the batch's room; each poll is taken as right after work and
// followed by work.
class QuietBatch {
 public:
  // Polls and calls that may still be made; 0 when the next one must take its full path.
  unsigned left() const { return allowance_ - polls_ - calls_; }
  void poll(unsigned n = 1) { polls_ += n; }
  void unpoll() { --polls_; }  // the last poll taken back: it takes its full path
  void call(unsigned n = 1) { calls_ += n; }
  unsigned polls() const { return polls_; }
  unsigned calls() const { return calls_; }
  // Where the calls left the BIOS cursor of `page` (0-based): it is stored at the end
  // of the batch, as nothing looks at it before then.
  void cursor_left(uint8_t page, uint8_t row, uint8_t col) {
    cursor_page_ = page;
    cursor_ = uint16_t(col | row << 8);
  }

 private:
  friend class Machine;
  unsigned allowance_ = 0, polls_ = 0, calls_ = 0;
  int cursor_page_ = -1;  // -1: the calls moved no cursor
  uint16_t cursor_ = 0;   // column low, row high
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
  void work() { idle_.work(); }

  // Quiet calls: keyboard polls right after work and inline BIOS calls (cursor moves)
  // made while the machine has no reason to look at the host: its clock stands, no
  // key can arrive, housekeeping is not due. Nothing the host sees then depends on
  // when each of them happened, so a batch of them can be made straight and
  // accounted for at its end. The batch has room for none when the next call must
  // take its full path; on the reference machine (MachineConfig::shortcuts off) it
  // never has.
  QuietBatch begin_quiet() const {
    QuietBatch b;
    b.allowance_ = quiet_calls();
    return b;
  }
  // The end of a batch from begin_quiet(), with what was made in it.
  void end_quiet(const QuietBatch& b) {
    if (b.cursor_page_ >= 0) store16(bios_.cursor_word(uint8_t(b.cursor_page_)), b.cursor_);
    const unsigned polls = b.polls_, calls = b.calls_;
    if (polls + calls == 0) return;
    if (hosted_) {
      if (count_calls_) calls_ += polls + calls;
      dirty_ = true;
      if (polls != 0) mark_seen();
    }
    if (polls != 0) idle_.first_poll(kKeysPoll);  // the last poll began a run, one poll long
    idle_.work();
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
  static constexpr unsigned kHousekeepingCalls = 1024;
  static constexpr unsigned kKeysPoll = 1;  // the kind of poll INT 16h and keyboard input make
  // Quiet calls allowed at once where housekeeping has nothing to do.
  static constexpr unsigned kManyQuietCalls = 1u << 30;

 private:
  friend class Bios;
  friend class Dos;

  // How many quiet calls may be made from now (polls and calls together).
  unsigned quiet_calls() const {
    if ((unsigned(interrupt_depth_) | idle_.in_run()) != 0 || !config_.shortcuts) return 0;
    if (!count_calls_) return kManyQuietCalls;
    if (devices_.keys && now_ >= devices_.keys->next_due()) return 0;
    return kHousekeepingCalls - 1 - calls_;
  }

  // The bookkeeping of a BIOS/DOS call that is not a poll: an idle run of polls
  // ends, and every kHousekeepingCalls calls the host is looked at.
  void enter_call() {
    if (interrupt_depth_ > 0) return;
    idle_.work();
    dirty_ = true;
    if (count_calls_ && ++calls_ >= kHousekeepingCalls) [[unlikely]]
      housekeeping();
  }
  // The same for a call made inline: false, having changed nothing, when
  // housekeeping is due and the call must take its full path.
  bool enter_call_inline() {
    if (interrupt_depth_ > 0) return true;
    if (hosted_) {
      if (count_calls_) {
        if (calls_ + 1 >= inline_limit_) return false;
        ++calls_;
      }
      dirty_ = true;
    }
    idle_.work();
    return true;
  }
  // A keyboard poll right after work, with no housekeeping and no key due: it
  // only begins a new run of polls, one poll long, so it cannot be a wait.
  // Returns false, having changed nothing, when the full poll must run.
  bool quiet_key_poll() {
    if ((unsigned(interrupt_depth_) | idle_.in_run()) != 0) return false;
    if (hosted_) {
      if (count_calls_) {
        if (calls_ + 1 >= inline_limit_) return false;
        if (devices_.keys && now_ >= devices_.keys->next_due()) return false;
        ++calls_;
      }
      dirty_ = true;
      seen_events_ = events_;
      seen_now_ = now_;
    }
    idle_.first_poll(kKeysPoll);
    return true;
  }
  // Entry of every BIOS/DOS call and port access that is not a poll.
  void enter() { enter_call(); }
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
  IdleDetector idle_;
  bool dirty_ = true;   // work since the last frame presented
  unsigned calls_ = 0;  // platform calls since the last housekeeping
  // Whether housekeeping can do anything: on the fast clock with no key source
  // it cannot, and the per-byte calls then leave the counter alone.
  bool count_calls_ = true;
  // Whether the host takes part at all (the real clock, keys, a display). Without
  // it the frame flag and what the program last saw are never read, and the
  // per-byte calls keep only the idle detection's run of polls.
  bool hosted_ = true;
  // Calls made inline until housekeeping is due; 0 on the reference machine, whose
  // every call takes its full path.
  unsigned inline_limit_ = kHousekeepingCalls;
  int interrupt_depth_ = 0;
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

  DosState dos_state_;
};

inline uint8_t* Bios::cursor_word(uint8_t page) {
  return m_.mem_.get() + bda::addr(uint16_t(bda::cursor_pos + 2 * (page & 7)));
}

// INT 10h AH=02h
inline void Bios::set_cursor(uint8_t page, uint8_t row, uint8_t col) {
  if (!m_.enter_call_inline()) [[unlikely]] {
    set_cursor_slow(page, row, col);
    return;
  }
  Machine::store16(cursor_word(page), uint16_t(col | row << 8));  // column low, row high
}

// INT 16h AH=01h
inline std::optional<KeyPress> Bios::peek_key() {
  if (!m_.quiet_key_poll()) return peek_key_slow();
  if (!m_.keyboard_.waiting()) return std::nullopt;
  return m_.keyboard_.front();
}

}  // namespace platform
