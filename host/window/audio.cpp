#include "host/window/audio.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/rounding.h"

namespace host {

namespace {

constexpr double kNsPerSecond = 1e9;
// How far one buffer request may stray from where the stream's clock puts it
// before the tracking starts afresh (a stall of the audio thread, a suspend).
constexpr double kResyncNs = 50e6;
// The share of each request's deviation taken into the tracked stream clock:
// small, so that the audio thread's wake-up jitter is smoothed away, large
// enough to follow a sound card whose clock runs a little fast or slow.
constexpr double kTrackGain = 0.005;
constexpr int kBufferSamples = 512;  // 11.6 ms at 44100 Hz
// What is queued when the program ends gets this long to play out.
constexpr uint64_t kDrainNs = 250000000;

double CyclesToNs(platform::Cycles c) {
  return double(c / platform::kPitHz) * kNsPerSecond +
         double(c % platform::kPitHz) * kNsPerSecond / double(platform::kPitHz);
}

}  // namespace

LiveSchedule::LiveSchedule(uint32_t rate_hz, uint32_t latency_samples)
    : rate_hz_(rate_hz), latency_samples_(latency_samples), wave_(rate_hz) {}

void LiveSchedule::event(platform::Cycles at, bool on, uint32_t divisor, uint64_t host_ns) {
  std::lock_guard<std::mutex> lock(mu_);
  double machine_ns = CyclesToNs(at);
  // The least lag of machine time behind the host's clock: with it every
  // switching maps to a host time no later than the moment it was made, and
  // machine times keep their spacing.
  int64_t d = int64_t(host_ns) - platform::RoundHalfAway(machine_ns);
  if (!have_offset_ || d < offset_ns_) {
    offset_ns_ = d;
    have_offset_ = true;
  }
  double t = machine_ns + double(offset_ns_);
  uint64_t when = t <= 0 ? 0 : uint64_t(platform::RoundHalfAway(t));
  if (!queue_.empty() && when < queue_.back().host_ns) when = queue_.back().host_ns;
  queue_.push_back({when, on, divisor});
}

double LiveSchedule::sample_of(uint64_t ns) const {
  return double(anchor_sample_) + latency_samples_ +
         (double(ns) - anchor_ns_) * double(rate_hz_) / kNsPerSecond;
}

void LiveSchedule::fill(int16_t* out, size_t n, uint64_t host_ns) {
  std::lock_guard<std::mutex> lock(mu_);
  uint64_t position = wave_.position();
  // Where the stream's own clock puts this request, and how far the host's
  // clock disagrees.
  double now = double(host_ns);
  if (have_anchor_) {
    double predicted =
        anchor_ns_ + double(position - anchor_sample_) * kNsPerSecond / double(rate_hz_);
    double err = now - predicted;
    anchor_ns_ = std::fabs(err) > kResyncNs ? now : predicted + err * kTrackGain;
  } else {
    anchor_ns_ = now;
    have_anchor_ = true;
  }
  anchor_sample_ = position;

  uint64_t end = position + n;
  scratch_.clear();
  while (!queue_.empty()) {
    const Pending& p = queue_.front();
    double s = sample_of(p.host_ns);
    if (s >= double(end)) break;
    SampleTime at;
    if (s > double(position)) {
      at.whole = uint64_t(s);
      at.frac = s - platform::RoundDown(s);
    } else {
      at.whole = position;  // late: it sounds at once
    }
    wave_.change(at, p.on, p.divisor, scratch_);
    queue_.pop_front();
  }
  wave_.render(end, scratch_);
  for (size_t i = 0; i < n; ++i) out[i] = scratch_[i];
}

size_t LiveSchedule::pending() const {
  std::lock_guard<std::mutex> lock(mu_);
  return queue_.size();
}

LiveSpeaker::~LiveSpeaker() {
  close();
}

uint64_t LiveSpeaker::now_ns() {
  if (clock_) return clock_->now_ns();
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

void LiveSpeaker::Fill(void* self, int16_t* out, size_t samples) {
  auto* s = static_cast<LiveSpeaker*>(self);
  s->schedule_.fill(out, samples, s->now_ns());
}

bool LiveSpeaker::open(std::unique_ptr<ModuleAudio> output) {
  if (output_) return true;
  if (!output || !output->open(kSampleRateHz, kBufferSamples, &LiveSpeaker::Fill, this))
    return false;
  output_ = std::move(output);
  return true;
}

void LiveSpeaker::speaker(platform::Cycles at, bool on, uint32_t divisor) {
  if (!output_) return;
  schedule_.event(at, on, divisor, now_ns());
}

void LiveSpeaker::finish(platform::Cycles at) {
  if (!output_) return;
  schedule_.event(at, false, 0, now_ns());
  uint64_t deadline = now_ns() + kDrainNs;
  while (schedule_.pending() > 0 && now_ns() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The last buffers reach the loudspeaker.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
}

void LiveSpeaker::close() {
  output_.reset();  // the output's thread stops before the schedule goes
}

}  // namespace host
