#include "host/window/audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/host/module_fixture.h"
#include "tests/support/host/wav_analysis.h"
#include "tests/support/scoped_env.h"

namespace {

using platform::Cycles;
using platform::kPitHz;
using platform::kTickCycles;

constexpr double kRate = host::kSampleRateHz;
constexpr size_t kBuffer = 512;

double MachineNs(Cycles c) {
  return double(c) * 1e9 / double(kPitHz);
}

// A sound card asking for 512-sample buffers, its clock running at `speed`
// times the host's, each request woken up to `jitter_ns` late; and a machine
// on the real clock whose time lags the host's by up to `lag_ns` when it
// switches the speaker. Host time is simulated; nothing waits.
struct Stream {
  host::LiveSchedule schedule;
  double speed = 1.0;
  double jitter_ns = 0;
  double lag_ns = 0;
  double host0 = 5e12;  // the host clock when the show starts
  uint64_t fills = 0;
  uint32_t seed = 1;
  std::vector<int16_t> out;

  double random01() {
    seed = seed * 1664525u + 1013904223u;
    return double(seed >> 8) / double(1u << 24);
  }
  double fill_time(uint64_t k) const { return host0 + double(k * kBuffer) / kRate * 1e9 / speed; }
  void run_until(double host_ns) {
    while (fill_time(fills) <= host_ns) {
      double when = fill_time(fills) + jitter_ns * random01();
      out.resize(out.size() + kBuffer);
      schedule.fill(out.data() + out.size() - kBuffer, kBuffer, uint64_t(when));
      ++fills;
    }
  }
  // The speaker switches at machine time `at`; returns the host time it did.
  double event(Cycles at, bool on, uint32_t divisor) {
    double h = host0 + MachineNs(at) + lag_ns * random01();
    run_until(h);
    schedule.event(at, on, divisor, uint64_t(h));
    return h;
  }
  // The stream position that has been handed to the card by host time h.
  double filled_at(double host_ns) const { return (host_ns - host0) * 1e-9 * kRate * speed; }
};

TEST(LiveSchedule, TonesKeepTheirFrequenciesAndLengthsThroughJitter) {
  struct Case {
    const char* name;
    double speed, jitter_ns, lag_ns;
  };
  const Case cases[] = {
      {"ideal", 1.0, 0, 0},
      {"jittery wake-ups, lagging machine", 1.0, 3e6, 0.3e6},
      {"fast card", 1.0005, 2e6, 0.1e6},
  };
  const Cycles len = 66 * kTickCycles / 32;
  const double hz[3] = {500, 1000, 1500};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream s;
    s.speed = c.speed;
    s.jitter_ns = c.jitter_ns;
    s.lag_ns = c.lag_ns;
    const Cycles t0 = 10 * kTickCycles;
    for (int k = 0; k < 3; ++k)
      s.event(t0 + Cycles(k) * len, true, uint32_t(std::lround(kPitHz / hz[k])));
    s.event(t0 + 3 * len, false, 0);
    // BEL later on, for its computed length.
    const Cycles bel = 40 * kTickCycles, bel_len = 2 * kTickCycles + 5000;
    s.event(bel, true, 1791);
    s.event(bel + bel_len, false, 0);
    s.run_until(s.host0 + MachineNs(60 * kTickCycles));

    wavtest::Analysis a = wavtest::Analyze(s.out);
    ASSERT_EQ(a.tones.size(), 4u);
    const double want_hz[4] = {500, 1000, 1500, double(kPitHz) / 1791};
    const double want_len[4] = {double(len), double(len), double(len), double(bel_len)};
    for (size_t k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      // The card's rate is the listener's clock: a fast card plays a little high.
      EXPECT_NEAR(a.tones[k].freq_hz, want_hz[k] * c.speed, want_hz[k] * 0.01);
      double want = want_len[k] / double(kPitHz) * kRate * c.speed;
      EXPECT_NEAR(a.tones[k].length(), want, c.jitter_ns > 0 ? 4.0 : 1.0);
    }
    // Far apart, tones keep their spacing to within a millisecond, also while
    // the tracking settles on the card's clock.
    EXPECT_NEAR(a.tones[3].start - a.tones[0].start, MachineNs(bel - t0) * 1e-9 * kRate * c.speed,
                c.jitter_ns > 0 ? 44.0 : 1.0);
  }
}

