// fenwax heard through the WAV speaker: the speaker's switchings of whole
// runs, measured in the file as a listener would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/wav.h"
#include "player/player.h"
#include "tests/host/wav_analysis.h"
#include "tests/support/harness.h"

namespace {

using platform::kPitHz;
using platform::kTickCycles;

constexpr double kRate = host::kSampleRateHz;

double TickSamples(double ticks) {
  return ticks * double(kTickCycles) / double(kPitHz) * kRate;
}

struct Heard {
  wavtest::Analysis analysis;
  std::vector<int16_t> samples;
};

// Runs fenwax with `tail` in a folder holding `files`, the speaker's
// switchings written into a WAV file, and measures it.
Heard RunAndListen(const std::string& tail,
                   const std::vector<std::pair<std::string, std::string>>& files,
                   const std::string& keys = "") {
  harness::TempDir dir;
  for (const auto& f : files) dir.write(f.first, f.second);
  harness::Options o;
  o.config.command_tail = " " + tail;
  o.host_dir = dir.path().string();
  o.keys = keys;
  harness::Harness h(o);
  player::RunFenwax(h.machine());

  std::string path = (dir.path() / "heard.wav").string();
  {
    host::WavSpeaker wav;
    std::string error;
    EXPECT_TRUE(wav.open(path, error)) << error;
    for (const harness::SpeakerEvent& e : h.speaker().events()) wav.speaker(e.at, e.on, e.divisor);
    wav.finish(h.machine().now());
  }
  Heard heard;
  heard.samples = wavtest::ReadWavSamples(path);
  heard.analysis = wavtest::Analyze(heard.samples);
  return heard;
}

TEST(FenwaxSound, TheMissingFileAlertIsThreeRisingBeepsBackToBack) {
  Heard heard = RunAndListen("MISSING.ANS", {});
  const auto& tones = heard.analysis.tones;
  ASSERT_EQ(tones.size(), 3u);
  const double hz[3] = {500, 1000, 1500};
  const double length = TickSamples(66.0 / 32);  // 2 ticks as the tone service counts them
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(hz[k]);
    EXPECT_NEAR(tones[k].freq_hz, hz[k], hz[k] * 0.01);
    EXPECT_NEAR(tones[k].length(), length, 1.0);
    // Each starts where the one before it ends.
    if (k > 0) {
      EXPECT_NEAR(tones[k].start, tones[k - 1].start + length, 1.0);
    }
    RecordProperty("tone" + std::to_string(k), testing::PrintToString(tones[k].freq_hz) + " Hz " +
                                                   testing::PrintToString(tones[k].length()) +
                                                   " samples");
  }
}

TEST(FenwaxSound, BelArrowAndSilence) {
  struct Case {
    const char* name;
    std::string tail;
    std::string file;
    std::string keys;
    std::vector<double> hz;
    double ticks;  // the length of each tone
  };
  const Case cases[] = {
      // The gap lets the tone sound to its end before the program ends.
      {"BEL", "/D1 A.ANS", "ring\x07", "", {666}, 33.0 / 32},
      {"right arrow at speed 0", "/S0 /D1 A.ANS", "\x1b\x1b\x1b", "right@0", {100}, 66.0 / 32},
      {"no BEL", "A.ANS", "\x1b[1;33mquiet\r\nart\x1b[0m", "", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Heard heard = RunAndListen(c.tail, {{"A.ANS", c.file}}, c.keys);
    const auto& tones = heard.analysis.tones;
    ASSERT_EQ(tones.size(), c.hz.size());
    for (size_t k = 0; k < tones.size(); ++k) {
      EXPECT_NEAR(tones[k].freq_hz, c.hz[k], c.hz[k] * 0.01);
      EXPECT_NEAR(tones[k].length(), TickSamples(c.ticks), 1.0);
    }
    if (c.hz.empty()) {
      for (int16_t v : heard.samples) ASSERT_EQ(v, 0);
    }
  }
}

}  // namespace
