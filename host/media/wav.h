// The PC speaker as sound: a square wave of kPitHz / divisor Hz while timer
// channel 2 drives the speaker, silence while it does not. SquareWave turns the
// speaker's switchings at machine times into 16-bit samples; WavSpeaker writes
// them into a mono WAV file from the machine's own times, so that a show on the
// fast clock gives the exact sound at no cost in real time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/media/output_file.h"
#include "platform/devices.h"

namespace host {

constexpr uint32_t kSampleRateHz = 44100;
constexpr int16_t kSpeakerAmplitude = 8000;  // of 32767: loud enough, never clipped

// A sample position: the whole sample and the fraction of it.
struct SampleTime {
  uint64_t whole = 0;
  double frac = 0;  // 0 <= frac < 1
};

// Machine time `at` in samples at `rate_hz`, exact in the whole part.
SampleTime CyclesToSamples(platform::Cycles at, uint32_t rate_hz);

// Square-wave synthesis. Each sample is the mean of the wave over the sample's
// own period, so an edge between two samples gives an in-between value: the
// length of a tone is kept to a fraction of a sample and the aliasing of a
// bare square wave is much reduced. The phase runs on across a change of the
// divisor, as the PIT's counter does; a tone that starts from silence starts
// at the beginning of a period, unless the silence took no time at all (the
// speaker switched off and on again at one instant between two tones).
class SquareWave {
 public:
  explicit SquareWave(uint32_t rate_hz = kSampleRateHz, int16_t amplitude = kSpeakerAmplitude);

  // From sample time `at` on (a time before the last change counts as the
  // last change's) the wave is on at kPitHz / divisor Hz or off; divisor 0
  // stands for 65536. The samples before `at` go to `out` first.
  void change(SampleTime at, bool on, uint32_t divisor, std::vector<int16_t>& out);
  // Appends the samples before sample `end` that are not yet out.
  void render(uint64_t end, std::vector<int16_t>& out);
  // The index of the next sample render() gives.
  uint64_t position() const { return pos_; }
  uint32_t rate_hz() const { return rate_hz_; }

 private:
  // Adds the wave's integral from acc_t_ to `t` (within sample pos_) to acc_.
  void integrate_to(double t);

  uint32_t rate_hz_;
  double amplitude_;
  bool on_ = false;
  double cycles_per_sample_ = 0;   // periods of the wave in one sample
  double phase_ = 0;               // 0 <= phase < 1: first half high, second half low
  uint64_t pos_ = 0;               // the sample being built
  double acc_t_ = 0;               // how far into sample pos_ acc_ reaches
  double acc_ = 0;                 // integral of the wave over [pos_, pos_ + acc_t_)
  uint64_t off_pos_ = UINT64_MAX;  // where the wave was last switched off
  double off_t_ = 0;
};

// The most sound bytes a WAV header can count (its sizes are 32-bit), in
// whole samples: 13.5 hours at 44100 Hz.
constexpr uint64_t kWavMaxDataBytes = (0xFFFFFFFFull - 36) & ~1ull;
// Samples rendered and written at a time, silence and sound alike.
constexpr size_t kWavBlockSamples = 32768;

// Writes the speaker into a 16-bit mono WAV file at 44100 Hz, streamed in
// blocks of kWavBlockSamples. The header goes in first; in a regular file its
// sizes are set at finish() (and at destruction, if finish never came), on a
// FIFO or a device it holds the largest sizes, as streamed WAV files do. The
// recording stops, with a message, where the header could count no more.
class WavSpeaker : public platform::SpeakerSink {
 public:
  explicit WavSpeaker(uint64_t max_data_bytes = kWavMaxDataBytes);
  ~WavSpeaker() override;
  WavSpeaker(const WavSpeaker&) = delete;
  WavSpeaker& operator=(const WavSpeaker&) = delete;

  // Creates the file; false with the reason in `error` when it cannot.
  bool open(const std::string& path, std::string& error);
  void speaker(platform::Cycles at, bool on, uint32_t divisor) override;
  // Renders up to the end and completes the header.
  void finish(platform::Cycles at) override;
  uint64_t samples_written() const { return written_; }
  // The first failure (a write, or the header's limit reached), empty when none.
  const std::string& error() const { return out_.error(); }

 private:
  // Renders the wave up to sample `end`, writing each whole block.
  void render_to(uint64_t end);
  void write_block();
  void close();

  OutputStream out_;
  std::string path_;
  SquareWave wave_;
  std::vector<int16_t> buffer_;
  std::vector<uint8_t> bytes_;
  uint64_t max_samples_;
  uint64_t written_ = 0;
  bool finished_ = false;
};

// The 44-byte header of a 16-bit mono PCM WAV file holding `samples` samples.
std::vector<uint8_t> WavHeader(uint32_t rate_hz, uint64_t samples);

}  // namespace host
