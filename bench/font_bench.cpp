// The cost of a run's one font read: each adapter's ROM font through
// FreeType (opened once per process, as a run does) and the console font
// (gzip'd PSF) it replaces as the default.
#include <benchmark/benchmark.h>

#include <string>

#include "host/media/font.h"
#include "host/media/pc_font.h"

namespace {

void BM_ReadAdapterFont(benchmark::State& state) {
  const auto which = host::PcFont(state.range(0));
  state.SetLabel(host::FaceOf(which).name);
  for (auto _ : state) {
    host::PsfFont f;
    std::string error;
    if (!host::LoadPcFont(which, f, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_ReadAdapterFont)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_ReadConsoleFont(benchmark::State& state) {
  for (auto _ : state) {
    host::PsfFont f;
    std::string error;
    if (!host::LoadFont(host::kDefaultFontPath, f, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_ReadConsoleFont)->Unit(benchmark::kMillisecond);

}  // namespace
