#include "platform/machine.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "platform/machine_internals.h"
#include "platform/ports.h"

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

// ---------------------------------------------------------------------------
// Time, idle detection, timer, keyboard buffer.

uint64_t Machine::host_ns() const {
  return devices_.host_clock ? devices_.host_clock->now_ns() : 0;
}

namespace {

Cycles NsToCycles(uint64_t ns) {
  return ns / 1000000000ull * kPitHz + (ns % 1000000000ull) * kPitHz / 1000000000ull;
}

uint64_t CyclesToNs(Cycles c) {
  return c / kPitHz * 1000000000ull + ((c % kPitHz) * 1000000000ull + kPitHz - 1) / kPitHz;
}

}  // namespace

void Machine::housekeeping() {
  ledger_.housekept();
  if (real_) sync_real();
  KeySource* keys = devices_.keys;
  if (keys && keys->live()) {
    uint64_t ns = host_ns();
    if (!devices_.host_clock || ns - last_live_ns_ >= kLiveKeysNs) {
      last_live_ns_ = ns;
      collect_keys(true);
    }
  }
  if (real_) present_if_due(false);
}

void Machine::poll(unsigned kind) {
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

void Machine::begin_blocking() {
  if (ledger_.in_interrupt()) return;
  if (ledger_.idle().in_run() == 0) ledger_.set_dirty(true);
  if (ledger_.count_poll()) housekeeping();
  collect_keys(false);
  mark_seen();
}

void Machine::end_blocking() {
  if (ledger_.in_interrupt()) return;
  ledger_.work();
}

void Machine::idle_wait(unsigned kinds, bool may_end, Cycles until) {
  if (ledger_.in_interrupt()) return;
  present_if_due(true);
  KeySource* keys = devices_.keys;
  bool live = keys && keys->live();
  HostClock* host = devices_.host_clock;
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
    host->wait_until_ns(start_ns_ + CyclesToNs(target));
    sync_real();
  } else {
    advance_to(target);
  }
  collect_keys(live);
}

void Machine::advance_to(Cycles t) {
  while (timer_.next_tick() <= t) {
    const Cycles divisor = timer_.divisor(0);
    // Interrupts after this one up to `t`: when they only count ticks, all but the
    // last are counted here, and the last comes as ever.
    const Cycles more = (t - timer_.next_tick()) / divisor;
    if (more > 0 && timer_only_counts()) {
      now_ = timer_.next_tick() + (more - 1) * divisor;
      timer_.tick(more);
      events_ += more;
      count_ticks(more);
    }
    now_ = timer_.next_tick();
    timer_.tick();
    ++events_;
    fire_timer();
  }
  if (t > now_) now_ = t;
}

void Machine::count_ticks(uint64_t n) {
  if (n == 0) return;
  // The first as the BIOS counts it (a count beyond the day's starts over at 0),
  // the rest from a count within the day.
  bios_timer_tick();
  const uint64_t ticks = r32(bda::addr(bda::ticks)) + (n - 1);
  if (ticks >= kTicksPerDay) w8(bda::addr(bda::midnight), 1);
  w32(bda::addr(bda::ticks), uint32_t(ticks % kTicksPerDay));
}

void Machine::sync_real() {
  if (!real_) return;
  uint64_t ns = host_ns();
  Cycles t = ns > start_ns_ ? NsToCycles(ns - start_ns_) : 0;
  if (t > now_) advance_to(t);
}

void Machine::fire_timer() {
  InterruptScope scope(ledger_.interrupt_depth(), ledger_.idle());
  if (timer_hook_) {
    timer_hook_();
  } else {
    bios_timer_tick();
  }
}

void Machine::collect_keys(bool force_live) {
  KeySource* keys = devices_.keys;
  if (!keys) return;
  bool due = now_ >= keys->next_due();
  if (!due && !(force_live && keys->live())) return;
  collected_.clear();
  keys->collect(now_, collected_);
  for (const KeyPress& k : collected_) push_key(k);
}

bool Machine::push_key(KeyPress k) {
  // Ctrl-Break arrives as 0000h, as the BIOS's INT 1Bh leaves it.
  if (!keyboard_.push(k)) return false;
  ++events_;
  return true;
}

