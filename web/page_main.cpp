// The web page's entry points: runs fenwax or screenshow on a PC whose devices
// are the page's (web/page_host.h), with drive C: in the in-memory folder /c.
// The page calls fenwax_run through Asyncify (it returns a promise there) and
// the others between the program's waits.
#include <emscripten.h>
#include <time.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/core/host_folder_drive.h"
#include "host/core/local_time.h"
#include "host/core/psf_font.h"
#include "platform/dos_disk.h"
#include "platform/machine.h"
#include "player/player.h"
#include "screenshow/screenshow.h"
#include "web/page_host.h"
#include "web/page_keys.h"

namespace {

constexpr const char* kDriveC = "/c";

// The adapter's font, drawn by the native build when the page was built (the
// web build has no FreeType): the VGA's 8x16 on colour, the MDA's 9x14 on mono.
bool LoadFont(host::PsfFont& font, bool mono) {
  const char* path = mono ? "/font/mda.psf" : "/font/vga.psf";
  std::string error = "cannot read the font";
  std::vector<uint8_t> bytes;
  if (std::FILE* f = std::fopen(path, "rb")) {
    uint8_t chunk[16384];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
      bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    if (font.parse(bytes, error)) return true;
  }
  std::fprintf(stderr, "%s: %s\n", path, error.c_str());
  return false;
}

struct Page {
  host::PsfFont fonts[2];  // colour, mono
  std::unique_ptr<web::CanvasDisplay> display;
  web::PageKeys keys;
  web::PageClock clock{keys};
  web::PageSpeaker speaker;
  platform::Machine* machine = nullptr;  // while a program runs
  double end_s = -1;                     // the machine time at which the last program ended
};

Page& ThePage() {
  static Page page;
  return page;
}

}  // namespace

extern "C" {

// Runs `program` ("fenwax" or "screenshow") with the DOS command tail `tail`
// on a colour (mono 0) or monochrome adapter, on the real clock (fast 0) or
// the fast one; returns its exit status, -1 for an unknown program, -2 when
// the font cannot be loaded, -3 while another program runs.
EMSCRIPTEN_KEEPALIVE int fenwax_run(const char* program, const char* tail, int mono, int fast) {
  Page& page = ThePage();
  if (page.machine) return -3;
  std::string name = program;
  if (name != "fenwax" && name != "screenshow") return -1;
  host::PsfFont& font = page.fonts[mono ? 1 : 0];
  if (!font.loaded() && !LoadFont(font, mono)) return -2;
  page.display = std::make_unique<web::CanvasDisplay>(font);
  platform::MachineConfig config;
  config.adapter = mono ? platform::Adapter::mono : platform::Adapter::color;
  config.clock = fast ? platform::ClockKind::fast : platform::ClockKind::real;
  config.start_ticks = host::LocalTicksSinceMidnight();
  config.command_tail = tail;
  host::HostDrives drives({kDriveC});
  platform::Devices devices;
  devices.drives = drives.drives();
  devices.display = page.display.get();
  devices.keys = &page.keys;
  // Live sound follows real time; on the fast clock there is none to follow.
  if (!fast) devices.speaker = &page.speaker;
  devices.host_clock = &page.clock;
  int status;
  {
    page.speaker.power_on(emscripten_get_now());
    platform::Machine m(config, devices);
    page.machine = &m;
    try {
      status = name == "fenwax" ? player::RunFenwax(m) : screenshow::RunScreenshow(m);
    } catch (...) {
      page.machine = nullptr;
      throw;
    }
    page.machine = nullptr;
    page.end_s = double(m.now()) / double(platform::kPitHz);
  }
  return status;
}

// A key of the page (KeyboardEvent.key, Control held or not) for the PC
// keyboard; 1 when it gave a PC key.
EMSCRIPTEN_KEEPALIVE int fenwax_key(const char* dom_key, int ctrl) {
  platform::KeyPress k;
  if (!web::PcKeyOfDomKey(dom_key, ctrl != 0, k)) return 0;
  ThePage().keys.push(k);
  return 1;
}

// The frame to put on the canvas now (RGBA, fenwax_frame_width() x
// fenwax_frame_height()), or 0 when the canvas shows it already.
EMSCRIPTEN_KEEPALIVE const uint8_t* fenwax_frame(double now_ms) {
  Page& page = ThePage();
  return page.display ? page.display->frame(now_ms) : nullptr;
}
EMSCRIPTEN_KEEPALIVE int fenwax_frame_width() {
  return ThePage().display ? ThePage().display->width() : 0;
}
EMSCRIPTEN_KEEPALIVE int fenwax_frame_height() {
  return ThePage().display ? ThePage().display->height() : 0;
}

// The running machine's time in seconds, -1 when no program runs.
EMSCRIPTEN_KEEPALIVE double fenwax_machine_seconds() {
  Page& page = ThePage();
  return page.machine ? double(page.machine->now()) / double(platform::kPitHz) : -1;
}

// Drive C: as DOS lists it, one file a line: DOS name (the alias of a host
// name that is no 8.3 name), size and host name, separated by tabs.
EMSCRIPTEN_KEEPALIVE const char* fenwax_drive_listing() {
  static std::string listing;
  listing.clear();
  for (const platform::DirEntry& e : host::ListDosDirectory(kDriveC)) {
    if (e.attributes & platform::dos_attr::directory) continue;
    listing += e.dos_name + '\t' + std::to_string(e.size) + '\t' + e.host_name + '\n';
  }
  return listing.c_str();
}

// The machine time at which the last program ended, in seconds; -1 before any.
EMSCRIPTEN_KEEPALIVE double fenwax_end_seconds() {
  return ThePage().end_s;
}

}  // extern "C"
