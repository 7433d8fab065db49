#include "apps/launch.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "host/cli/dos_paths.h"
#include "host/cli/host_clock.h"
#include "host/cli/options.h"
#include "host/cli/streams.h"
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
  // Runs the program on a machine of these devices; the exit status.
  int run(const std::function<int(platform::Machine&)>& program);
  // After the program: the terminal given back, the files closed, the words
  // that could not be played said; 1 when a file could not be written, else 2
  // when a word was said, else the PC's `status`.
  int finish(int status);

  const host::HostOptions& opt;
  const ProgramInfo& info;
  std::string error;
  std::optional<std::string> c_folder = ".";  // drive C: when it is a host folder
  std::unique_ptr<platform::Drive> pack;      // drive C: when it is an art pack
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
  if (module) pack = host::PackDrive(*module, opt.dir, error);
  if (!pack) {
    if (!module) error = "cannot read " + opt.dir + " (--dir): " + error;
    Complain(info.name, error);
    return false;
  }
  c_folder.reset();
  devices.drive_c = pack.get();
  return true;
}

bool Run::map_host_paths() {
  // Host file names in the command tail become DOS paths, on C: (when it is a
  // host folder) or on further drives.
  if (!host::MapHostWords(opt.words, ".", c_folder, dos_line, error)) {
    Complain(info.name, error);
    return false;
  }
  if ((info.uses & host::uses::played_files) == 0) return true;
  // What the PC will not find, as its drives will show them.
  std::unique_ptr<platform::DosDisk> disk =
      pack ? std::make_unique<platform::DosDisk>(pack.get(), dos_line.drives)
           : std::make_unique<platform::DosDisk>(c_folder.value_or("."), dos_line.drives);
  unplayable = host::UnplayableWords(dos_line, ".", *disk);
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
  if (!opt.snapshot.empty()) {
    picture = std::make_unique<host::PictureObserver>(opt.snapshot, font, opt.ice);
    picture->set_look(font, look.four_three);
    devices.observers.push_back(picture.get());
  }
  if (!opt.canvas.empty()) {
    canvas = std::make_unique<host::CanvasObserver>(
        opt.canvas, font, opt.ice, [this](const std::string& m) { Complain(info.name, m); });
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
  if (opt.display == host::DisplayKind::window && !(module = host::SdlModule::Get(error)))
    Complain(info.name, "no window: " + error + "; running without a display");
  if (module) {
    window = std::make_unique<host::WindowDisplay>(module->window(), font, opt.ice);
    if (window->open(info.name, error)) {
      devices.display = window.get();
      window_keys = std::make_unique<host::WindowKeys>(*window);
      window_clock = std::make_unique<host::WindowClock>(*window);
      if (!opt.keys) devices.keys = window_keys.get();
      devices.host_clock = window_clock.get();
    } else {
      Complain(info.name, error + "; running without a display");
      window.reset();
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

int Run::run(const std::function<int(platform::Machine&)>& program) {
  platform::MachineConfig config;
  config.adapter = opt.adapter;
  config.clock = opt.clock;
  config.start_ticks = host::LocalTicksSinceMidnight();
  config.command_tail = dos_line.tail;
  config.host_dir = c_folder.value_or(".");
  config.more_drives = dos_line.drives;
  config.baud = opt.baud;

  int status;
  {
    platform::Machine machine(config, devices);
    status = program(machine);
  }
  return finish(status);
}

int Run::finish(int status) {
  terminal.close();
  // A file the run failed to write is the host's failure, whatever the PC's status.
  recorder.close();
  stdout_file.close();
  bool failed = false;
  for (const std::string* e :
       {&recorder.error(), &stdout_file.error(), &wav.error(),
        picture ? &picture->error() : nullptr, dump ? &dump->error() : nullptr,
        canvas ? &canvas->error() : nullptr, movie ? &movie->error() : nullptr}) {
    if (!e || e->empty()) continue;
    Complain(info.name, *e);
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
  Run run(opt, info);
  if (!run.open_drive() || !run.map_host_paths() || !run.load_font() || !run.open_streams() ||
      !run.open_outputs())
    return 2;
  run.attach_keys();
  run.attach_screen();
  run.watch_piece();
  return run.run(program);
}

}  // namespace apps
