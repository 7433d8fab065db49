#include "host/media/wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/host/wav_analysis.h"
#include "tests/support/output_fixture.h"

namespace {

using platform::Cycles;
using platform::kPitHz;
using platform::kTickCycles;

constexpr double kRate = host::kSampleRateHz;

double Samples(Cycles c) {
  return double(c) * kRate / double(kPitHz);
}
uint32_t DivisorFor(double hz) {
  return uint32_t(std::lround(double(kPitHz) / hz));
}
double HzOf(uint32_t divisor) {
  return double(kPitHz) / double(divisor);
}

struct Event {
  Cycles at;
  bool on;
  uint32_t divisor;
};

// The WAV file a WavSpeaker writes for `events`, ended at `end`, read back.
std::vector<int16_t> Record(const std::vector<Event>& events, Cycles end) {
  harness::TempDir dir;
  std::string path = (dir.path() / "out.wav").string();
  {
    host::WavSpeaker wav;
    std::string error;
    EXPECT_TRUE(wav.open(path, error)) << error;
    for (const Event& e : events) wav.speaker(e.at, e.on, e.divisor);
    wav.finish(end);
  }
  uint32_t rate = 0;
  std::vector<int16_t> s = wavtest::ReadWavSamples(path, &rate);
  EXPECT_EQ(rate, host::kSampleRateHz);
  return s;
}

TEST(WavSpeaker, SingleTonesHaveTheirFrequencyStartAndLength) {
  struct Case {
    double hz;
    Cycles start;
    Cycles length;
  };
  // Starts and lengths that fall inside a sample, not on its edge.
  const Case cases[] = {
      {500, 1000, 135168},  // 66/32 of a tick
      {1000, 12345, 135168},
      {1500, 777777, 135168},
      {666, 3 * kTickCycles, 2 * kTickCycles + 17},
      {100, 50, kTickCycles},
      {18.2, 0, 20 * kTickCycles},  // the slowest the timer gives
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    uint32_t divisor = c.hz < 18.21 ? 0 : DivisorFor(c.hz);
    double expected_hz = HzOf(divisor ? divisor : 65536);
    Cycles end = c.start + c.length;
    std::vector<int16_t> s =
        Record({{c.start, true, divisor}, {end, false, divisor}}, end + kTickCycles);
    wavtest::Analysis a = wavtest::Analyze(s);
    ASSERT_EQ(a.tones.size(), 1u);
    EXPECT_NEAR(a.tones[0].freq_hz, expected_hz, expected_hz * 0.01);
    EXPECT_NEAR(a.tones[0].start, Samples(c.start), 1.0);
    EXPECT_NEAR(a.tones[0].length(), Samples(c.length), 1.0);
    for (int16_t v : s) ASSERT_LE(std::abs(int(v)), int(host::kSpeakerAmplitude));
  }
}

TEST(WavSpeaker, ToneChangesBackToBackKeepThePhaseAndTheirLengths) {
  // Three rising beeps of 66/32 tick each with no gap: the divisor changes
  // while the speaker stays on.
  const Cycles len = 66 * kTickCycles / 32;
  const Cycles t0 = 5000;
  const double hz[3] = {500, 1000, 1500};
  std::vector<Event> ev;
  for (int k = 0; k < 3; ++k) ev.push_back({t0 + Cycles(k) * len, true, DivisorFor(hz[k])});
  ev.push_back({t0 + 3 * len, false, DivisorFor(1500)});
  std::vector<int16_t> s = Record(ev, t0 + 4 * len);
  wavtest::Analysis a = wavtest::Analyze(s);
  ASSERT_EQ(a.tones.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(hz[k]);
    EXPECT_NEAR(a.tones[size_t(k)].freq_hz, hz[k], hz[k] * 0.01);
    EXPECT_NEAR(a.tones[size_t(k)].start, Samples(t0 + Cycles(k) * len), 1.0);
    EXPECT_NEAR(a.tones[size_t(k)].length(), Samples(len), 1.0);
  }
  // A phase reset at a change would leave a pulse shorter than any half
  // period of the tones: a click.
  EXPECT_GE(a.shortest_half_period, kRate / (2 * HzOf(DivisorFor(1500))) - 0.05);
}

TEST(WavSpeaker, OffAndOnAtOneInstantIsAToneChangeNotANewStart) {
  // Between two tones the tone service switches the speaker off and on again
  // at the same machine time: the phase runs on, no short pulse appears.
  const Cycles len = 66 * kTickCycles / 32;
  std::vector<int16_t> s = Record({{0, true, 2386},
                                   {len, false, 2386},
                                   {len, true, 1193},
                                   {2 * len, false, 1193},
                                   {2 * len + 5000, true, 1193},
                                   {3 * len, false, 1193}},
                                  4 * len);
  wavtest::Analysis a = wavtest::Analyze(s);
  ASSERT_EQ(a.tones.size(), 3u);
  EXPECT_NEAR(a.tones[0].length(), Samples(len), 1.0);
  EXPECT_NEAR(a.tones[1].length(), Samples(len), 1.0);
  EXPECT_GE(a.shortest_half_period, kRate / (2 * HzOf(1193)) - 0.05);
  // After a real silence the tone starts a period afresh: high first.
  size_t first = size_t(std::ceil(Samples(2 * len + 5000)));
  EXPECT_GT(s[first], 0);
  EXPECT_NEAR(a.tones[2].start, Samples(2 * len + 5000), 1.0);
}

TEST(WavSpeaker, SilenceWhenNothingSounds) {
  // Nothing at all, and the speaker switched off (or set up) without sounding.
  const std::vector<std::vector<Event>> cases = {
      {},
      {{1000, false, 2386}, {90000, false, 1193}},
  };
  for (const auto& events : cases) {
    std::vector<int16_t> s = Record(events, 2 * kPitHz);
    EXPECT_EQ(s.size(), size_t(2 * kRate));
    for (int16_t v : s) ASSERT_EQ(v, 0);
  }
}

TEST(WavSpeaker, FileCoversTheShowUpToItsEnd) {
  // The sound runs until the end; the partial last sample is kept.
  const Cycles end = 3 * kPitHz + 100;
  std::vector<int16_t> s = Record({{kPitHz, true, 1193}}, end);
  EXPECT_EQ(s.size(), size_t(std::ceil(Samples(end))));
  wavtest::Analysis a = wavtest::Analyze(s);
  ASSERT_EQ(a.tones.size(), 1u);
  EXPECT_NEAR(a.tones[0].length(), Samples(end - kPitHz), 1.0);
}

TEST(WavSpeaker, LongSilencesStreamInBlocksAsTheWaveRendersThem) {
  // Silences of many blocks around a tone, written block by block: the same
  // samples as the wave rendered in one go, and a header that matches them.
  const Cycles on = 7 * kPitHz + 333, off = on + 123457, end = 15 * kPitHz + 5;
  std::vector<int16_t> s = Record({{on, true, 1193}, {off, false, 1193}}, end);
  host::SquareWave w;
  std::vector<int16_t> expected;
  w.change(host::CyclesToSamples(on, host::kSampleRateHz), true, 1193, expected);
  w.change(host::CyclesToSamples(off, host::kSampleRateHz), false, 1193, expected);
  w.render(uint64_t(std::ceil(Samples(end))), expected);
  ASSERT_GT(expected.size(), 20 * host::kWavBlockSamples);
  EXPECT_TRUE(s == expected);  // empty when the header did not match the size
}

std::vector<uint8_t> Bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(WavSpeaker, StopsWhereItsHeaderCountsNoMore) {
  // The limit as a parameter: 10001 bytes hold 5000 whole samples.
  harness::TempDir dir;
  std::string path = (dir.path() / "full.wav").string();
  host::WavSpeaker wav(10001);
  std::string error;
  ASSERT_TRUE(wav.open(path, error)) << error;
  wav.speaker(0, true, 1193);
  wav.speaker(kPitHz, false, 1193);
  wav.finish(2 * kPitHz);
  EXPECT_EQ(wav.samples_written(), 5000u);
  EXPECT_EQ(wav.error(),
            path + ": the recording stops at 0:00:00 of sound, the most a WAV header can count");
  EXPECT_EQ(wavtest::ReadWavSamples(path).size(), 5000u);
}

TEST(WavSpeaker, AFullDiskLeavesWholeBlocksUnderAMatchingHeader) {
  harness::TempDir dir;
  std::string path = (dir.path() / "cut.wav").string();
  host::WavSpeaker wav;
  std::string error;
  ASSERT_TRUE(wav.open(path, error)) << error;
  {
    // Room for the header, three blocks and part of a fourth.
    outtest::FileSizeLimit limit(44 + 7 * host::kWavBlockSamples);
    wav.speaker(kPitHz / 2, true, 2386);
    wav.finish(10 * kPitHz);
  }
  EXPECT_EQ(wav.error(), "cannot write " + path + ": File too large");
  EXPECT_EQ(wav.samples_written(), 3 * host::kWavBlockSamples);
  EXPECT_EQ(wavtest::ReadWavSamples(path).size(), 3 * host::kWavBlockSamples);
}

TEST(WavSpeaker, AStreamThatCannotSeekHoldsTheLargestSizes) {
  harness::TempDir dir;
  std::filesystem::path fifo = dir.path() / "live.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  outtest::FifoReader reader(fifo);
  {
    host::WavSpeaker wav;
    std::string error;
    ASSERT_TRUE(wav.open(fifo.string(), error)) << error;
    wav.finish(kPitHz);  // one second of silence
  }
  std::string got = reader.join();
  ASSERT_EQ(got.size(), 44u + 2 * 44100);
  std::vector<uint8_t> header = host::WavHeader(host::kSampleRateHz, UINT64_MAX / 2);
  EXPECT_TRUE(Bytes(got.substr(0, 44)) == header);
  EXPECT_EQ(got.substr(4, 4), "\xFE\xFF\xFF\xFF");   // RIFF: the most 32 bits count
  EXPECT_EQ(got.substr(40, 4), "\xDA\xFF\xFF\xFF");  // data: as much as fits beside the header
}

TEST(SquareWave, ChangesOutOfOrderTakeEffectWhereTheWaveIs) {
  // A change stamped before the last one cannot rewrite what is out.
  host::SquareWave w;
  std::vector<int16_t> out;
  w.change({100, 0.5}, true, 1193, out);
  w.change({50, 0.0}, false, 1193, out);
  w.render(200, out);
  ASSERT_EQ(out.size(), 200u);
  EXPECT_EQ(out[99], 0);
  EXPECT_EQ(out[100], 0);  // on and off again within the same instant
  for (int16_t v : out) EXPECT_EQ(v, 0);
}

TEST(SquareWave, FrequenciesAboveTheSampleRateAverageOut) {
  // A divisor of 2 drives the speaker at 600 kHz: inaudible, and it must not
  // alias into a loud tone.
  host::SquareWave w;
  std::vector<int16_t> out;
  w.change({0, 0}, true, 2, out);
  w.render(1000, out);
  for (int16_t v : out) ASSERT_LT(std::abs(int(v)), host::kSpeakerAmplitude / 10);
}

TEST(WavHeader, DescribesSixteenBitMonoPcm) {
  std::vector<uint8_t> h = host::WavHeader(44100, 1000);
  ASSERT_EQ(h.size(), 44u);
  auto le = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int k = 0; k < n; ++k) v |= uint32_t(h[at + size_t(k)]) << (8 * k);
    return v;
  };
  EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
  EXPECT_EQ(le(4, 4), 36u + 2000u);
  EXPECT_EQ(le(24, 4), 44100u);
  EXPECT_EQ(le(28, 4), 88200u);
  EXPECT_EQ(le(32, 2), 2u);
  EXPECT_EQ(le(40, 4), 2000u);
}

TEST(WavSpeaker, OpenFailsWithAReason) {
  host::WavSpeaker wav;
  std::string error;
  EXPECT_FALSE(wav.open("/nonexistent-dir/x.wav", error));
  EXPECT_NE(error.find("/nonexistent-dir/x.wav"), std::string::npos);
}

}  // namespace
