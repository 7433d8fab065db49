// The PC speaker heard live (the window and sound module's audio output): the
// same square wave as the WAV file, the speaker's switchings carried from
// machine time to the audio stream through the host's steady clock, with a
// few tens of milliseconds of latency and no drift between the sound card's
// clock and the host's.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "host/media/wav.h"
#include "host/window/sdl_module.h"
#include "platform/devices.h"

namespace host {

// Where the speaker's switchings land in the audio stream. The machine side
// hands each switching over with the host time it happened at; the audio side
// asks for buffer after buffer with the host time of each request. Machine
// times keep their spacing exactly (machine time follows the host's clock on
// the real clock); the stream position of a host time is tracked from the
// requests, smoothed, so the sound card's own rate does not make it drift.
class LiveSchedule {
 public:
  explicit LiveSchedule(uint32_t rate_hz = kSampleRateHz, uint32_t latency_samples = 768);

  // The speaker changes at machine time `at`; the host's clock reads `host_ns`.
  void event(platform::Cycles at, bool on, uint32_t divisor, uint64_t host_ns);
  // Fills the next `n` samples of the stream; the host's clock reads `host_ns`.
  void fill(int16_t* out, size_t n, uint64_t host_ns);
  // Switchings not yet played.
  size_t pending() const;
  // The stream position of host time `ns` as now tracked (for tests).
  double sample_of(uint64_t ns) const;

 private:
  struct Pending {
    uint64_t host_ns;  // when it sounds, in host time
    bool on;
    uint32_t divisor;
  };

  mutable std::mutex mu_;
  uint32_t rate_hz_;
  double latency_samples_;
  bool have_offset_ = false;
  int64_t offset_ns_ = 0;  // host time minus machine time, the least seen
  bool have_anchor_ = false;
  double anchor_ns_ = 0;  // host time at which the stream reaches anchor_sample_
  uint64_t anchor_sample_ = 0;
  std::deque<Pending> queue_;
  SquareWave wave_;
  std::vector<int16_t> scratch_;
};

// Live sound through the module's audio output. Without a device open() is
// false and the caller goes on in silence, without a word.
class LiveSpeaker : public platform::SpeakerSink {
 public:
  // `clock`: the host's steady clock; null for the process's own steady clock.
  explicit LiveSpeaker(platform::HostClock* clock = nullptr) : clock_(clock) {}
  ~LiveSpeaker() override;
  LiveSpeaker(const LiveSpeaker&) = delete;
  LiveSpeaker& operator=(const LiveSpeaker&) = delete;

  // Starts sounding through `output` (the module's, not yet open).
  bool open(std::unique_ptr<ModuleAudio> output);
  void speaker(platform::Cycles at, bool on, uint32_t divisor) override;
  // Silences the speaker and lets what is queued play out (a quarter second at most).
  void finish(platform::Cycles at) override;
  void close();
  bool is_open() const { return output_ != nullptr; }

 private:
  uint64_t now_ns();
  static void Fill(void* self, int16_t* out, size_t samples);

  platform::HostClock* clock_;
  std::unique_ptr<ModuleAudio> output_;
  LiveSchedule schedule_;
};

}  // namespace host