void Machine::flush_keys() {
  collect_keys(false);
  keyboard_.clear();
}

void Machine::present_if_due(bool before_wait) {
  Display* display = devices_.display;
  if (!display) return;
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
  presented_once_ = true;
  ledger_.set_dirty(false);
  display->present(*this);
}

void Machine::present_working() {
  Display* display = devices_.display;
  if (!display || now_ < next_frame_) return;
  next_frame_ = now_ + kFrameCycles;
  if (!ledger_.dirty()) return;
  presented_once_ = true;
  ledger_.set_dirty(false);
  display->present(*this);
}

// ---------------------------------------------------------------------------
// Ports.

void Machine::port_out(uint16_t port, uint8_t value) {
  switch (port) {
    case port::pit0:
    case port::pit1:
    case port::pit2:
      if (timer_.write_count(port - port::pit0, value, now_) && port == port::pit2)
        speaker_update();
      return;
    case port::pit_control:
      timer_.control(value, now_);
      return;
    case port::speaker_gate:
      speaker_gate_.write(value);
      speaker_update();
      return;
    case port::mono_crtc_index:
    case port::crtc_index:
      crtc_.select(value);
      return;
    case port::mono_crtc_data:
    case port::crtc_data:
      crtc_.write(value);
      return;
    case port::crt_mode:
      w8(bda::addr(bda::crt_mode_reg), value);
      return;
    case port::crt_palette:
      w8(bda::addr(bda::crt_palette), value);
      return;
    default:
      return;
  }
}

uint8_t Machine::port_in(uint16_t port) {
  switch (port) {
    case port::pit0:
    case port::pit1:
    case port::pit2:
      return timer_.read_count(port - port::pit0, now_);
    case port::speaker_gate:
      return speaker_gate_.read(now_, timer_.divisor(2));
    case port::status:
      return adapter() == Adapter::color ? DisplayStatusAt(now_) : 0xFF;
    case port::mono_status:
      return adapter() == Adapter::mono ? DisplayStatusAt(now_) : 0xFF;
    case port::mono_crtc_data:
    case port::crtc_data:
      return crtc_.read();
    default:
      return 0xFF;
  }
}

void Machine::speaker_update() {
  if (!speaker_gate_.changed(timer_.divisor(2))) return;
  if (devices_.speaker)
    devices_.speaker->speaker(now_, speaker_gate_.on(), speaker_gate_.divisor());
}

// ---------------------------------------------------------------------------
// Machine.

namespace {

// The 1 MiB comes zeroed from the host's page mapping: only the pages the program
// touches are ever cleared, not the whole megabyte at every power-on.
uint8_t* MapPcMemory() {
  void* mem =
      mmap(nullptr, kMemorySize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) throw std::bad_alloc();
  return static_cast<uint8_t*>(mem);
}

}  // namespace

void PcMemoryRelease::operator()(uint8_t* mem) const {
  munmap(mem, kMemorySize);
}

void Machine::follow_host_clock() {
  if (real_ || !devices_.host_clock) return;
  uint64_t ns = devices_.host_clock->now_ns();
  uint64_t since = CyclesToNs(now_);
  real_ = true;
  start_ns_ = ns > since ? ns - since : 0;
  last_live_ns_ = ns;
  presented_once_ = false;
  ledger_.configure(true, devices_.display != nullptr, config_.shortcuts);
}

