/*
 * Turns the words of a command line into a HostOptions and makes the usage text. Parsing goes from
 * the left: each option is split at its equals sign, its value checked and stored, until a word
 * that is no option or a bare pair of dashes; the words left are joined into the tail for the PC
 * program. A bad option ends the parse with a message in the caller's string. Paths are stored as
 * given, without being opened here.
 */
#include "host/options.h"

#include <cstdlib>

namespace host {

namespace {

// Folds only the letters of `s`, so `suffix` must be given in lower case: ".wav" matches
// "SHOW.WAV", while ".WAV" would match nothing.
bool EndsWith(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char a = s[s.size() - suffix.size() + i];
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (a != suffix[i]) return false;
  }
  return true;
}

// Splits "--name=value" into name and value; `has_value` tells whether "=" stood there.
void SplitOption(const std::string& arg, std::string& name, std::string& value, bool& has_value) {
  // The caller has made sure of two dashes and a third character, so the equals sign is at index 2
  // or later and eq - 2 cannot wrap. In "--baud=2400" it is at 6, and four characters from index 2
  // give "baud". The first one splits; a value may hold more.
  size_t eq = arg.find('=');
  has_value = eq != std::string::npos;
  name = arg.substr(2, has_value ? eq - 2 : std::string::npos);
  value = has_value ? arg.substr(eq + 1) : std::string();
}

}  // namespace

// On false, the options before the bad one are already in `out`. Fields no option names keep what
// the caller put there, and of an option given twice the last one holds.
bool ParseHostOptions(int argc, const char* const* argv, HostOptions& out, std::string& error) {
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    // The dashes themselves are dropped, so a program word that looks like an option can still
    // reach the tail: "-- --help" gives " --help".
    if (arg == "--") {
      ++i;
      break;
    }
    // An empty word, "-" or "-x" stops the loop without being consumed and becomes the first word
    // of the tail; options after it go there too.
    if (arg.size() < 3 || arg[0] != '-' || arg[1] != '-') break;
    std::string name, value;
    bool has_value = false;
    SplitOption(arg, name, value, has_value);
    auto need_value = [&]() {
      if (!has_value || value.empty()) {
        error = "option --" + name + " needs a value (--" + name + "=...)";
        return false;
      }
      return true;
    };
    auto no_value = [&]() {
      if (has_value) {
        error = "option --" + name + " takes no value";
        return false;
      }
      return true;
    };
    // Returns false in every case, so a branch can set the message and leave in one return.
    auto bad_value = [&](const std::string& allowed) {
      error = "bad value \"" + value + "\" for --" + name + " (" + allowed + ")";
      return false;
    };
    if (name == "display") {
      if (!need_value()) return false;
      if (value == "auto")
        out.display = DisplayKind::automatic;
      else if (value == "terminal")
        out.display = DisplayKind::terminal;
      else if (value == "window")
        out.display = DisplayKind::window;
      else if (value == "none")
        out.display = DisplayKind::none;
      else
        return bad_value("auto, terminal, window or none");
    } else if (name == "adapter") {
      if (!need_value()) return false;
      if (value == "color" || value == "colour")
        out.adapter = platform::Adapter::color;
      else if (value == "mono")
        out.adapter = platform::Adapter::mono;
      else
        return bad_value("color or mono");
    } else if (name == "clock") {
      if (!need_value()) return false;
      if (value == "real")
        out.clock = platform::ClockKind::real;
      else if (value == "fast")
        out.clock = platform::ClockKind::fast;
      else
        return bad_value("real or fast");
    } else if (name == "keys") {
      // An empty list passes here, unlike an empty value elsewhere: "--keys=" goes on to
      // ParseKeyList. Without an equals sign need_value sets the message and returns false.
      if (!has_value) return need_value();
      std::string why;
      auto keys = ParseKeyList(value, why);
      if (!keys) {
        error = "bad --keys list: " + why;
        return false;
      }
      out.keys = std::move(*keys);
    } else if (name == "stdin") {
      if (!need_value()) return false;
      out.stdin_path = value;
    } else if (name == "stdout") {
      if (!need_value()) return false;
      out.stdout_path = value;
    } else if (name == "audio") {
      if (!need_value()) return false;
      if (value != "auto" && value != "none" && !EndsWith(value, ".wav"))
        return bad_value("auto, none or a FILE.wav");
      out.audio = value;
    } else if (name == "snapshot") {
      if (!need_value()) return false;
      if (!EndsWith(value, ".png")) return bad_value("a FILE.png");
      out.snapshot = value;
    } else if (name == "dump") {
      if (!need_value()) return false;
      out.dump = value;
    } else if (name == "record") {
      if (!need_value()) return false;
      out.record = value;
    } else if (name == "baud") {
      if (!need_value()) return false;
      // Digits alone keep signs and spaces from strtoul, and seven of them at most keep the result
      // within 32 bits. Leading zeros count: "00002400" is refused for its eight characters.
      if (value.find_first_not_of("0123456789") != std::string::npos || value.size() > 7)
        return bad_value("bits per second, 1 to 9999999");
      out.baud = uint32_t(std::strtoul(value.c_str(), nullptr, 10));
      if (out.baud == 0) return bad_value("bits per second, 1 to 9999999");
    } else if (name == "colors" || name == "colours") {
      if (!need_value()) return false;
      if (value == "auto")
        out.colors = ColorDepth::automatic;
      else if (value == "16")
        out.colors = ColorDepth::ansi16;
      else if (value == "256")
        out.colors = ColorDepth::ansi256;
      else if (value == "truecolor")
        out.colors = ColorDepth::truecolor;
      else
        return bad_value("auto, 16, 256 or truecolor");
    } else if (name == "ice") {
      // Both fields are set each time, so the later of two wins whole: "--ice=auto" and then
      // "--ice" leaves ice true and ice_auto false. "--ice=" is refused.
      if (has_value && value != "auto") return bad_value("it takes no value, or auto");
      out.ice = !has_value;
      out.ice_auto = has_value;
    } else if (name == "font") {
      if (!need_value()) return false;
      out.font = value;
    } else if (name == "help") {
      if (!no_value()) return false;
      // Parsing goes on, so a bad option further along still fails the whole call.
      out.help = true;
    } else if (name == "version") {
      if (!no_value()) return false;
      out.version = true;
    } else {
      error = "unknown option --" + name + " (see --help)";
      return false;
    }
  }
  std::string tail;
  // The first word gets a space before it too: "a" and "b" give " a b", and no words give an empty
  // tail.
  for (; i < argc; ++i) {
    tail += ' ';
    tail += argv[i];
  }
  // Its length is checked once host names in it are DOS paths (host/dos_paths.h).
  out.command_tail = tail;
  return true;
}

