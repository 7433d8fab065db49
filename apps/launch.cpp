#include "apps/launch.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "host/host_clock.h"
#include "host/keyscript.h"
#include "host/options.h"
#include "host/streams.h"

namespace apps {

namespace {

// Ticks since midnight of the host's local time, as the BIOS counts them.
uint32_t LocalTicksSinceMidnight() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  time_t secs = ts.tv_sec;
  localtime_r(&secs, &local);
  double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + ts.tv_nsec / 1e9;
  auto ticks = uint32_t(seconds * double(platform::kPitHz) / double(platform::kTickCycles));
  return ticks % platform::kTicksPerDay;
}

void Complain(const std::string& program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
}

}  // namespace

int Launch(int argc, char** argv, const ProgramInfo& info,
           const std::function<int(platform::Machine&)>& program) {
  host::HostOptions opt;
  std::string error;
  if (!host::ParseHostOptions(argc, argv, opt, error)) {
    Complain(info.name, error);
    return 2;
  }
  if (opt.help) {
    std::printf("%s - %s\n\n%s", info.name.c_str(), info.description.c_str(),
                host::HostOptionsHelp(info.name, info.tail_usage).c_str());
    return 0;
  }
  if (opt.version) {
    std::printf("%s 0.1.0\n", info.name.c_str());
    return 0;
  }
  auto not_built = [&](const std::string& what) {
    Complain(info.name, what + " is not built yet");
    return 2;
  };
  if (opt.display == host::DisplayKind::terminal) return not_built("--display=terminal");
  if (opt.display == host::DisplayKind::window) return not_built("--display=window");
  if (opt.audio != "auto" && opt.audio != "none") return not_built("--audio=FILE.wav");
  if (!opt.snapshot.empty()) return not_built("--snapshot");
  if (!opt.dump.empty()) return not_built("--dump");
  if (!opt.record.empty()) return not_built("--record");

  platform::MachineConfig config;
  config.adapter = opt.adapter;
  config.clock = opt.clock;
  config.start_ticks = LocalTicksSinceMidnight();
  config.command_tail = opt.command_tail;
  config.host_dir = ".";
  config.baud = opt.baud;

  platform::Devices devices;
  host::SteadyClock clock;
  devices.host_clock = &clock;

  std::unique_ptr<host::ScriptKeys> script;
  if (opt.keys) {
    script = std::make_unique<host::ScriptKeys>(*opt.keys);
    devices.keys = script.get();
  }

  host::FileSource stdin_file;
  host::FileSink stdout_file;
  if (opt.stdin_path) {
    if (!stdin_file.open(*opt.stdin_path, error)) {
      Complain(info.name, error);
      return 2;
    }
    devices.stdin_file = &stdin_file;
  }
  if (opt.stdout_path) {
    if (!stdout_file.open(*opt.stdout_path, error)) {
      Complain(info.name, error);
      return 2;
    }
    devices.stdout_file = &stdout_file;
  }

  platform::Machine machine(config, devices);
  return program(machine);
}

}  // namespace apps