Machine::Machine(const MachineConfig& config, const Devices& devices)
    : config_(config),
      devices_(devices),
      mem_(MapPcMemory()),
      keyboard_(mem_.get()),
      bios_(*this),
      dos_(*this, devices.drive_c, config.host_dir, config.more_drives) {
  real_ = config_.clock == ClockKind::real && devices_.host_clock != nullptr;
  if (real_) {
    start_ns_ = devices_.host_clock->now_ns();
    last_live_ns_ = start_ns_;
  }
  ledger_.configure(real_ || devices_.keys != nullptr, devices_.display != nullptr,
                    config_.shortcuts);

  // BIOS data area.
  bool mono = config_.adapter == Adapter::mono;
  w16(bda::addr(bda::equipment), mono ? 0x0031 : 0x0021);  // initial video mode, a diskette
  w16(bda::addr(bda::memory_kib), uint16_t(std::min<uint32_t>(config_.conventional_kib, 640)));
  keyboard_.reset();
  w16(bda::addr(bda::kbd_start), bda::kbd_buffer);
  w16(bda::addr(bda::kbd_end), bda::kbd_buffer_end);
  w32(bda::addr(bda::ticks), config_.start_ticks % kTicksPerDay);
  bios_.set_mode(mono ? 7 : 3);

  // The program segment prefix: INT 20h, the top of memory, the command tail.
  uint32_t p = linear(kPspSegment, 0);
  w8(p, 0xCD);
  w8(p + 1, 0x20);
  w16(p + psp::memory_top, uint16_t(std::min<uint32_t>(config_.conventional_kib, 1023) * 64));
  size_t n = std::min<size_t>(config_.command_tail.size(), 126);
  w8(p + psp::tail_length, uint8_t(n));
  for (size_t i = 0; i < n; ++i) w8(p + psp::tail + uint32_t(i), uint8_t(config_.command_tail[i]));
  w8(p + psp::tail + uint32_t(n), 0x0D);
  dos_.power_on(p, p + psp::size, devices_);

  ledger_.set_dirty(true);
  ledger_.work();
}

Machine::~Machine() = default;

int Machine::run(const std::function<void()>& program) {
  auto finish = [this] {
    if (devices_.display) devices_.display->finish(*this);
    for (Observer* o : devices_.observers) o->finish(*this, moments_);
    if (devices_.speaker) devices_.speaker->finish(now_);
  };
  int status = 0;
  try {
    program();
  } catch (const ProgramExit& e) {
    status = e.status;
  } catch (const InputEnded&) {
    status = 0;
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return status;
}

uint32_t Machine::alloc(uint32_t bytes) {
  return dos_.alloc(bytes, std::min<uint32_t>(config_.conventional_kib * 1024, 0xA0000));
}

uint8_t Machine::in(uint16_t port) {
  uint16_t status_port = config_.adapter == Adapter::mono ? port::mono_status : port::status;
  if (port == status_port) {
    poll(poll_kind::retrace);
  } else {
    enter_call();
  }
  return port_in(port);
}

void Machine::out(uint16_t port, uint8_t value) {
  enter_call();
  port_out(port, value);
}

void Machine::hook_timer(std::function<void()> handler, std::function<bool()> only_chains) {
  enter_call();
  timer_hook_ = std::move(handler);
  timer_only_chains_ = timer_hook_ ? std::move(only_chains) : nullptr;
}

void Machine::compute(Cycles c) {
  ledger_.work();
  if (real_ || c == 0) return;
  advance_to(now_ + c);
  present_working();
}

Cycles Machine::quiet_until() const {
  if (real_) return kNever;
  Cycles t = devices_.keys ? devices_.keys->next_due() : kNever;
  if (devices_.display) t = std::min(t, next_frame_);
  return t;
}

void Machine::bios_timer_tick() {
  uint32_t ticks = r32(bda::addr(bda::ticks)) + 1;
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    w8(bda::addr(bda::midnight), 1);
  }
  w32(bda::addr(bda::ticks), ticks);
}

void Machine::halt() {
  if (ledger_.in_interrupt()) return;
  begin_blocking();
  idle_wait(poll_kind::clock | poll_kind::keys, true);
  ledger_.idle().end_wait();
  mark_seen();
}

void Machine::mark_moment() {
  enter_call();
  ++moments_;
  for (Observer* o : devices_.observers) o->moment(*this);
}

CursorInfo Machine::cursor(uint8_t page) const {
  uint16_t pos = peek16(bda::addr(bda::cursor_of(page)));
  return {uint8_t(pos >> 8), uint8_t(pos), peek16(bda::addr(bda::cursor_shape))};
}

bool Machine::cursor_visible() const {
  uint16_t shape = peek16(bda::addr(bda::cursor_shape));
  uint8_t start = uint8_t(shape >> 8), end = uint8_t(shape);
  return (start & 0x20) == 0 && (start & 0x1F) <= (end & 0x1F);
}

}  // namespace platform
