#include "host/media/wav.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/rounding.h"

namespace host {

namespace {

// The integral of the square wave (+1 for the first half period, -1 for the
// second) from the start of its period to phase x, 0 <= x < 1.
double Primitive(double x) {
  return x < 0.5 ? x : 1.0 - x;
}

double Frac(double x) {
  return x - platform::RoundDown(x);
}

void PutLe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

SampleTime CyclesToSamples(platform::Cycles at, uint32_t rate_hz) {
  // Whole seconds and the cycles into the last one, so nothing overflows.
  uint64_t seconds = at / platform::kPitHz;
  uint64_t rest = (at % platform::kPitHz) * rate_hz;
  SampleTime t;
  t.whole = seconds * rate_hz + rest / platform::kPitHz;
  t.frac = double(rest % platform::kPitHz) / double(platform::kPitHz);
  return t;
}

SquareWave::SquareWave(uint32_t rate_hz, int16_t amplitude)
    : rate_hz_(rate_hz), amplitude_(amplitude) {}

void SquareWave::integrate_to(double t) {
  if (t <= acc_t_) return;
  if (on_) {
    double p1 = phase_ + cycles_per_sample_ * (t - acc_t_);
    double f1 = Frac(p1);
    acc_ += (Primitive(f1) - Primitive(phase_)) / cycles_per_sample_;
    phase_ = f1;
  }
  acc_t_ = t;
}

void SquareWave::render(uint64_t end, std::vector<int16_t>& out) {
  if (!on_ && pos_ < end) {
    // Silence: the sample under way, then whole ones at once.
    integrate_to(1.0);
    out.push_back(int16_t(platform::RoundHalfAway(acc_ * amplitude_)));
    ++pos_;
    acc_ = 0;
    acc_t_ = 0;
    out.insert(out.end(), end - pos_, int16_t{0});
    pos_ = end;
    return;
  }
  while (pos_ < end) {
    integrate_to(1.0);
    double v = double(platform::RoundHalfAway(acc_ * amplitude_));
    if (v > 32767) v = 32767;
    if (v < -32768) v = -32768;
    out.push_back(int16_t(v));
    ++pos_;
    acc_ = 0;
    acc_t_ = 0;
  }
}

void SquareWave::change(SampleTime at, bool on, uint32_t divisor, std::vector<int16_t>& out) {
  // A change cannot go back in time: it takes effect where the wave is.
  if (at.whole < pos_ || (at.whole == pos_ && at.frac < acc_t_)) {
    at.whole = pos_;
    at.frac = acc_t_;
  }
  render(at.whole, out);
  integrate_to(at.frac);
  double cps = double(platform::kPitHz) / double(divisor ? divisor : 65536) / double(rate_hz_);
  bool same_instant = pos_ == off_pos_ && acc_t_ == off_t_;
  if (on && !on_ && !same_instant) phase_ = 0;  // the counter reloads: a new period begins
  if (!on && on_) {
    off_pos_ = pos_;
    off_t_ = acc_t_;
  }
  on_ = on;
  if (on) cycles_per_sample_ = cps;
}

WavSpeaker::WavSpeaker(uint64_t max_data_bytes) : max_samples_(max_data_bytes / 2) {}

WavSpeaker::~WavSpeaker() {
  if (!out_.is_open()) return;
  write_block();
  close();
}

std::vector<uint8_t> WavHeader(uint32_t rate_hz, uint64_t samples) {
  uint64_t data = samples * 2;
  if (data > 0xFFFFFFFFull - 36) data = (0xFFFFFFFFull - 36) & ~1ull;
  std::vector<uint8_t> h;
  h.reserve(44);
  auto tag = [&](const char* s) { h.insert(h.end(), s, s + 4); };
  tag("RIFF");
  PutLe(h, uint32_t(36 + data), 4);
  tag("WAVE");
  tag("fmt ");
  PutLe(h, 16, 4);           // size of the format chunk
  PutLe(h, 1, 2);            // PCM
  PutLe(h, 1, 2);            // mono
  PutLe(h, rate_hz, 4);      // samples a second
  PutLe(h, rate_hz * 2, 4);  // bytes a second
  PutLe(h, 2, 2);            // bytes a sample
  PutLe(h, 16, 2);           // bits a sample
  tag("data");
  PutLe(h, uint32_t(data), 4);
  return h;
}

bool WavSpeaker::open(const std::string& path, std::string& error) {
  if (!out_.open(path, error)) return false;
  path_ = path;
  // A stream that cannot seek keeps the largest sizes.
  std::vector<uint8_t> h = WavHeader(kSampleRateHz, out_.seekable() ? 0 : UINT64_MAX / 2);
  out_.write(h.data(), h.size());
  buffer_.reserve(kWavBlockSamples);
  return true;
}

void WavSpeaker::write_block() {
  if (buffer_.empty()) return;
  size_t n = buffer_.size();
  bool full = written_ + n > max_samples_;
  if (full) n = size_t(max_samples_ - written_);
  bytes_.resize(n * 2);
  for (size_t i = 0; i < n; ++i) {
    auto v = uint16_t(buffer_[i]);
    bytes_[2 * i] = uint8_t(v);
    bytes_[2 * i + 1] = uint8_t(v >> 8);
  }
  buffer_.clear();
  if (!out_.failed() && out_.write(bytes_.data(), bytes_.size())) written_ += n;
  if (full && !out_.failed()) {
    uint64_t secs = written_ / kSampleRateHz;
    char length[32];
    std::snprintf(length, sizeof length, "%llu:%02llu:%02llu", (unsigned long long)(secs / 3600),
                  (unsigned long long)(secs / 60 % 60), (unsigned long long)(secs % 60));
    out_.fail(path_ + ": the recording stops at " + length +
              " of sound, the most a WAV header can count");
  }
}

void WavSpeaker::render_to(uint64_t end) {
  while (wave_.position() < end && !out_.failed()) {
    if (buffer_.size() >= kWavBlockSamples) write_block();
    uint64_t room = kWavBlockSamples - buffer_.size();
    wave_.render(std::min(end, wave_.position() + room), buffer_);
    if (buffer_.size() >= kWavBlockSamples) write_block();
  }
}

void WavSpeaker::speaker(platform::Cycles at, bool on, uint32_t divisor) {
  if (finished_ || out_.failed()) return;
  SampleTime t = CyclesToSamples(at, kSampleRateHz);
  render_to(t.whole);
  wave_.change(t, on, divisor, buffer_);
  if (buffer_.size() >= kWavBlockSamples) write_block();
}

void WavSpeaker::finish(platform::Cycles at) {
  if (finished_) return;
  SampleTime end = CyclesToSamples(at, kSampleRateHz);
  // The sample the end falls in is kept when any of it was played.
  render_to(end.whole + (end.frac > 0 ? 1 : 0));
  write_block();
  finished_ = true;
  close();
}

void WavSpeaker::close() {
  if (!out_.is_open()) return;
  if (out_.seekable()) {
    std::vector<uint8_t> h = WavHeader(kSampleRateHz, written_);
    out_.write_at(0, h.data(), h.size());
  }
  out_.close();
}

}  // namespace host
