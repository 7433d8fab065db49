// The machine: its memory, its ports and the devices on them, and power-on.
#include "platform/machine.h"

#include <algorithm>

#include "platform/ports.h"

namespace platform {

// ---------------------------------------------------------------------------
// Ports.

void Machine::port_out(uint16_t port, uint8_t value) {
  switch (port) {
    case port::pit0:
    case port::pit1:
    case port::pit2:
      // The count is written for all three counters; only counter 2 drives the speaker.
      if (timer_.write_count(port - port::pit0, value, scheduler_.now()) && port == port::pit2)
        speaker_update();
      return;
    case port::pit_control:
      timer_.control(value, scheduler_.now());
      return;
    case port::speaker_gate:
      speaker_gate_.write(value);
      speaker_update();
      return;
    case port::mono_crtc_index:
    // The mono and colour addresses reach the same CRTC object, whichever adapter is configured.
    case port::crtc_index:
      crtc_.select(value);
      return;
    case port::mono_crtc_data:
    case port::crtc_data:
      crtc_.write(value);
      return;
    case port::crt_mode:
      // The mode and palette registers are only recorded in the BIOS data area.
      mem_.w8(bda::addr(bda::crt_mode_reg), value);
      return;
    case port::crt_palette:
      mem_.w8(bda::addr(bda::crt_palette), value);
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
      return timer_.read_count(port - port::pit0, scheduler_.now());
    case port::speaker_gate:
      return speaker_gate_.read(scheduler_.now(), timer_.divisor(2));
    case port::status:
      // The status port of the adapter that is not fitted reads 0xFF, like a port with no device.
      return adapter() == Adapter::color ? DisplayStatusAt(scheduler_.now()) : 0xFF;
    case port::mono_status:
      return adapter() == Adapter::mono ? DisplayStatusAt(scheduler_.now()) : 0xFF;
    case port::mono_crtc_data:
    case port::crtc_data:
      return crtc_.read();
    default:
      return 0xFF;
  }
}

// Gate writes and counter 2 loads both end here, and the device hears only of what speaker_gate_
// reports as a change.
void Machine::speaker_update() {
  if (!speaker_gate_.changed(timer_.divisor(2))) return;
  if (devices_.speaker)
    devices_.speaker->speaker(scheduler_.now(), speaker_gate_.on(), speaker_gate_.divisor());
}

Machine::Machine(const MachineConfig& config, const Devices& devices)
    : config_(config),
      devices_(devices),
      keyboard_(mem_.data()),
      scheduler_(*this, devices_.display, devices_.keys, devices_.host_clock, timer_, keyboard_,
                 bios_, config_.clock == ClockKind::real && devices_.host_clock != nullptr,
                 config_.shortcuts),
      bios_(*this, mem_, scheduler_, keyboard_, devices_.observers, config_.adapter),
      dos_(*this, mem_, scheduler_, keyboard_, bios_, devices_, config_, devices.drives) {
  // BIOS data area.
  bool mono = config_.adapter == Adapter::mono;
  // Bits 4 and 5 give the initial mode, 11 for mono and 10 for 80-column colour; bit 0 is the
  // diskette.
  mem_.w16(bda::addr(bda::equipment), mono ? 0x0031 : 0x0021);  // initial video mode, a diskette
  mem_.w16(bda::addr(bda::memory_kib), uint16_t(std::min<uint32_t>(config_.conventional_kib, 640)));
  keyboard_.reset();
  mem_.w16(bda::addr(bda::kbd_start), bda::kbd_buffer);
  mem_.w16(bda::addr(bda::kbd_end), bda::kbd_buffer_end);
  // The BIOS tick count starts over each day, so it must begin below one day's ticks.
  mem_.w32(bda::addr(bda::ticks), config_.start_ticks % kTicksPerDay);
  bios_.set_mode(mono ? 7 : 3);

  // The program segment prefix: INT 20h, the top of memory, the command tail.
  uint32_t p = linear(kPspSegment, 0);
  mem_.w8(p, 0xCD);
  mem_.w8(p + 1, 0x20);
  // A KiB is 64 paragraphs: 640 gives 0xA000. The cap of 1023 gives 65472; 1024 would wrap the
  // word to 0.
  mem_.w16(p + psp::memory_top, uint16_t(std::min<uint32_t>(config_.conventional_kib, 1023) * 64));
  // The length byte, 126 characters and the closing 0Dh fill the 128-byte tail area; the length
  // does not count the 0Dh.
  size_t n = std::min<size_t>(config_.command_tail.size(), 126);
  mem_.w8(p + psp::tail_length, uint8_t(n));
  for (size_t i = 0; i < n; ++i)
    mem_.w8(p + psp::tail + uint32_t(i), uint8_t(config_.command_tail[i]));
  mem_.w8(p + psp::tail + uint32_t(n), 0x0D);
  dos_.power_on(p, p + psp::size);

  // Comes last, when memory, BIOS and DOS are set up.
  scheduler_.powered_on();
}

Machine::~Machine() = default;

int Machine::run(const std::function<void()>& program) {
  // Runs once on each way out, so display, observers and speaker can close their output even when
  // the program throws.
  auto finish = [this] {
    if (devices_.display) devices_.display->finish(*this);
    for (Observer* o : devices_.observers) o->finish(*this, moments_);
    if (devices_.speaker) devices_.speaker->finish(scheduler_.now());
  };
  int status = 0;
  try {
    program();
  } catch (const ProgramExit& e) {
    status = e.status;
  } catch (const InputEnded&) {
    // Running out of input is a normal end, with status 0.
    status = 0;
  } catch (...) {
    // Any other exception still finishes the devices, then goes on to the caller.
    finish();
    throw;
  }
  finish();
  return status;
}

uint32_t Machine::alloc(uint32_t bytes) {
  // Program memory ends at 0xA0000 (640 KiB) or at the configured size if that is less: 512 KiB
  // ends at 0x80000.
  return dos_.alloc(bytes, std::min<uint32_t>(config_.conventional_kib * 1024, 0xA0000));
}

uint8_t Machine::in(uint16_t port) {
  uint16_t status_port = config_.adapter == Adapter::mono ? port::mono_status : port::status;
  if (port == status_port) {
    // Reading the fitted adapter's status port counts as waiting for retrace; other reads are
    // ordinary calls. Either way the scheduler goes first, so port_in sees the time it leaves.
    scheduler_.poll(poll_kind::retrace);
  } else {
    scheduler_.enter_call();
  }
  return port_in(port);
}

void Machine::out(uint16_t port, uint8_t value) {
  scheduler_.enter_call();
  port_out(port, value);
}

void Machine::hook_timer(std::function<void()> handler, std::function<bool()> only_chains) {
  scheduler_.enter_call();
  scheduler_.hook_timer(std::move(handler), std::move(only_chains));
}

void Machine::mark_moment() {
  scheduler_.enter_call();
  // Counted before the observers are told; run() hands them the total at the end.
  ++moments_;
  for (Observer* o : devices_.observers) o->moment(*this);
}

CursorInfo Machine::cursor(uint8_t page) const {
  // The BIOS keeps the row in the high byte and the column in the low byte.
  uint16_t pos = peek16(bda::addr(bda::cursor_of(page)));
  return {uint8_t(pos >> 8), uint8_t(pos), peek16(bda::addr(bda::cursor_shape))};
}

bool Machine::cursor_visible() const {
  uint16_t shape = peek16(bda::addr(bda::cursor_shape));
  uint8_t start = uint8_t(shape >> 8), end = uint8_t(shape);
  // Bit 5 of the start line hides the cursor, as does a start below the end line: 0x0607 shows,
  // 0x2000 and 0x0706 do not.
  return (start & 0x20) == 0 && (start & 0x1F) <= (end & 0x1F);
}

}  // namespace platform
