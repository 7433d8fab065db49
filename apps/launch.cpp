#include "apps/launch.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>

#include "host/cli/dos_paths.h"
#include "host/cli/host_clock.h"
#include "host/cli/options.h"
#include "host/cli/streams.h"
#include "host/cli/timed_moments.h"
#include "host/core/host_folder_drive.h"
#include "host/core/keyscript.h"
#include "host/core/local_time.h"
#include "host/media/dump.h"
#include "host/media/font.h"
#include "host/media/movie.h"
#include "host/media/output_file.h"
#include "host/media/path_template.h"
#include "host/media/picture.h"
#include "host/media/piece_watcher.h"
#include "host/media/sauce_info.h"
#include "host/media/wav.h"
#include "host/pack/pack_module.h"
#include "host/terminal/cast.h"
#include "host/terminal/terminal_host.h"
#include "host/text/shown_text.h"
#include "host/window/audio.h"
#include "host/window/sdl_module.h"
#include "host/window/window.h"

namespace apps {

namespace {

// One line on stderr; whatever host text it echoes (a path, a word, a pack's
// own message) shows its control bytes escaped.
void Complain(const std::string& program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program.c_str(), host::Printable(message).c_str());
}

// A run with nothing to show on whose streamed output (a recording, the PC's
// redirected output, the sound, a movie) can no longer be written has nothing
// left to make: it ends as soon as the file playing has played (a repeat
// would go on for nothing), the host's failure said as ever.
class EndWhenOutputFails : public platform::Observer {
 public:
  explicit EndWhenOutputFails(std::function<bool()> failed) : failed_(std::move(failed)) {}
  void moment(const platform::Machine&) override {
    if (failed_()) throw platform::ProgramExit{1};
  }
  void finish(const platform::Machine&, unsigned) override {}

 private:
  std::function<bool()> failed_;
};

// Every file the run will write, checked before any is opened: a path that
// cannot be written stops the run before it starts, and leaves nothing behind.
bool CheckOutputs(const host::HostOptions& opt, std::string& error) {
  const bool wav = opt.audio != "auto" && opt.audio != "none";
  const std::pair<std::string, bool> outputs[] = {
      {opt.stdout_path.value_or(""), false},
      {wav ? opt.audio : "", false},
      {opt.snapshot, true},  // rewritten whole, beside the file
      {opt.canvas, true},
      {opt.dump, true},
      {opt.movie, true},
      {opt.record, false},
  };
  for (const auto& [path, beside] : outputs)
    if (!path.empty() && !host::CheckOutputTarget(path, beside, error)) return false;
  return true;
}

// One run of a program: the host's side of the machine, the devices and what
// backs them, made from the host options before the PC starts and kept until
// it has ended.
struct Run {
  Run(const host::HostOptions& options, const ProgramInfo& program) : opt(options), info(program) {
    devices.host_clock = &clock;
  }
  // Each false with the reason told on stderr: nothing starts.
  bool open_drive();
  bool map_host_paths();
  bool load_font();
  bool open_streams();
  void open_live_sound();
  bool open_outputs();
  void attach_keys();
  void attach_screen();
  void watch_piece();
  // The moments at chosen times (--at), and the watch for a key that ends the
  // show when `watch_keys` is set (--each).
  void time_moments();
  // Drive C: and the mapped command tail of `plan`, instead of open_drive()
  // and map_host_paths() (a piece of --each).
  void use_drives_of(const Run& plan, std::string tail);
  // Runs the program on a machine of these devices; the exit status.
  int run(const std::function<int(platform::Machine&)>& program);
  // run() in two steps: the program's own status, then finish().
  int play(const std::function<int(platform::Machine&)>& program);
  // The terminal given back and the streams closed (again by finish()).
  void close_streams();
  // After the program: the terminal given back, the files closed, the words
  // that could not be played said; 1 when a file could not be written, else 2
  // when a word was said, else the PC's `status`.
  int finish(int status);

