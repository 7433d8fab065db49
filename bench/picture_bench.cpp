// The pictures' cost: the art next to the project played as one show
// ("fenwax /EANS"), with a PNG of the screen or of the whole piece (the
// canvas) at each file's end, at each zlib level; level -1 plays without
// pictures, the floor. Counters: the pictures' bytes, for size against time.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "host/core/host_folder_drive.h"
#include "host/font.h"
#include "host/picture.h"
#include "player/player.h"

namespace {

namespace fs = std::filesystem;

const host::PsfFont& Font() {
  static host::PsfFont font = [] {
    host::PsfFont f;
    std::string error;
    host::LoadFont(host::kDefaultFontPath, f, error);
    return f;
  }();
  return font;
}

// Encodes a picture at each moment, counting its bytes.
class Pictures : public platform::Observer {
 public:
  Pictures(bool canvas, int level) : canvas_(canvas), level_(level), rows_("", Font(), false) {}
  void moment(const platform::Machine& m) override {
    if (level_ < 0) return;
    bytes += canvas_ ? rows_.encode(m, level_).size()
                     : host::EncodePng(host::RenderScreenIndexed(host::ReadScreen(m), Font(), {}),
                                       level_)
                           .size();
  }
  void finish(const platform::Machine&, unsigned) override {}
  void file_opened(const platform::Machine& m, const platform::OpenedFile& file) override {
    rows_.file_opened(m, file);
  }
  void scrolling(const platform::Machine& m, uint8_t page, uint8_t top, uint8_t bottom,
                 uint8_t lines) override {
    if (canvas_) rows_.scrolling(m, page, top, bottom, lines);
  }
  uint64_t bytes = 0;

 private:
  bool canvas_;
  int level_;
  host::CanvasObserver rows_;
};

void PlayArtWithPictures(benchmark::State& state, bool canvas) {
  fs::path art = FENWAX_ART_DIR;
  if (!fs::is_directory(art) || !Font().loaded()) {
    state.SkipWithError("no art folder or no console font");
    return;
  }
  uint64_t bytes = 0;
  for (auto _ : state) {
    Pictures pictures(canvas, int(state.range(0)));
    platform::MachineConfig config;
    config.clock = platform::ClockKind::fast;
    config.command_tail = " /E.ANS";
    host::HostDrives drives({art.string()});
    platform::Devices devices;
    devices.drives = drives.drives();
    devices.observers = {&pictures};
    platform::Machine m(config, devices);
    benchmark::DoNotOptimize(player::RunFenwax(m));
    bytes = pictures.bytes;
  }
  state.counters["png_bytes"] = double(bytes);
}

void BM_ScreenPngLevel(benchmark::State& state) {
  PlayArtWithPictures(state, false);
}
void BM_CanvasPngLevel(benchmark::State& state) {
  PlayArtWithPictures(state, true);
}
BENCHMARK(BM_ScreenPngLevel)->Arg(-1)->Arg(1)->Arg(3)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasPngLevel)->Arg(-1)->Arg(1)->Arg(3)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

}  // namespace
