// The stand-in's time: machine time and the timer interrupts it brings, the
// waits, the frames shown to the display, and the bookkeeping of the program's
// time at the machine: which runs of polls are waits (idle detection), and the
// ledger of the program's calls, which end such runs, count towards the next
// look at the host and mark the screen as changed for the next frame. A call
// enters the ledger on its own or is counted into a batch of quiet calls
// settled at the batch's end.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/devices.h"
#include "platform/keyboard_buffer.h"
#include "platform/timer.h"

namespace platform {

class Bios;

// Thrown from a wait for a key that can never come (no live keyboard, the key
// script used up, redirected input at its end): the program's input has ended.
struct InputEnded {};

// The idle detection: a run of polls (of the kinds a wait moves the clock for)
// with no other work between them is a wait.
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

// A batch of quiet calls (CallLedger::begin_batch): keyboard polls right after
// work and inline BIOS calls (cursor moves) that a program may make while the
// machine has no reason to look at the host, counted here as they are made and
// settled at the end of the batch. Polls and calls count alike against the
// batch's room; each poll is taken as right after work and followed by work.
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
  int cursor_page() const { return cursor_page_; }  // -1: the calls moved no cursor
  uint16_t cursor() const { return cursor_; }       // column low, row high

 private:
  friend class CallLedger;
  unsigned allowance_ = 0, polls_ = 0, calls_ = 0;
  int cursor_page_ = -1;
  uint16_t cursor_ = 0;
};

// The ledger of the program's BIOS/DOS calls and port accesses. Every call that
// is no poll ends a run of polls and marks the screen as changed; where the host
// can be looked at (the real clock, a key source), every kHousekeepingCalls
// calls it is. A call takes one of two ways: on its own (enter), or counted into
// a batch of quiet calls (begin_batch, settle) made while the machine has no
// reason to look at the host, its clock standing, no key able to arrive and
// housekeeping not due; a call made inline is a batch of one. On the reference
// machine no batch has room: every call enters on its own.
class CallLedger {
 public:
  static constexpr unsigned kHousekeepingCalls = 1024;
  // Quiet calls allowed at once where housekeeping has nothing to do.
  static constexpr unsigned kManyQuietCalls = 1u << 30;
  static constexpr unsigned kKeysPoll = 1;  // the kind of poll INT 16h and keyboard input make

  // `counts`: housekeeping can do something (the real clock, a key source);
  // `hosted`: the host takes part at all (or a display); `shortcuts`: batches
  // and inline calls are allowed. The reference machine counts everything.
  void configure(bool counts, bool hosted, bool shortcuts) {
    counts_ = counts || !shortcuts;
    hosted_ = counts_ || hosted;
    shortcuts_ = shortcuts;
  }

  // A call on its own that is no poll: true when housekeeping is due now.
  bool enter() {
    if (interrupt_depth_ > 0) return false;
    idle_.work();
    dirty_ = true;
    return counts_ && ++calls_ >= kHousekeepingCalls;
  }
  // A poll or a blocking call on its own, counted: true when housekeeping is due
  // now. Its idle detection and frame flag are the caller's.
  bool count_poll() { return ++calls_ >= kHousekeepingCalls; }
  void housekept() { calls_ = 0; }

  // Room for quiet polls and calls from now, at machine time `now` with `keys`;
  // 0 when the next must take its full path: inside an interrupt handler or a
  // run of polls, a key due, housekeeping due.
  unsigned room(Cycles now, const KeySource* keys) const {
    if ((unsigned(interrupt_depth_) | idle_.in_run()) != 0 || !shortcuts_) return 0;
    if (!counts_) return kManyQuietCalls;
    if (keys && now >= keys->next_due()) return 0;
    return kHousekeepingCalls - 1 - calls_;
  }
  QuietBatch begin_batch(Cycles now, const KeySource* keys) const {
    QuietBatch b;
    b.allowance_ = room(now, keys);
    return b;
  }
  // The polls and calls of a batch, made right after work and followed by work.
  // Returns whether the program looked at the machine (a poll was made).
  bool settle(const QuietBatch& b) {
    const unsigned polls = b.polls_, calls = b.calls_;
    if (polls + calls == 0) return false;
    count(polls + calls);
    if (polls != 0) idle_.first_poll(kKeysPoll);  // the last poll began a run, one poll long
    idle_.work();
    return polls != 0 && hosted_;
  }

