// The native side of web_core.mjs: plays one file with fenwax on the fast
// clock, in this process, as the web page plays it (a display that is handed
// each frame, a live keyboard that stays silent, the host's steady clock), a
// number of times, and prints the milliseconds of each play, one a line.
//
//   core_play DIR FILE TIMES
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/core/host_folder_drive.h"
#include "platform/machine.h"
#include "player/player.h"

namespace {

// The page's canvas takes a frame only when the page asks; until then a
// present just marks the screen as new.
class MarkingDisplay : public platform::Display {
 public:
  void present(const platform::Machine&) override { ++presents_; }
  unsigned presents_ = 0;
};

class SilentKeys : public platform::KeySource {
 public:
  void collect(platform::Cycles, std::vector<platform::KeyPress>&) override {}
  platform::Cycles next_due() const override { return platform::kNever; }
  bool live() const override { return true; }
  bool ended() const override { return false; }
};

class SteadyClock : public platform::HostClock {
 public:
  uint64_t now_ns() override {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
  }
  void wait_until_ns(uint64_t) override {}  // never asked on the fast clock of a whole file
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: core_play DIR FILE TIMES\n");
    return 2;
  }
  const int times = std::atoi(argv[3]);
  for (int i = 0; i < times; ++i) {
    MarkingDisplay display;
    SilentKeys keys;
    SteadyClock clock;
    platform::MachineConfig config;
    config.clock = platform::ClockKind::fast;
    config.start_ticks = 0x10000;
    config.command_tail = std::string(" ") + argv[2];
    host::HostDrives drives({argv[1]});
    platform::Devices devices;
    devices.drives = drives.drives();
    devices.display = &display;
    devices.keys = &keys;
    devices.host_clock = &clock;
    const auto start = std::chrono::steady_clock::now();
    int status;
    {
      platform::Machine m(config, devices);
      status = player::RunFenwax(m);
    }
    const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
    if (status != 0) {
      std::fprintf(stderr, "core_play: fenwax ended with status %d\n", status);
      return 1;
    }
    std::printf("%.3f\n", ms.count());
    std::fflush(stdout);
  }
  return 0;
}
