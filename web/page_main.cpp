// The web page's entry points: runs fenwax or screenshow on a PC whose devices
// are the page's (web/page_host.h), with drive C: in the in-memory folder /c.
// The page calls fenwax_run through Asyncify (it returns a promise there) and
// the others between the program's waits. The command line is read as the
// native programs read theirs, from the same table of host options.
#include <emscripten.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "host/cli/dos_paths.h"
#include "host/cli/options.h"
#include "host/core/host_folder_drive.h"
#include "host/core/keyscript.h"
#include "host/core/local_time.h"
#include "host/core/psf_font.h"
#include "host/media/piece_watcher.h"
#include "host/media/sauce.h"
#include "host/text/cp437.h"
#include "host/text/utf8.h"
#include "platform/dos_disk.h"
#include "platform/machine.h"
#include "player/player.h"
#include "screenshow/screenshow.h"
#include "web/page_host.h"
#include "web/page_keys.h"

namespace {

constexpr const char* kDriveC = "/c";

// The adapters' fonts, drawn by the native build when the page was built (the
// web build has no FreeType), by the names --font gives them.
constexpr const char* kFontNames[] = {"cga", "ega", "mda", "vga", "vga9"};

bool LoadFont(host::PsfFont& font, const std::string& name) {
  std::string path = "/font/" + name + ".psf";
  std::string error = "cannot read the font";
  std::vector<uint8_t> bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t chunk[16384];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
      bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    if (font.parse(bytes, error)) return true;
  }
  std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
  return false;
}

struct Page {
  std::map<std::string, host::PsfFont> fonts;  // by name, each read once
  std::unique_ptr<web::CanvasDisplay> display;
  web::PageKeys keys;
  web::PageClock clock{keys};
  web::PageSpeaker speaker{clock};
  platform::Machine* machine = nullptr;  // while a program runs
  player::Player* player = nullptr;      // while fenwax runs
  double end_s = -1;                     // the machine time at which the last program ended
  std::string message;                   // what the last start or run has to say, lines
  std::string piece;                     // the piece playing: its name and SAUCE record
  // The last run's start, for a replay of the same show to a moment.
  uint32_t start_ticks = 0;
  bool started = false;  // a run has started (and set start_ticks)
  std::vector<web::PageKeys::Timed> last_keys;
};

Page& ThePage() {
  static Page page;
  return page;
}

// The host options that mean something on the page; every other one of the
// programs' table is refused there.
constexpr const char* kPageOptions[] = {"adapter", "clock", "baud",  "ice",
                                        "keys",    "font",  "aspect"};

// The host option `word` ("--name" or "--name=value") names, by its name or
// its other spelling; null for none of the table.
const host::HostOption* OptionOf(const std::string& word) {
  std::string name = word.substr(2, word.find('=') - 2);
  for (const host::HostOption& o : host::HostOptionTable())
    if (name == o.name || (o.alias && name == o.alias)) return &o;
  return nullptr;
}

// Reads the page's command line (`words`: the host words after the program's
// name) as the programs read theirs; false with one line in `error` for an
// option the page has no use for, or one the programs refuse.
bool ReadPageLine(const std::vector<std::string>& words, unsigned uses, host::HostOptions& opt,
                  std::string& error) {
  for (const std::string& w : words) {
    if (w == "--") break;
    if (w.size() < 3 || w[0] != '-' || w[1] != '-') continue;
    const host::HostOption* o = OptionOf(w);
    if (!o) continue;  // unknown: said by the parser below
    bool on_page = false;
    for (const char* name : kPageOptions) on_page = on_page || std::string(name) == o->name;
    if (!on_page) {
      error =
          "--" + std::string(o->name) + " is an option of the programs on a host, not of this page";
      return false;
    }
  }
  std::vector<const char*> argv{"page"};
  for (const std::string& w : words) argv.push_back(w.c_str());
  if (!host::ParseHostOptions(int(argv.size()), argv.data(), opt, error, uses)) return false;
  // The page has the adapters' fonts, and draws each run in one look.
  if (!opt.font.empty() && opt.font != "auto" &&
      std::find(std::begin(kFontNames), std::end(kFontNames), opt.font) == std::end(kFontNames)) {
    error = "--font=FILE is for the programs on a host; this page has cga, ega, mda, vga and vga9";
    return false;
  }
  if (opt.aspect_auto) {
    error = "--aspect=auto is for the programs on a host; this page takes square or 4:3";
    return false;
  }
  return true;
}