  // A call made inline (a cursor move), a batch of one that cannot see keys:
  // false, having changed nothing, when it must take its full path.
  bool call_inline() {
    if (interrupt_depth_ > 0) return true;  // inside a handler nothing is counted
    if (counts_ && calls_ + 1 >= inline_limit()) return false;
    count(1);
    idle_.work();
    return true;
  }
  // A keyboard poll made inline right after work, a batch of one poll not followed
  // by work: it begins a new run of polls, one poll long, so it cannot be a wait.
  // False, having changed nothing, when the full poll must run.
  bool poll_inline(Cycles now, const KeySource* keys) {
    if ((unsigned(interrupt_depth_) | idle_.in_run()) != 0) return false;
    if (counts_ && (calls_ + 1 >= inline_limit() || (keys && now >= keys->next_due())))
      return false;
    count(1);
    idle_.first_poll(kKeysPoll);
    return true;
  }

  // Any work of the program that is not a poll.
  void work() { idle_.work(); }
  IdleDetector& idle() { return idle_; }
  const IdleDetector& idle() const { return idle_; }

  // The screen changed since the last frame; a frame taken clears it.
  bool dirty() const { return dirty_; }
  void set_dirty(bool d) { dirty_ = d; }
  // Whether the host takes part (what the program last saw is kept only then).
  bool hosted() const { return hosted_; }
  bool counts() const { return counts_; }

  // Interrupt handlers: their calls are the handler's, not the program's.
  bool in_interrupt() const { return interrupt_depth_ > 0; }
  int& interrupt_depth() { return interrupt_depth_; }

 private:
  unsigned inline_limit() const { return shortcuts_ ? kHousekeepingCalls : 0; }
  void count(unsigned n) {
    if (hosted_) {
      if (counts_) calls_ += n;
      dirty_ = true;
    }
  }

  IdleDetector idle_;
  unsigned calls_ = 0;  // calls since the last housekeeping
  bool dirty_ = true;   // work since the last frame presented
  // Whether housekeeping can do anything: on the fast clock with no key source
  // it cannot, and the per-byte calls then leave the counter alone.
  bool counts_ = true;
  // Whether the host takes part at all (the real clock, keys, a display). Without
  // it the frame flag and what the program last saw are never read, and the
  // per-byte calls keep only the idle detection's run of polls.
  bool hosted_ = true;
  bool shortcuts_ = true;
  int interrupt_depth_ = 0;
};

// What a run of polls looked at; the wait that ends the run moves the clock
// to the next event of these kinds.
namespace poll_kind {
constexpr unsigned keys = CallLedger::kKeysPoll;  // INT 16h, INT 21h keyboard input
constexpr unsigned clock = 2;                     // INT 1Ah, INT 21h AH=2Ch, HLT
constexpr unsigned retrace = 4;                   // port 3DAh / 3BAh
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

// The machine's time: the clock (fast: machine time moves only as the program
// computes and waits; real: it follows the host's clock), the timer interrupts
// it delivers, the waits, the keys it brings into the BIOS buffer when they are
// due, and the frames it shows the display. Every call of the program enters
// its ledger.
class Scheduler {
 public:
  // `machine` is what `display` is shown; `bios` counts the ticks where the
  // program has not hooked INT 08h. `real`: the real clock, after `host_clock`
  // (which must then be given). Any of the devices may be null.
  Scheduler(const Machine& machine, Display* display, KeySource* keys, HostClock* host_clock,
            Timer& timer, KeyboardBuffer& keyboard, Bios& bios, bool real, bool shortcuts);
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Machine time.
  Cycles now() const { return now_; }
  // From now on the real clock, from machine time as it stands (see
  // Machine::follow_host_clock).
  void follow_host_clock();