// Nothing ties this text to ParseHostOptions: a new option or value has to be entered in both.
std::string HostOptionsHelp(const std::string& program, const std::string& tail_usage) {
  return "usage: " + program + " [HOST OPTIONS] [--] " + tail_usage +
         "\n"
         "\n"
         "Host options (they come first; every other word goes to the PC program):\n"
         "  --display=auto|terminal|window|none  where the PC screen shows (auto: the terminal\n"
         "                                       when there is one, else none)\n"
         "  --adapter=color|mono     CGA-class colour adapter (mode 3) or monochrome (mode 7)\n"
         "  --clock=real|fast        real time, or virtual time that skips every wait\n"
         "  --keys=LIST              scripted key presses instead of the host keyboard, e.g.\n"
         "                           right@5,right@6,x@100 (a character, or left right up down\n"
         "                           esc enter space ctrl-c; @TICK = ticks since start)\n"
         "  --stdin=FILE|-           the PC's standard input redirected from FILE (or host stdin)\n"
         "  --stdout=FILE|-          the PC's standard output redirected to FILE (or host stdout)\n"
         "  --audio=auto|none|FILE.wav  live sound, none, or a WAV file\n"
         "  --snapshot=FILE.png      a picture of the screen when a file has played / a page\n"
         "                           is painted, and at the end if no such moment came\n"
         "  --dump=FILE              the raw text video memory at the same moments\n"
         "  --record=FILE.cast       an asciicast v2 recording of what the terminal shows\n"
         "  --baud=N                 the played files arrive as over a serial line of N bit/s\n"
         "  --colors=auto|16|256|truecolor  terminal colour depth\n"
         "  --ice                    show the blink bit as a bright background\n"
         "  --ice=auto               the same for the files whose SAUCE record asks for it\n"
         "  --font=FILE              a PSF font for the window and pictures\n"
         "  --help, --version\n"
         "\n"
         "DOS conventions: names are upper-cased and matched without regard to case;\n"
         "use \\ between directories (a word with / is a switch).\n"
         "\n"
         "Exit status: the PC program's own (0); 1 when the host failed during the run\n"
         "(a file it could not write: the message says which); 2 for a bad option or a\n"
         "file that cannot be read or written, found before anything plays.\n";
}

}  // namespace host
