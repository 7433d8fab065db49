// The stand-in's time: the fast and the real clock, the timer interrupts, the
// waits, the keys brought in when due, and the frames shown to the display.
#include "platform/scheduler.h"

#include <algorithm>

#include "platform/bios.h"

namespace platform {

namespace {

constexpr uint64_t kFrameNs = 1000000000ull / 60;
constexpr uint64_t kLiveKeysNs = 1000000;  // a live keyboard is looked at every millisecond
constexpr uint64_t kLiveWaitNs = 1000000000ull;

// The adapter's status port bits.
constexpr uint8_t kStatusBlank = 0x01;
constexpr uint8_t kStatusRetrace = 0x08;

// Leaves the interrupt state as it was whatever the handler does.
struct InterruptScope {
  int& depth;
  IdleDetector& idle;
  unsigned saved_polls;
  InterruptScope(int& interrupt_depth, IdleDetector& detector)
      : depth(interrupt_depth), idle(detector), saved_polls(detector.in_run()) {
    ++depth;
  }
  ~InterruptScope() {
    --depth;
    idle.resume(saved_polls);
  }
};

Cycles NsToCycles(uint64_t ns) {
  return ns / 1000000000ull * kPitHz + (ns % 1000000000ull) * kPitHz / 1000000000ull;
}

uint64_t CyclesToNs(Cycles c) {
  return c / kPitHz * 1000000000ull + ((c % kPitHz) * 1000000000ull + kPitHz - 1) / kPitHz;
}

}  // namespace

uint8_t DisplayStatusAt(Cycles t) {
  Cycles phase = t % kFrameCycles;
  if (phase < kVerticalRetraceCycles) return kStatusBlank | kStatusRetrace;
  return (t % kLineCycles) >= kLineCycles - kLineBlankCycles ? kStatusBlank : 0;
}

Cycles NextDisplayEdge(Cycles t) {
  Cycles frame_start = t - t % kFrameCycles;
  // During vertical retrace the display stays blanked to its end.
  if (t - frame_start < kVerticalRetraceCycles) return frame_start + kVerticalRetraceCycles;
  Cycles next = frame_start + kFrameCycles;
  Cycles line_start = t - t % kLineCycles;
  Cycles blank_start = line_start + kLineCycles - kLineBlankCycles;
  next = std::min(next, t < blank_start ? blank_start : line_start + kLineCycles);
  return next;
}

Scheduler::Scheduler(const Machine& machine, Display* display, KeySource* keys,
                     HostClock* host_clock, Timer& timer, KeyboardBuffer& keyboard, Bios& bios,
                     bool real, bool shortcuts)
    : machine_(machine),
      display_(display),
      keys_(keys),
      host_clock_(host_clock),
      timer_(timer),
      keyboard_(keyboard),
      bios_(bios),
      real_(real),
      shortcuts_(shortcuts) {
  if (real_) {
    start_ns_ = host_clock_->now_ns();
    last_live_ns_ = start_ns_;
  }
  ledger_.configure(real_ || keys_ != nullptr, display_ != nullptr, shortcuts_);
}

void Scheduler::follow_host_clock() {
  if (real_ || !host_clock_) return;
  uint64_t ns = host_clock_->now_ns();
  real_ = true;
  start_ns_ = ns;
  start_cycles_ = now_;
  last_live_ns_ = ns;
  presented_once_ = false;
  ledger_.configure(true, display_ != nullptr, shortcuts_);
}

uint64_t Scheduler::host_ns() const {
  return host_clock_ ? host_clock_->now_ns() : 0;
}

void Scheduler::housekeeping() {
  ledger_.housekept();
  if (real_) sync_real();
  if (keys_ && keys_->live()) {
    uint64_t ns = host_ns();
    if (!host_clock_ || ns - last_live_ns_ >= kLiveKeysNs) {
      last_live_ns_ = ns;
      collect_keys(true);
    }
  }
  if (real_) present_if_due(false);
}

void Scheduler::poll(unsigned kind) {
  if (ledger_.in_interrupt()) return;
  if (ledger_.count_poll()) housekeeping();
  IdleDetector& idle = ledger_.idle();
  // The program worked since its last poll: a new run begins.
  if (idle.in_run() == 0) ledger_.set_dirty(true);
  const bool waits = idle.poll(kind);
  collect_keys(false);
  if (waits) {
    const IdleDetector::Wait w = idle.wait();
    idle_wait(w.kinds, w.may_end);
  }
  mark_seen();
}

void Scheduler::begin_blocking() {
  if (ledger_.in_interrupt()) return;
  if (ledger_.idle().in_run() == 0) ledger_.set_dirty(true);
  if (ledger_.count_poll()) housekeeping();
  collect_keys(false);
  mark_seen();
}

void Scheduler::end_blocking() {
  if (ledger_.in_interrupt()) return;
  ledger_.work();
}

void Scheduler::idle_wait(unsigned kinds, bool may_end, Cycles until) {
  if (ledger_.in_interrupt()) return;
  present_if_due(true);
  KeySource* keys = keys_;
  bool live = keys && keys->live();
  HostClock* host = host_clock_;
  // A wait for a key alone that no key can end, on either clock: the program's
  // input has ended.
  if (may_end && kinds == poll_kind::keys && !live && (!keys || keys->next_due() == kNever))
    throw InputEnded{};
  if (real_) {
    // Something the program has not seen yet may have happened since it looked.
    sync_real();
    collect_keys(live);
    if (events_ != seen_events_) return;
    if ((kinds & poll_kind::retrace) && NextDisplayEdge(seen_now_) <= now_) return;
    if (until <= now_) return;
  }
  Cycles now = now_;
  Cycles target = until;
  // On the real clock the timer always wakes the machine: hooked handlers (the
  // tone player) run on time even while the program waits for a key.
  if ((kinds & poll_kind::clock) || real_) target = std::min(target, timer_.next_tick());
  if (kinds & poll_kind::retrace) target = std::min(target, NextDisplayEdge(now));
  if (keys) {
    Cycles due = keys->next_due();
    if (due != kNever) target = std::min(target, std::max(due, now));
  }
  if (target == kNever) {
    if (live) {
      // A live keyboard on the fast clock: the machine stands still until a key.
      if (host) host->wait_until_ns(host->now_ns() + kLiveWaitNs);
      collect_keys(true);
      return;
    }
    if (may_end) throw InputEnded{};
    return;
  }
  if (real_) {
    host->wait_until_ns(start_ns_ + CyclesToNs(target - start_cycles_));
    sync_real();
  } else {
    advance_to(target);
  }
  collect_keys(live);
}

void Scheduler::halt() {
  if (ledger_.in_interrupt()) return;
  begin_blocking();
  idle_wait(poll_kind::clock | poll_kind::keys, true);
  ledger_.idle().end_wait();
  mark_seen();
}

void Scheduler::advance_to(Cycles t) {
  while (timer_.next_tick() <= t) {
    const Cycles divisor = timer_.divisor(0);
    // Interrupts after this one up to `t`: when they only count ticks, all but the
    // last are counted here, and the last comes as ever.
    const Cycles more = (t - timer_.next_tick()) / divisor;
    if (more > 0 && timer_only_counts()) {
      now_ = timer_.next_tick() + (more - 1) * divisor;
      timer_.tick(more);
      events_ += more;
      bios_.count_ticks(more);
    }
    now_ = timer_.next_tick();
    timer_.tick();
    ++events_;
    fire_timer();
  }
  if (t > now_) now_ = t;
}

void Scheduler::sync_real() {
  if (!real_) return;
  uint64_t ns = host_ns();
  Cycles t = start_cycles_ + (ns > start_ns_ ? NsToCycles(ns - start_ns_) : 0);
  if (t > now_) advance_to(t);
}

void Scheduler::fire_timer() {
  InterruptScope scope(ledger_.interrupt_depth(), ledger_.idle());
  if (timer_hook_) {
    timer_hook_();
  } else {
    bios_.timer_tick();
  }
}

void Scheduler::hook_timer(std::function<void()> handler, std::function<bool()> only_chains) {
  timer_hook_ = std::move(handler);
  timer_only_chains_ = timer_hook_ ? std::move(only_chains) : nullptr;
}

void Scheduler::collect_keys(bool force_live) {
  KeySource* keys = keys_;
  if (!keys) return;
  bool due = now_ >= keys->next_due();
  if (!due && !(force_live && keys->live())) return;
  collected_.clear();
  keys->collect(now_, collected_);
  // Ctrl-Break arrives as 0000h, as the BIOS's INT 1Bh leaves it.
  for (const KeyPress& k : collected_)
    if (keyboard_.push(k)) ++events_;
}

void Scheduler::flush_keys() {
  collect_keys(false);
  keyboard_.clear();
}

void Scheduler::compute(Cycles c) {
  ledger_.work();
  if (real_ || c == 0) return;
  advance_to(now_ + c);
  present_working();
}

Cycles Scheduler::quiet_until() const {
  if (real_) return kNever;
  Cycles t = keys_ ? keys_->next_due() : kNever;
  if (display_) t = std::min(t, next_frame_);
  return t;
}

void Scheduler::present() {
  presented_once_ = true;
  ledger_.set_dirty(false);
  display_->present(machine_);
}

void Scheduler::present_if_due(bool before_wait) {
  if (!display_) return;
  if (real_) {
    uint64_t ns = host_ns();
    bool frame_due = !presented_once_ || ns - last_present_ns_ >= kFrameNs;
    if (!frame_due && !(before_wait && ledger_.dirty())) return;
    last_present_ns_ = ns;
  } else if (!before_wait || !ledger_.dirty()) {
    return;
  } else {
    next_frame_ = now_ + kFrameCycles;
  }
  present();
}

void Scheduler::present_working() {
  if (!display_ || now_ < next_frame_) return;
  next_frame_ = now_ + kFrameCycles;
  if (!ledger_.dirty()) return;
  present();
}

}  // namespace platform