  const host::HostOptions& opt;
  const ProgramInfo& info;
  std::string error;
  std::optional<std::string> c_folder = ".";  // drive C: when it is a host folder
  std::unique_ptr<platform::Drive> pack;      // drive C: when it is an art pack
  host::FolderListings listings;  // each host folder listed once, for the mapping and the PC
  host::HostDrives folders;       // C: when it is a host folder, and D:, E:, ...
  host::DosCommandLine dos_line;
  std::vector<std::string> unplayable;  // lines to say once the program has ended
  bool help_hint = false;               // the words asked for help, or there were none
  platform::Devices devices;
  host::SteadyClock clock;
  host::PsfFont font;
  host::LookOptions look_options;
  host::PictureLook look;  // of the pictures now
  host::FontBook fonts{opt.font.empty() || opt.font == "auto"};
  std::unique_ptr<host::LookWatcher> looks;
  host::FileSource stdin_file;
  host::FileSink stdout_file;
  host::WavSpeaker wav;
  host::LiveSpeaker live{&clock};
  std::unique_ptr<host::PictureWorkers>
      workers;  // the pictures' threads, kept until they are written
  host::PictureWorkers* picture_workers = nullptr;  // these, or those of the whole --each run
  std::unique_ptr<host::PictureObserver> picture;
  std::unique_ptr<host::DumpObserver> dump;
  std::unique_ptr<host::CanvasObserver> canvas;
  std::unique_ptr<host::MovieRecorder> movie;
  std::unique_ptr<host::MovieDisplay> movie_display;
  host::CastRecorder recorder;
  std::unique_ptr<host::ScriptKeys> script;
  host::TerminalHost terminal;
  std::unique_ptr<host::CastDisplay> cast_display;
  std::unique_ptr<host::WindowDisplay> window;
  std::unique_ptr<host::WindowKeys> window_keys;
  std::unique_ptr<host::WindowClock> window_clock;
  std::unique_ptr<host::PieceWatcher> piece;
  std::unique_ptr<EndWhenOutputFails> end_when_output_fails;
  std::unique_ptr<host::TimedMoments> timed;
  bool watch_keys = false;
  bool hung_up = false;  // the terminal hung up during the run
};

bool Run::open_drive() {
  // Drive C:: a host folder (the current one unless --dir names another) or an
  // art pack, whose listing is read now.
  if (opt.dir.empty()) return true;
  struct stat st {};
  if (::stat(opt.dir.c_str(), &st) != 0) {
    Complain(info.name, "cannot open " + opt.dir + " (--dir): " + std::strerror(errno));
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    // A folder that cannot be listed would be an empty drive: said, not played.
    if (DIR* d = ::opendir(opt.dir.c_str())) {
      ::closedir(d);
    } else {
      Complain(info.name, "cannot open " + opt.dir + " (--dir): " + std::strerror(errno));
      return false;
    }
    c_folder = opt.dir;
    return true;
  }
  if (!S_ISREG(st.st_mode)) {  // a FIFO or a device would be waited on
    Complain(info.name, "cannot use " + opt.dir + " (--dir): neither a folder nor an archive file");
    return false;
  }
  // Read through the art pack module: a run that cannot load it cannot read
  // the pack, as one that names a damaged one.
  const host::PackModuleTable* module = host::PackModule(error);
  if (module)
    pack = host::PackDrive(*module, opt.dir, error,
                           [name = info.name](const std::string& line) { Complain(name, line); });
  if (!pack) {
    if (!module) error = "cannot read " + opt.dir + " (--dir): " + error;
    Complain(info.name, error);
    return false;
  }
  c_folder.reset();
  return true;
}

bool Run::map_host_paths() {
  // Host file names in the command tail become DOS paths, on C: (when it is a
  // host folder) or on further drives.
  if (!host::MapHostWords(opt.words, ".", c_folder, dos_line, error, &listings)) {
    Complain(info.name, error);
    return false;
  }
  // The PC's drives, sharing the listings the mapping read.
  if (pack) devices.drives.push_back(pack.get());
  if (c_folder) folders.add(*c_folder, &listings);
  for (const auto& d : dos_line.drives) folders.add(d, &listings);
  for (platform::Drive* d : folders.drives()) devices.drives.push_back(d);
  if ((info.uses & host::uses::played_files) == 0) return true;
  // What the PC will not find, as its drives will show them.
  platform::DosDisk disk(devices.drives);
  unplayable = host::UnplayableWords(dos_line, ".", disk);
  help_hint =
      opt.words.empty() || std::any_of(opt.words.begin(), opt.words.end(), host::IsHelpWord);
  return true;
}

bool Run::load_font() {
  // The font of the pictures and the window, read only when one draws (a
  // font named is checked whatever the run): FreeType, which reads the
  // adapters' fonts, is never loaded otherwise.
  const bool draws = !opt.snapshot.empty() || !opt.canvas.empty() || !opt.movie.empty() ||
                     opt.display == host::DisplayKind::window;
  if (!draws && (opt.font.empty() || opt.font == "auto")) return true;
  look_options = host::LookOptions{opt.font, opt.aspect_auto, opt.four_three};
  look = host::ChooseLook(look_options, opt.adapter, nullptr);
  const host::PsfFont* chosen = fonts.font(look, error);
  if (!chosen) {
    Complain(info.name, "cannot load the font " + error);
    return false;
  }
  font = *chosen;
  return true;
}

bool Run::open_streams() {
  // Files the run writes: checked, then opened before anything is shown, so
  // that a bad path is one line on stderr and nothing starts.
  if (!CheckOutputs(opt, error)) {
    Complain(info.name, error);
    return false;
  }
  if (opt.stdin_path) {
    if (!stdin_file.open(*opt.stdin_path, error)) {
      Complain(info.name, error);
      return false;
    }
    devices.stdin_file = &stdin_file;
  }
  if (opt.stdout_path) {
    if (!stdout_file.open(*opt.stdout_path, error)) {
      Complain(info.name, error);
      return false;
    }
    devices.stdout_file = &stdout_file;
  }
  if (opt.audio == "auto") {
    // Live sound follows real time; on the fast clock there is none to follow.
    if (opt.clock == platform::ClockKind::real) open_live_sound();
  } else if (opt.audio != "none") {
    if (!wav.open(opt.audio, error)) {
      Complain(info.name, error);
      return false;
    }
    devices.speaker = &wav;
  }
  return true;
}

void Run::open_live_sound() {
  // Without a device the show goes on in silence, as a PC without a speaker
  // would; a module that cannot be loaded is said once (by the window when
  // one is asked for too).
  if (const host::SdlModule* module = host::SdlModule::Get(error)) {
    if (live.open(module->audio())) devices.speaker = &live;
  } else if (opt.display != host::DisplayKind::window) {
    Complain(info.name, "no live sound: " + error + "; running without sound");
  }
}

bool Run::open_outputs() {
  if (!picture_workers && (!opt.snapshot.empty() || !opt.canvas.empty())) {
    workers = std::make_unique<host::PictureWorkers>();
    picture_workers = workers.get();
  }
  if (!opt.snapshot.empty()) {
    picture = std::make_unique<host::PictureObserver>(opt.snapshot, font, opt.ice, picture_workers);
    picture->set_look(font, look.four_three);
    devices.observers.push_back(picture.get());
  }
  if (!opt.canvas.empty()) {
    canvas = std::make_unique<host::CanvasObserver>(
        opt.canvas, font, opt.ice, [this](const std::string& m) { Complain(info.name, m); },
        host::CanvasObserver::kMaxRows, picture_workers);
    canvas->set_look(font, look.four_three);
    devices.observers.push_back(canvas.get());
  }
  if (!opt.dump.empty()) {
    dump = std::make_unique<host::DumpObserver>(opt.dump);
    devices.observers.push_back(dump.get());
  }
  if (!opt.movie.empty()) {
    movie = std::make_unique<host::MovieRecorder>(opt.movie, font, opt.ice);
    movie->set_four_three(look.four_three);
    devices.observers.push_back(movie.get());
  }
  if (!opt.record.empty() && !recorder.open(opt.record, 80, 25, error)) {
    Complain(info.name, error);
    return false;
  }
  return true;
}

void Run::attach_keys() {
  if (opt.keys) {
    script = std::make_unique<host::ScriptKeys>(*opt.keys);
    devices.keys = script.get();
  }
}

void Run::attach_screen() {
  // The screen: the terminal when asked for or, with auto, when there is one.
  if (opt.display == host::DisplayKind::terminal || opt.display == host::DisplayKind::automatic) {
    if (terminal.open(opt, error)) {
      terminal.attach(devices, clock, !opt.keys);
      if (recorder.is_open()) terminal.display().set_recorder(&recorder);
    } else if (opt.display == host::DisplayKind::terminal) {
      Complain(info.name, "no terminal to show the screen on (" + error + "); running without one");
    }
  }
  const host::SdlModule* module = nullptr;
  std::string no_window;
  if (opt.display == host::DisplayKind::window && !(module = host::SdlModule::Get(error)))
    no_window = "no window: " + error;
  if (module) {
    window = std::make_unique<host::WindowDisplay>(module->window(), font, opt.ice);
    if (window->open(info.name, error)) {
      devices.display = window.get();
      devices.observers.push_back(&window->scrollback());
      window_keys = std::make_unique<host::WindowKeys>(*window);
      window_clock = std::make_unique<host::WindowClock>(*window);
      if (!opt.keys) devices.keys = window_keys.get();
      devices.host_clock = window_clock.get();
    } else {
      no_window = error;
      window.reset();
    }
  }
  if (!no_window.empty()) {
    // No window to be had: the terminal when there is one, else no display.
    // Said before the terminal is taken, so that it stays on the shell's screen.
    std::string why;
    if (host::TerminalSession::Available()) {
      Complain(info.name, no_window + "; showing the screen in the terminal");
      if (terminal.open(opt, why)) {
        terminal.attach(devices, clock, !opt.keys);
        if (recorder.is_open()) terminal.display().set_recorder(&recorder);
      } else {
        Complain(info.name, "no terminal either (" + why + "); running without a display");
      }
    } else {
      Complain(info.name, no_window + "; running without a display");
    }
  }
  if (!devices.display && recorder.is_open()) {
    host::ColorDepth depth =
        opt.colors == host::ColorDepth::automatic ? host::ColorDepth::truecolor : opt.colors;
    cast_display = std::make_unique<host::CastDisplay>(
        recorder, host::ColorsFor(depth, nullptr, nullptr), opt.ice);
    devices.display = cast_display.get();
  }
  if (movie) {  // each frame to the movie, then to the screen
    movie_display = std::make_unique<host::MovieDisplay>(*movie, devices.display);
    devices.display = movie_display.get();
  }
}

void Run::watch_piece() {
  // The piece playing in the title bars and, with --ice=auto, its iCE flag in
  // every view of the screen; without either nothing is read.
  piece =
      std::make_unique<host::PieceWatcher>(info.name, [this](const std::string& title, bool ice) {
        if (terminal.is_open()) terminal.set_title(title);
        if (window) window->set_title(title);
        if (!opt.ice_auto) return;
        if (terminal.is_open()) terminal.display().set_ice(ice);
        if (window) window->set_ice(ice);
        if (cast_display) cast_display->set_ice(ice);
        if (picture) picture->set_ice(ice);
        if (canvas) canvas->set_ice(ice);
        if (movie) movie->set_ice(ice);
      });
  if (window) piece->set_record_listener([this](const std::string& l) { window->set_caption(l); });
  if (terminal.is_open() || window || opt.ice_auto) devices.observers.push_back(piece.get());
  // With --font=auto or --aspect=auto each piece's pictures as its record asks.
  if ((picture || canvas) && (opt.font.empty() || opt.font == "auto" || opt.aspect_auto)) {
    looks =
        std::make_unique<host::LookWatcher>(look_options, look, [this](const host::PictureLook& l) {
          std::string why;
          const host::PsfFont* f = fonts.font(l, why);
          if (!f) return;  // the font of the run stays
          if (picture) picture->set_look(*f, l.four_three);
          if (canvas) canvas->set_look(*f, l.four_three);
        });
    devices.observers.push_back(looks.get());
  }
  if (!terminal.is_open() && !window) {
    end_when_output_fails = std::make_unique<EndWhenOutputFails>([this] {
      return !recorder.error().empty() || !stdout_file.error().empty() || !wav.error().empty() ||
             (movie && !movie->error().empty());
    });
    devices.observers.push_back(end_when_output_fails.get());
  }
}

void Run::time_moments() {
  std::vector<platform::Observer*> takers;
  for (platform::Observer* o : {static_cast<platform::Observer*>(picture.get()),
                                static_cast<platform::Observer*>(canvas.get()),
                                static_cast<platform::Observer*>(dump.get())})
    if (o) takers.push_back(o);
  if (opt.at_seconds.empty() || takers.empty()) takers.clear();
  if (takers.empty() && !(watch_keys && devices.keys)) return;
  std::vector<platform::Cycles> times;
  if (!takers.empty())
    for (double s : opt.at_seconds) times.push_back(host::SecondsToCycles(s));
  timed = std::make_unique<host::TimedMoments>(std::move(times), devices.keys, std::move(takers));
  devices.keys = timed.get();
  devices.observers.push_back(timed.get());
}

void Run::use_drives_of(const Run& plan, std::string tail) {
  c_folder = plan.c_folder;
  devices.drives = plan.devices.drives;  // the plan's, which outlives the pieces
  dos_line.tail = std::move(tail);
  dos_line.drives = plan.dos_line.drives;
}

int Run::run(const std::function<int(platform::Machine&)>& program) {
  return finish(play(program));
}

int Run::play(const std::function<int(platform::Machine&)>& program) {
  platform::MachineConfig config;
  config.adapter = opt.adapter;
  config.clock = opt.clock;
  config.start_ticks = host::LocalTicksSinceMidnight();
  config.command_tail = dos_line.tail;
  config.baud = opt.baud;

  int status;
  {
    platform::Machine machine(config, devices);
    if (timed) timed->attach(&machine);
    status = program(machine);
  }
  return status;
}

void Run::close_streams() {
  hung_up = hung_up || terminal.hung_up();
  terminal.close();
  recorder.close();
  stdout_file.close();
}

int Run::finish(int status) {
  // A file the run failed to write is the host's failure, whatever the PC's status.
  close_streams();
  bool failed = false;
  for (const std::string* e :
       {&recorder.error(), &stdout_file.error(), &wav.error(),
        picture ? &picture->error() : nullptr, dump ? &dump->error() : nullptr,
        canvas ? &canvas->error() : nullptr, movie ? &movie->error() : nullptr}) {
    if (!e || e->empty()) continue;
    Complain(info.name, *e);
    failed = true;
  }
  if (hung_up) {
    // Said only where someone may read it: not on the terminal that is gone.
    if (!isatty(STDERR_FILENO)) Complain(info.name, "the terminal hung up; the show ended there");
    failed = true;
  }
  for (const std::string& line : unplayable) Complain(info.name, line);
  if (help_hint)
    Complain(info.name, info.name + " --help lists the switches, the keys and the host options");
  if (failed) return 1;
  return unplayable.empty() ? status : 2;
}

// --info: each file named told of, nothing played; 1 when one cannot be read.
int TellInfo(const host::HostOptions& opt, const ProgramInfo& info) {
  host::InfoOptions o{host::LookOptions{opt.font, opt.aspect_auto, opt.four_three}, opt.adapter,
                      opt.ice, opt.ice_auto};
  int status = 0, told = 0;
  std::string words = opt.command_tail, word, error, out;
  for (size_t at = 0; at <= words.size(); ++at) {
    if (at < words.size() && words[at] != ' ') {
      word += words[at];
      continue;
    }
    if (word.empty()) continue;
    ++told;
    if (host::DescribeFile(word, o, out, error)) {
      std::fputs(out.c_str(), stdout);
    } else {
      Complain(info.name, error);
      status = 1;
    }
    word.clear();
  }
  if (told == 0) {
    Complain(info.name, "--info tells of the files named after it: none was");
    return 2;
  }
  return status;
}

// ---------------------------------------------------------------------------
// --each: a PC per piece. The play list is made as the player makes it from
// the command tail (its words, its switches, /E.EXT listed by the PC's own
// directory search, at most as many entries as it holds); every entry is then
// played by a fresh machine of the same switches, one after the other.

// The entries the player's play list holds; later ones are left out.
constexpr size_t kPlayListEntries = 1000;

// The words of a command tail, blank-separated, any number of blanks.
std::vector<std::string> TailWords(const std::string& tail) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < tail.size()) {
    size_t end = tail.find(' ', at);
    if (end == std::string::npos) end = tail.size();
    if (end > at) words.push_back(tail.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// A switch of the player: a word with a "/" anywhere; its letter is its second character.
bool IsSwitch(const std::string& word) {
  return word.find('/') != std::string::npos;
}
char SwitchLetter(const std::string& word) {
  return word.size() > 1 ? word[1] : '\0';
}

// The files /E.EXT (`value`: what follows the E) adds, in the order the PC's
// find first/next give them on a machine of the run's drives; false when the
// search finds none (the player then stops with its own message).
bool ListExtension(const Run& plan, const std::string& value, std::vector<std::string>& out) {
  std::string extension = value;
  if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
  if (extension.size() > 3) extension.resize(3);
  const std::string pattern = "*." + extension;
  platform::MachineConfig config;
  platform::Devices devices;
  devices.drives = plan.devices.drives;
  platform::Machine m(config, devices);
  constexpr uint32_t kFindRecordBytes = 43, kNameAt = 0x1E, kNameBytes = 13;
  const uint32_t record = m.alloc(kFindRecordBytes);
  const uint32_t name = m.alloc(uint32_t(pattern.size()) + 1);
  for (size_t i = 0; i < pattern.size(); ++i) m.poke8(name + uint32_t(i), uint8_t(pattern[i]));
  m.poke8(name + uint32_t(pattern.size()), 0);
  m.dos().set_dta(record);  // INT 21h AH=1Ah
  if (m.dos().find_first(name, 0).ax != 0) return false;
  do {
    std::string found;
    for (uint32_t i = 0; i < kNameBytes; ++i) {
      const uint8_t c = m.peek8(record + kNameAt + i);
      if (c == 0) break;
      found += char(c);
    }
    out.push_back(found);
  } while (m.dos().find_next().ax == 0);
  return true;
}

// The tails of the pieces: the switches but /E with one entry each; empty when
// the tail names no file or an /E finds none (then the whole tail is played
// once, and the player says so as it would).
std::vector<std::string> PieceTails(const Run& plan) {
  std::string switches;
  std::vector<std::string> entries;
  bool none_found = false;
  for (const std::string& word : TailWords(plan.dos_line.tail)) {
    if (!IsSwitch(word)) {
      entries.push_back(word);
    } else if (SwitchLetter(word) == 'E') {
      none_found = !ListExtension(plan, word.substr(2), entries) || none_found;
    } else {
      switches += ' ' + word;
    }
  }
  if (entries.size() > kPlayListEntries) entries.resize(kPlayListEntries);
  std::vector<std::string> tails;
  if (none_found) return tails;
  for (const std::string& entry : entries) tails.push_back(switches + ' ' + entry);
  return tails;
}

// Whether the pattern `path` holds %`letter` (not a %% before it).
bool HasField(const std::string& path, char letter) {
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    if (path[i] != '%') continue;
    if (path[i + 1] == letter) return true;
    ++i;
  }
  return false;
}

int RunEach(const host::HostOptions& opt, const ProgramInfo& info,
            const std::function<int(platform::Machine&)>& program) {
  // Every piece counts its moments from 1: a path numbered by them alone would
  // be written by every piece in turn.
  for (const std::string* path : {&opt.snapshot, &opt.canvas, &opt.dump, &opt.movie}) {
    if (HasField(*path, 'i') && !HasField(*path, 'n')) {
      Complain(info.name, *path +
                              ": with --each every piece counts its moments from 1; name "
                              "the piece too (%n)");
      return 2;
    }
  }
  Run plan(opt, info);
  if (!plan.open_drive() || !plan.map_host_paths()) return 2;
  std::vector<std::string> tails = PieceTails(plan);
  if (tails.empty()) tails.push_back(plan.dos_line.tail);
  // After its file has played, /P waits for the key that ends its piece alone.
  bool pause = false;
  for (const std::string& word : TailWords(plan.dos_line.tail))
    pause = pause || (IsSwitch(word) && SwitchLetter(word) == 'P');
  if (!plan.load_font()) return 2;
  int worst = 0;
  host::PictureWorkers workers;  // one pool for the pictures of every piece
  // The pieces whose pictures may still be encoded while the next plays; each
  // is finished (its files written, its failures told) in turn.
  std::deque<std::pair<std::unique_ptr<Run>, int>> pending;
  auto settle = [&] {
    worst = std::max(worst, pending.front().first->finish(pending.front().second));
    pending.pop_front();
  };
  for (const std::string& tail : tails) {
    auto piece = std::make_unique<Run>(opt, info);
    piece->picture_workers = &workers;
    piece->use_drives_of(plan, tail);
    piece->font = plan.font;
    piece->look_options = plan.look_options;
    piece->look = plan.look;
    piece->watch_keys = true;
    if (!piece->open_streams() || !piece->open_outputs()) {
      while (!pending.empty()) settle();
      return 2;
    }
    piece->attach_keys();
    piece->attach_screen();
    piece->watch_piece();
    piece->time_moments();
    const int status = piece->play(program);
    piece->close_streams();
    const host::TimedMoments* keys = piece->timed.get();
    const bool ended = keys && keys->show_key() && !(pause && keys->show_key_after_moments() > 0);
    pending.emplace_back(std::move(piece), status);
    if (pending.size() > 2 * size_t(workers.threads())) settle();
    if (ended) break;
  }
  while (!pending.empty()) settle();
  // The words that named nothing the PC can play, said once for the run.
  for (const std::string& line : plan.unplayable) Complain(info.name, line);
  if (plan.help_hint)
    Complain(info.name, info.name + " --help lists the switches, the keys and the host options");
  if (!plan.unplayable.empty()) worst = std::max(worst, 2);
  return worst;
}

}  // namespace

int Launch(int argc, char** argv, const ProgramInfo& info,
           const std::function<int(platform::Machine&)>& program) {
  // A reader that goes away is a failed write (EPIPE), reported as such.
  std::signal(SIGPIPE, SIG_IGN);
  host::HostOptions opt;
  std::string error;
  if (!host::ParseHostOptions(argc, argv, opt, error, info.uses)) {
    Complain(info.name, error);
    return 2;
  }
  if (opt.help) {
    std::fputs(host::HostOptionsHelp(info).c_str(), stdout);
    return 0;
  }
  if (opt.version) {
    std::printf("%s %s\n", info.name.c_str(), FENWAX_VERSION);
    return 0;
  }
  host::SetPatternProgram(info.name, [&info](const std::string& m) { Complain(info.name, m); });
  if (opt.info) return TellInfo(opt, info);
  if (opt.each && (info.uses & host::uses::played_files)) return RunEach(opt, info, program);
  Run run(opt, info);
  if (!run.open_drive() || !run.map_host_paths() || !run.load_font() || !run.open_streams() ||
      !run.open_outputs())
    return 2;
  run.attach_keys();
  run.attach_screen();
  run.watch_piece();
  run.time_moments();
  return run.run(program);
}

}  // namespace apps
