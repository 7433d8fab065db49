// The host command line of both programs, as GNU programs read theirs: every
// word that starts with "--" is a host option wherever it stands, until "--"
// alone; every other word (and every word after "--") goes to the PC program,
// in order. One table of the options serves the parser and --help (and the
// README's and the manual pages' tables are checked against it).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/core/keyscript.h"
#include "platform/machine.h"

namespace host {

enum class DisplayKind : uint8_t { automatic = 0, terminal = 1, window = 2, none = 3 };
enum class ColorDepth : uint8_t { automatic = 0, ansi16 = 1, ansi256 = 2, truecolor = 3 };

struct HostOptions {
  DisplayKind display = DisplayKind::automatic;
  platform::Adapter adapter = platform::Adapter::color;
  platform::ClockKind clock = platform::ClockKind::real;
  std::optional<std::vector<ScriptedKey>> keys;  // --keys: a script instead of the host keyboard
  std::optional<std::string> stdin_path;         // --stdin: FILE or "-"
  std::optional<std::string> stdout_path;        // --stdout: FILE or "-"
  std::string audio = "auto";                    // auto, none, or FILE.wav
  std::string snapshot;                          // --snapshot=FILE.png
  std::string dump;                              // --dump=FILE
  std::string record;                            // --record=FILE.cast
  std::string movie;                             // --movie=FILE.gif
  std::string canvas;                            // --canvas=FILE.png
  bool each = false;                             // --each: a fresh PC for every file played
  std::vector<double> at_seconds;                // --at: further moments, in machine seconds
  uint32_t baud = 0;
  ColorDepth colors = ColorDepth::automatic;
  bool ice = false;
  bool ice_auto = false;     // --ice=auto: as the SAUCE record of the file playing says
  std::string font;          // --font=auto|cga|ega|mda|vga|vga9|FILE (PSF); empty: auto
  bool four_three = false;   // --aspect=4:3
  bool aspect_auto = false;  // --aspect=auto: as the SAUCE record of the file playing says
  bool info = false;         // --info: the files' SAUCE records told, nothing played
  bool mouse = false;        // --mouse: the terminal's mouse wheel scrolls back
  std::string dir;           // --dir=FOLDER|ARCHIVE: drive C: (empty: the current folder)
  bool help = false;
  bool version = false;
  std::vector<std::string> words;  // the PC program's words, each as one host word
  std::string command_tail;        // as the PSP holds it: " WORD WORD"
};

// The longest command tail DOS can hold.
constexpr size_t kMaxCommandTail = 126;

// What a program does that some host options are about; a program's --help
// leaves out the options of what it does not do, and its command line refuses
// them. fenwax does all of these; screenshow none.
namespace uses {
constexpr unsigned played_files = 1;     // it plays files from its disk (--baud, --dir)
constexpr unsigned speaker = 2;          // it sounds the speaker (--audio)
constexpr unsigned standard_output = 4;  // it writes to its standard output (--stdout)
constexpr unsigned everything = 7;
}  // namespace uses

// The program whose options are those that need any of `uses` ("fenwax").
const char* ProgramOfOption(unsigned needs);

// Parses argv[1..] for a program that does `program_uses`. On an unknown
// option, a bad value or an option of what the program does not do, returns
// false with one line in `error`.
bool ParseHostOptions(int argc, const char* const* argv, HostOptions& out, std::string& error,
                      unsigned program_uses = uses::everything);

// One word "--name=value" being read, for an option's setter.
struct OptionArg {
  std::string name;  // as typed (an option's other spelling included)
  std::string value;
  bool has_value = false;
  std::string* error = nullptr;

  bool need_value();  // false (with the error) without a value
  bool no_value();    // false when one was given
  bool bad_value(const std::string& allowed);
};

// One row of the option table: an option, or one form of it (--ice, --ice=auto:
// the first row of a name reads every form).
struct HostOption {
  const char* name;      // "display"
  const char* alias;     // another spelling ("colours"), or null
  const char* synopsis;  // "--display=auto|terminal|window|none", as --help and the README show it
  const char* help;      // for --help; "{moment}" stands for the program's moments
  unsigned needs;        // the `uses` a program must have to take it (see ProgramOfOption);
                         // 0: an option of every program
  bool (*set)(OptionArg& arg, HostOptions& out);
};
std::span<const HostOption> HostOptionTable();

// What --help says of a program besides its host options.
struct ProgramHelp {
  std::string name;         // "fenwax"
  std::string description;  // one line
  std::string tail_usage;   // the DOS command tail in the usage line; empty for none
  std::string text;         // the program's own part: its switches, its keys (may be empty)
  std::string moment;       // when it marks a moment, e.g. "each time a file has played"
  unsigned uses = uses::everything;
};
std::string HostOptionsHelp(const ProgramHelp& program);

}  // namespace host
