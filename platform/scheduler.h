// The stand-in's bookkeeping of the program's time at the machine: which runs
// of polls are waits (idle detection), and the ledger of the program's calls,
// which end such runs, count towards the next look at the host and mark the
// screen as changed for the next frame. A call enters the ledger on its own or
// is counted into a batch of quiet calls settled at the batch's end.
#pragma once

#include <cstdint>

#include "platform/devices.h"

namespace platform {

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

}  // namespace platform