  // Any work of the program that is not a poll: an idle run of polls ends here.
  void work() { ledger_.work(); }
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
    if (!ledger_.poll_inline(now_, keys_)) return false;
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
  // One idle wait: presents a frame, then moves to the next event the wait can
  // see (`until`: an extra event time). `may_end`: a wait only for keys that no
  // key can end throws InputEnded.
  void idle_wait(unsigned kinds, bool may_end, Cycles until = kNever);
  // HLT: waits for the next interrupt (timer or key).
  void halt();

  // Quiet calls (see Machine::begin_quiet): the batch, and its settling at the end.
  QuietBatch begin_quiet() const { return ledger_.begin_batch(now_, keys_); }
  void settle(const QuietBatch& b) {
    if (ledger_.settle(b)) mark_seen();
  }

  // The program computes for `c` cycles of machine time (see Machine::compute).
  void compute(Cycles c);
  // The machine time a quiet stretch must not reach (see Machine::quiet_until).
  Cycles quiet_until() const;

  // The program's INT 08h handler (see Machine::hook_timer).
  void hook_timer(std::function<void()> handler, std::function<bool()> only_chains);
  // Keys due now go into the BIOS buffer, which is then emptied.
  void flush_keys();

  // At the end of power-on: the screen counts as changed, no run of polls begun.
  void powered_on() {
    ledger_.set_dirty(true);
    ledger_.work();
  }

 private:
  // Every so many calls: the real clock, a live keyboard, frames while working.
  void housekeeping();
  uint64_t host_ns() const;

  // Moves machine time to `t`, delivering the timer interrupts on the way. Where
  // the program's handler only chains (or the BIOS's runs), all but the last of a
  // run of them are counted at once.
  void advance_to(Cycles t);
  // Whether an interrupt now would do nothing but the BIOS's count, so that a run
  // of them may be counted at once (never on the reference machine).
  bool timer_only_counts() const {
    return shortcuts_ && (!timer_hook_ || (timer_only_chains_ && timer_only_chains_()));
  }
  void fire_timer();
  // Real clock: brings machine time up to the host's clock.
  void sync_real();
  // Keys due now go from the key source into the BIOS buffer.
  void collect_keys(bool force_live);

  void present_if_due(bool before_wait);
  // Fast clock: a frame while the program computes, when one is due.
  void present_working();
  void present();

  const Machine& machine_;
  Display* const display_;
  KeySource* const keys_;
  HostClock* const host_clock_;
  Timer& timer_;
  KeyboardBuffer& keyboard_;
  Bios& bios_;
  bool real_;  // the real clock, with a host clock to follow
  const bool shortcuts_;

  Cycles now_ = 0;
  CallLedger ledger_;
  uint64_t events_ = 0;       // timer interrupts and keys so far
  uint64_t seen_events_ = 0;  // events_ when the program last looked
  Cycles seen_now_ = 0;       // machine time when the program last looked

  // Real clock.
  uint64_t start_ns_ = 0;
  Cycles start_cycles_ = 0;  // machine time at start_ns_ (later than 0 after follow_host_clock)
  uint64_t last_present_ns_ = 0;
  uint64_t last_live_ns_ = 0;
  bool presented_once_ = false;
  // Fast clock: the machine time from which a frame is due while the program works.
  Cycles next_frame_ = 0;

  std::function<void()> timer_hook_;
  std::function<bool()> timer_only_chains_;
  std::vector<KeyPress> collected_;  // keys the key source gave at its last look
};

}  // namespace platform