TEST(LiveSchedule, LatencyStaysUnderFiftyMillisecondsWithoutDrift) {
  // A card 0.1% fast or slow against the host's clock, five minutes of show:
  // a sound made at the end is as close behind the program as at the start.
  for (double speed : {1.001, 0.999}) {
    SCOPED_TRACE(speed);
    Stream s;
    s.speed = speed;
    s.jitter_ns = 2e6;
    auto latency_ms = [&](Cycles at) {
      double h = s.event(at, true, 1193);
      s.event(at + kTickCycles, false, 0);
      s.run_until(h + 200e6);
      // Only the stretch since the switching is looked at.
      size_t from = size_t(std::max(0.0, s.filled_at(h) - double(kBuffer)));
      wavtest::Analysis a =
          wavtest::Analyze(std::vector<int16_t>(s.out.begin() + long(from), s.out.end()));
      EXPECT_EQ(a.tones.size(), 1u);
      if (a.tones.empty()) return 1e9;
      // What was handed over by then plays one buffer later.
      double behind = a.tones.back().start + double(from) - s.filled_at(h) + double(kBuffer);
      return behind / kRate * 1000;
    };
    double first = latency_ms(kTickCycles);
    double last = latency_ms(Cycles(300 * kPitHz));
    RecordProperty("latency_ms",
                   testing::PrintToString(first) + " " + testing::PrintToString(last));
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 50);
    EXPECT_GT(last, 0);
    EXPECT_LT(last, 50);
    // Following a card that is off by 0.1% costs a steady 2 ms, not a drift.
    EXPECT_NEAR(last, first, 4);
  }
}

TEST(LiveSchedule, RacingAndLateSwitchingsSoundInOrderWithoutDelay) {
  // The fast clock runs machine time far ahead of the host's, and a stalled
  // machine hands switchings over late: they sound in the order given, the
  // last one standing, one latency after they were handed over, never later.
  for (bool racing : {true, false}) {
    SCOPED_TRACE(racing);
    Stream s;
    s.run_until(s.host0 + 100e6);
    double h = s.host0 + 100e6 + 1;
    if (racing) {
      s.schedule.event(100 * kPitHz, true, 1193, uint64_t(h));
      s.schedule.event(200 * kPitHz, false, 0, uint64_t(h));
      s.schedule.event(300 * kPitHz, true, 2386, uint64_t(h));
    } else {
      // Made a tick into the show, handed over only now.
      s.schedule.event(kTickCycles, true, 2386, uint64_t(h));
      s.schedule.event(2 * kTickCycles, false, 0, uint64_t(h + MachineNs(kTickCycles)));
    }
    s.run_until(h + 200e6);
    EXPECT_EQ(s.schedule.pending(), 0u);
    wavtest::Analysis a = wavtest::Analyze(s.out);
    ASSERT_EQ(a.tones.size(), 1u);
    EXPECT_NEAR(a.tones[0].freq_hz, double(kPitHz) / 2386, 5);
    double behind_ms = (a.tones[0].start - s.filled_at(h) + double(kBuffer)) / kRate * 1000;
    EXPECT_GT(behind_ms, 0);
    EXPECT_LT(behind_ms, 50);
  }
}

TEST(LiveSpeaker, NoDeviceMeansSilenceWithoutAWord) {
  hosttest::ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
  host::LiveSpeaker live;
  EXPECT_FALSE(live.open(hosttest::BuiltModule().audio()));
  EXPECT_FALSE(live.is_open());
  live.speaker(1000, true, 1193);  // ignored, and nothing waits
  live.finish(2000);
}

TEST(LiveSpeaker, OpensPlaysAndClosesOnADevice) {
  // SDL's dummy driver consumes the stream on its own thread like a card: the
  // speaker's switchings cross to it while it runs, and closing stops it.
  hosttest::ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  host::LiveSpeaker live;
  if (!live.open(hosttest::BuiltModule().audio())) GTEST_SKIP() << "no dummy audio driver";
  EXPECT_TRUE(live.is_open());
  EXPECT_TRUE(live.open(hosttest::BuiltModule().audio()));  // a second open keeps the device
  for (int k = 0; k < 100; ++k) live.speaker(Cycles(k) * 1000, k % 2 == 0, 1193);
  live.close();
  EXPECT_FALSE(live.is_open());
  live.speaker(200000, true, 1193);  // after the close: ignored
}

}  // namespace
