// Throughput of fenwax's play loop, headless on the fast clock: every byte
// goes through the keyboard poll, the 512-byte file buffer, the interpreter
// and the screen services, as on the PC. Reports bytes per second over the
// real art next to the project (skipped when it is absent): each file in a run
// of its own, and all of them in one show ("fenwax /EANS"); and over a
// generated file of colour sequences and block characters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/core/host_folder_drive.h"
#include "player/player.h"

namespace fs = std::filesystem;

namespace {

struct ArtFile {
  std::string dos_name;
  uint64_t bytes = 0;  // played bytes: up to the first 1Ah
};

// A folder of the art, with DOS names, made once.
const fs::path& BenchDir() {
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / "fenwax-bench";
    fs::remove_all(d);  // nothing of an earlier run in the show
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

uint64_t PlayedBytes(const std::string& data) {
  size_t eof = data.find('\x1A');
  return eof == std::string::npos ? data.size() : eof;
}

std::vector<ArtFile> MakeArtFolder() {
  std::vector<ArtFile> files;
  fs::path art = FENWAX_ART_DIR;
  std::error_code ec;
  if (!fs::is_directory(art, ec)) return files;
  std::vector<fs::path> paths;
  for (const auto& e : fs::directory_iterator(art)) {
    auto ext = e.path().extension().string();
    if (ext == ".ans" || ext == ".asc" || ext == ".diz") paths.push_back(e.path());
  }
  std::sort(paths.begin(), paths.end());
  int n = 0;
  for (const auto& p : paths) {
    std::ifstream in(p, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    char name[32];
    std::snprintf(name, sizeof name, "ART%05d.ANS", n++);
    std::ofstream(BenchDir() / name, std::ios::binary) << data;
    files.push_back({name, PlayedBytes(data)});
  }
  return files;
}

const std::vector<ArtFile>& ArtFiles() {
  static std::vector<ArtFile> files = MakeArtFolder();
  return files;
}

std::string GeneratedArt() {
  std::string s;
  const char* colours[] = {"\x1b[0;1;31m", "\x1b[0;32;44m", "\x1b[33m", "\x1b[1;5;37;41m"};
  for (int row = 0; row < 2000; ++row) {
    s += colours[row % 4];
    for (int c = 0; c < 79; ++c) s.push_back(char(0xB0 + (c + row) % 4 * 0x0B));
    s += "\r\n";
  }
  return s;
}

int PlayOne(const std::string& command_tail) {
  platform::MachineConfig config;
  config.clock = platform::ClockKind::fast;
  config.command_tail = " " + command_tail;
  host::HostDrives drives({BenchDir().string()});
  platform::Devices devices;
  devices.drives = drives.drives();
  platform::Machine m(config, devices);
  return player::RunFenwax(m);
}

void BM_PlayRealArt(benchmark::State& state) {
  const std::vector<ArtFile>& files = ArtFiles();
  if (files.empty()) {
    state.SkipWithError("no art folder next to the project");
    return;
  }
  uint64_t bytes = 0;
  for (auto _ : state) {
    for (const auto& f : files) {
      benchmark::DoNotOptimize(PlayOne(f.dos_name));
      bytes += f.bytes;
    }
  }
  state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_PlayRealArt)->Unit(benchmark::kMillisecond);

// The whole folder as one show: the play list of every .ANS file, one machine.
void BM_PlayRealArtShow(benchmark::State& state) {
  const std::vector<ArtFile>& files = ArtFiles();
  if (files.empty()) {
    state.SkipWithError("no art folder next to the project");
    return;
  }
  uint64_t show_bytes = 0;
  for (const auto& f : files) show_bytes += f.bytes;
  for (auto _ : state) benchmark::DoNotOptimize(PlayOne("/EANS"));
  state.SetBytesProcessed(int64_t(state.iterations() * show_bytes));
}
BENCHMARK(BM_PlayRealArtShow)->Unit(benchmark::kMillisecond);

void BM_PlayGenerated(benchmark::State& state) {
  static std::string data = GeneratedArt();
  static bool written = [] {
    std::ofstream(BenchDir() / "GEN.DAT", std::ios::binary) << data;
    return true;
  }();
  (void)written;
  for (auto _ : state) benchmark::DoNotOptimize(PlayOne("GEN.DAT"));
  state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}
BENCHMARK(BM_PlayGenerated)->Unit(benchmark::kMillisecond);

}  // namespace