std::vector<std::string> Lines(const char* text) {
  std::vector<std::string> out;
  std::string s = text;
  size_t pos = 0;
  while (pos <= s.size()) {
    size_t end = std::min(s.find('\n', pos), s.size());
    if (end > pos) out.push_back(s.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

// Code page 437 text as UTF-8, each control character a blank.
std::string Utf8Of(const std::string& cp437) {
  std::string out;
  for (unsigned char c : cp437)
    host::AppendUtf8(out, c < 0x20 || c == 0x7F ? U' ' : host::Cp437ToUnicode(c));
  return out;
}

}  // namespace

namespace {

// The screen at a piece's first moment (its file played), or at its end if
// no moment came, as the native --each --snapshot pictures take it.
class FirstMoment : public platform::Observer {
 public:
  void moment(const platform::Machine& m) override {
    if (!taken_) take(m);
  }
  void finish(const platform::Machine& m, unsigned) override {
    if (!taken_) take(m);
  }
  bool taken() const { return taken_; }
  const host::PcScreen& screen() const { return screen_; }

 private:
  void take(const platform::Machine& m) {
    screen_ = host::ReadScreen(m);
    taken_ = true;
  }
  bool taken_ = false;
  host::PcScreen screen_;
};

struct Thumbnail {
  host::RgbImage image;
  std::vector<uint8_t> rgba;
};
Thumbnail& TheThumbnail() {
  static Thumbnail thumb;
  return thumb;
}

}  // namespace

extern "C" {

// Runs `program` ("fenwax" or "screenshow") with the host words `words` (one
// a line: host options anywhere before "--", then the program's words, host
// names of drive C: among them) on a colour adapter (mono 0) or a monochrome
// one unless the words say otherwise. With `at_s` >= 0 the same show as the
// last one (its start, the keys it got) is played on the fast clock up to
// machine time `at_s`, silently, and goes on in real time from there. Returns
// the exit status; -1 for an unknown program, -2 when the font cannot be
// loaded, -3 while another program runs, -4 for a command line the page
// refuses (fenwax_message() says why).
EMSCRIPTEN_KEEPALIVE int fenwax_run(const char* program, const char* words, int mono, double at_s) {
  Page& page = ThePage();
  if (page.machine) return -3;
  page.message.clear();
  page.piece.clear();
  std::string name = program;
  if (name != "fenwax" && name != "screenshow") return -1;
  const bool fenwax = name == "fenwax";
  host::HostOptions opt;
  opt.adapter = mono ? platform::Adapter::mono : platform::Adapter::color;
  if (!ReadPageLine(Lines(words), fenwax ? host::uses::everything : 0, opt, page.message))
    return -4;
  host::DosCommandLine dos_line;
  if (!host::MapHostWords(opt.words, kDriveC, std::string(kDriveC), dos_line, page.message))
    return -4;
  // Drive C: the page's folder; D:, E:, ... folders of host names outside it.
  host::HostDrives drives({kDriveC});
  for (const std::string& d : dos_line.drives) drives.add(d);
  std::vector<std::string> unplayable;
  if (fenwax) {
    platform::DosDisk disk(drives.drives());
    unplayable = host::UnplayableWords(dos_line, kDriveC, disk);
  }
  const bool on_mono = opt.adapter == platform::Adapter::mono;
  // --font=auto (or none): the adapter's own, the MDA's 9x14 on mono, the VGA's 8x16 on colour.
  std::string font_name =
      opt.font.empty() || opt.font == "auto" ? (on_mono ? "mda" : "vga") : opt.font;
  host::PsfFont& font = page.fonts[font_name];
  if (!font.loaded() && !LoadFont(font, font_name)) return -2;
  page.display = std::make_unique<web::CanvasDisplay>(font, opt.four_three);
  page.display->set_ice(opt.ice);
  const bool replay = at_s >= 0;
  const bool fast = opt.clock == platform::ClockKind::fast;
  platform::MachineConfig config;
  config.adapter = opt.adapter;
  config.clock = replay ? platform::ClockKind::fast : opt.clock;
  if (!replay || !page.started) page.start_ticks = host::LocalTicksSinceMidnight();
  page.started = true;
  config.start_ticks = page.start_ticks;
  config.command_tail = dos_line.tail;
  config.baud = opt.baud;
  // The keys: the script of --keys, or the page's; a replay gets the keys the
  // show got before, at their times.
  std::vector<web::PageKeys::Timed> script;
  if (opt.keys) {
    for (const host::ScriptedKey& k : *opt.keys)
      script.push_back({k.tick * platform::kTickCycles, k.key});
  } else if (replay) {
    script = page.last_keys;
  }
  platform::Cycles moment =
      replay ? platform::Cycles(std::ceil(at_s * double(platform::kPitHz))) : platform::kNever;
  page.keys.start(
      std::move(script), moment,
      [&page, fast] {
        // The moment of a replay: from here on the show is paced (unless it asked
        // for the fast clock), and heard.
        if (!page.machine) return;
        if (!fast) page.machine->follow_host_clock();
        page.speaker.power_on(double(page.machine->now()) / double(platform::kPitHz));
        page.speaker.set_silent(fast);
      },
      opt.keys.has_value());
  host::PieceWatcher piece(name, [&page, &opt](const std::string& title, bool ice) {
    page.piece = title;
    if (opt.ice_auto) page.display->set_ice(ice);
  });
  platform::Devices devices;
  devices.drives = drives.drives();
  devices.display = page.display.get();
  devices.keys = &page.keys;
  // Live sound follows real time; on the fast clock there is none to follow.
  devices.speaker = &page.speaker;
  page.speaker.set_silent(fast || replay);
  devices.host_clock = &page.clock;
  devices.observers.push_back(&piece);
  devices.observers.push_back(&page.display->scrollback());
  page.clock.stop(false);
  int status;
  {
    page.speaker.power_on();
    platform::Machine m(config, devices);
    page.machine = &m;
    struct Ended {
      Page& page;
      ~Ended() {
        page.machine = nullptr;
        page.player = nullptr;
        page.last_keys = page.keys.show_keys();
      }
    } ended{page};
    if (fenwax) {
      status = console::Run(m, [&page](console::Console& c) {
        player::Player p(c);
        page.player = &p;
        p.Main();
      });
    } else {
      status = screenshow::RunScreenshow(m);
    }
    page.end_s = double(m.now()) / double(platform::kPitHz);
  }
  for (const std::string& line : unplayable) page.message += line + "\n";
  return unplayable.empty() ? status : 2;
}

// The picture of the piece `name` (a host name of drive C:) played alone by
// fenwax /S0 on the fast clock, on a fresh PC without keys (a wait for a key
// ends it): RGBA, fenwax_thumbnail_width() x fenwax_thumbnail_height(); null
// when it cannot be played. Runs to its end at once (no Asyncify wait): for
// a worker's own instance of the page's PC, never the page's.
EMSCRIPTEN_KEEPALIVE const uint8_t* fenwax_thumbnail(const char* name) {
  Thumbnail& thumb = TheThumbnail();
  Page& page = ThePage();
  if (page.machine) return nullptr;
  host::DosCommandLine dos_line;
  std::string error;
  if (!host::MapHostWords({"/S0", name}, kDriveC, std::string(kDriveC), dos_line, error))
    return nullptr;
  host::PsfFont& font = page.fonts["vga"];
  if (!font.loaded() && !LoadFont(font, "vga")) return nullptr;
  platform::MachineConfig config;
  config.clock = platform::ClockKind::fast;
  config.start_ticks = host::LocalTicksSinceMidnight();
  config.command_tail = dos_line.tail;
  host::HostDrives drives({kDriveC});
  for (const std::string& d : dos_line.drives) drives.add(d);
  FirstMoment first;
  platform::Devices devices;
  devices.drives = drives.drives();
  devices.observers.push_back(&first);
  {
    platform::Machine m(config, devices);
    player::RunFenwax(m);
  }
  if (!first.taken()) return nullptr;
  thumb.image = host::RenderScreen(first.screen(), font, host::RenderOptions{});
  size_t pixels = size_t(thumb.image.width) * size_t(thumb.image.height);
  thumb.rgba.resize(pixels * 4);
  for (size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < 3; ++c) thumb.rgba[i * 4 + c] = thumb.image.rgb[i * 3 + c];
    thumb.rgba[i * 4 + 3] = 0xFF;
  }
  return thumb.rgba.data();
}
EMSCRIPTEN_KEEPALIVE int fenwax_thumbnail_width() {
  return TheThumbnail().image.width;
}
EMSCRIPTEN_KEEPALIVE int fenwax_thumbnail_height() {
  return TheThumbnail().image.height;
}

// What the last fenwax_run had to say: one line for a refused command line,
// or the words the PC could not play, each a line.
EMSCRIPTEN_KEEPALIVE const char* fenwax_message() {
  return ThePage().message.c_str();
}

// The piece playing (its own name and its SAUCE title, author, group and
// date, UTF-8), empty before the program reads one.
EMSCRIPTEN_KEEPALIVE const char* fenwax_piece() {
  return ThePage().piece.c_str();
}

// The show's speed step (/S0../S9, as the arrows change it); -1 when fenwax
// does not run.
EMSCRIPTEN_KEEPALIVE int fenwax_speed() {
  Page& page = ThePage();
  return page.player ? page.player->options().speed : -1;
}

// Pauses (1) the machine's clock or lets it go on (0); keys typed meanwhile
// wait for it.
EMSCRIPTEN_KEEPALIVE void fenwax_pause(int paused) {
  ThePage().clock.pause(paused != 0);
}
// Ends the program that runs at its next wait, as if its input had ended.
EMSCRIPTEN_KEEPALIVE void fenwax_stop() {
  if (ThePage().machine) ThePage().clock.stop(true);
}
EMSCRIPTEN_KEEPALIVE int fenwax_paused() {
  return ThePage().clock.paused() ? 1 : 0;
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
  // Blinking follows the machine's clock: a pause holds it too.
  (void)now_ms;
  return page.display ? page.display->frame(page.clock.ms()) : nullptr;
}
EMSCRIPTEN_KEEPALIVE int fenwax_frame_width() {
  return ThePage().display ? ThePage().display->width() : 0;
}
EMSCRIPTEN_KEEPALIVE int fenwax_frame_height() {
  return ThePage().display ? ThePage().display->height() : 0;
}

// The rows of the piece that went off the top of the screen, kept to look
// back at (while the program runs and after it), and how many rows up from
// the live screen the canvas shows.
EMSCRIPTEN_KEEPALIVE int fenwax_scroll_rows() {
  return ThePage().display ? int(ThePage().display->rows_kept()) : 0;
}
EMSCRIPTEN_KEEPALIVE int fenwax_scrolled_back() {
  return ThePage().display ? int(ThePage().display->scrolled_back()) : 0;
}
// Moves the canvas's view `rows` up (older) or, negative, down, input the PC
// never sees; 1 when it moved. Back at 0 the canvas follows the live screen.
EMSCRIPTEN_KEEPALIVE int fenwax_scroll(int rows) {
  return ThePage().display && ThePage().display->scroll(rows) ? 1 : 0;
}

// The running machine's time in seconds, -1 when no program runs.
EMSCRIPTEN_KEEPALIVE double fenwax_machine_seconds() {
  Page& page = ThePage();
  return page.machine ? double(page.machine->now()) / double(platform::kPitHz) : -1;
}

// Drive C: as DOS lists it, one file a line: DOS name (the alias of a host
// name that is no 8.3 name), size, host name and the SAUCE record's title,
// author, group and date (CCYYMMDD; UTF-8, empty without a record),
// separated by tabs.
EMSCRIPTEN_KEEPALIVE const char* fenwax_drive_listing() {
  static std::string listing;
  listing.clear();
  for (const platform::DirEntry& e : host::ListDosDirectory(kDriveC)) {
    if (e.attributes & platform::dos_attr::directory) continue;
    listing += e.dos_name + '\t' + std::to_string(e.size) + '\t' + e.host_name;
    std::optional<host::Sauce> sauce = host::ReadSauce(std::string(kDriveC) + "/" + e.host_name);
    if (sauce) {
      for (const std::string* field : {&sauce->title, &sauce->author, &sauce->group, &sauce->date})
        listing += '\t' + Utf8Of(*field);
    } else {
      listing += "\t\t\t\t";
    }
    listing += '\n';
  }
  return listing.c_str();
}

// The machine time at which the last program ended, in seconds; -1 before any.
EMSCRIPTEN_KEEPALIVE double fenwax_end_seconds() {
  return ThePage().end_s;
}

}  // extern "C"
