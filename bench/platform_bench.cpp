// Costs of the PC stand-in's clock: a 5-second wait on the real clock (its CPU
// column against its real time is the share of a core the wait takes), and
// per-call costs of the platform calls the play loop makes on the fast clock.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "host/cli/host_clock.h"
#include "platform/machine.h"

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// state.range(0): 0 a tick loop; 1 a tick loop that also polls the keyboard;
// 2 the same with the timer at 32 times its rate and a chaining handler (a tone).
void BM_RealClockFiveSecondWait(benchmark::State& state) {
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    host::SteadyClock clock;
    platform::MachineConfig c;
    c.clock = platform::ClockKind::real;
    platform::Devices d;
    d.host_clock = &clock;
    platform::Machine m(c, d);
    int calls = 0;
    if (state.range(0) == 2) {
      m.hook_timer([&] {
        if (++calls % 32 == 0) m.bios_timer_tick();
      });
      m.out(0x43, 0x36);
      m.out(0x40, 0x00);
      m.out(0x40, 0x08);
    }
    double cpu0 = CpuSeconds();
    uint64_t t0 = clock.now_ns();
    uint32_t start = m.bios().read_ticks().ticks;
    while (m.bios().read_ticks().ticks - start < 91) {  // 4.998 s
      if (state.range(0) >= 1) benchmark::DoNotOptimize(m.bios().peek_key());
    }
    wall += double(clock.now_ns() - t0) / 1e9;
    cpu += CpuSeconds() - cpu0;
  }
  state.counters["cpu_share_pct"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_RealClockFiveSecondWait)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The keyboard poll of the play loop followed by work: never idle, time stands.
void BM_FastClockPollAndWork(benchmark::State& state) {
  platform::Machine m({}, {});
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.bios().peek_key());
    m.work();
  }
}
BENCHMARK(BM_FastClockPollAndWork);

// A teletype character: the per-byte cost of printing through the BIOS.
void BM_Teletype(benchmark::State& state) {
  platform::Machine m({}, {});
  for (auto _ : state) m.bios().teletype('x', 0, 7);
}
BENCHMARK(BM_Teletype);

}  // namespace

namespace {

// A 91-tick delay loop on the fast clock: the wait itself costs microseconds.
void BM_FastClockFiveSecondWait(benchmark::State& state) {
  platform::Machine m({}, {});
  for (auto _ : state) {
    uint32_t start = m.bios().read_ticks().ticks;
    while (m.bios().read_ticks().ticks - start < 91) {
    }
  }
}
BENCHMARK(BM_FastClockFiveSecondWait)->Unit(benchmark::kMicrosecond);

}  // namespace
