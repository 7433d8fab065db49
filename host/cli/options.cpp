/*
 * Turns the command line into HostOptions and the tail for the PC program, and prints the help,
 * both from the one table kOptions. ParseHostOptions sorts words into options and tail words; an
 * option word is split into an OptionArg, matched to its row and handed to that row's setter. A
 * setter checks the value, stores it and returns true, or leaves a message through
 * OptionArg::error and returns false, which ends the parse at the first bad option.
 * HostOptionsHelp walks the same rows with the same test of `needs`, so the help lists the options
 * that the parser accepts for that program.
 */
#include "host/cli/options.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "host/media/path_template.h"
#include "host/text/shown_text.h"

namespace host {

namespace {

// Only `s` is folded to lower case, and only for ASCII letters, so `suffix` must be given in lower
// case: "SHOT.PNG" ends in ".png", but nothing with a capital letter in `suffix` could match.
bool EndsWith(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char a = s[s.size() - suffix.size() + i];
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (a != suffix[i]) return false;
  }
  return true;
}

// The value as one of `words`, into `out`.
template <typename T>
bool Choose(OptionArg& arg, T& out, std::initializer_list<std::pair<const char*, T>> words,
            const char* allowed) {
  // The comparison below is exact, case included, and `out` keeps its earlier value when no word
  // matches.
  if (!arg.need_value()) return false;
  for (const auto& [word, value] : words) {
    if (arg.value == word) {
      out = value;
      return true;
    }
  }
  return arg.bad_value(allowed);
}

// A value that names a file (or "-"), kept as given.
bool Path(OptionArg& arg, std::string& out) {
  if (!arg.need_value()) return false;
  out = arg.value;
  return true;
}

// A path of the pictures, dumps and movies: %n, %a, %i and %% (host/media/path_template.h),
// ending in `suffix` when one is given.
bool PatternPath(OptionArg& arg, std::string& out, const char* suffix = nullptr) {
  if (!arg.need_value()) return false;
  // The suffix is tested before the template, so a path wrong in both ways is reported for its
  // suffix.
  if (suffix && !EndsWith(arg.value, suffix)) return arg.bad_value(std::string("a FILE") + suffix);
  std::string why;
  if (!CheckPathTemplate(arg.value, why)) {
    *arg.error = "bad value for --" + arg.name + ": " + why;
    return false;
  }
  out = arg.value;
  return true;
}

// Overload for options whose absence matters: `out` gets a value only once need_value() has
// accepted one, so an empty "--stdin=" is refused and never stored as an empty path.
bool Path(OptionArg& arg, std::optional<std::string>& out) {
  if (!arg.need_value()) return false;
  out = arg.value;
  return true;
}

// Can only switch `out` on: there is no form that switches a flag off again, and "--info=" is
// refused because the "=" alone counts as a value.
bool Flag(OptionArg& arg, bool& out) {
  if (!arg.no_value()) return false;
  out = true;
  return true;
}

// --at=SECONDS[,SECONDS...]: machine times, in ascending order, each once.
bool SetAt(OptionArg& a, HostOptions& o) {
  if (!a.need_value()) return false;
  const char* allowed = "seconds of machine time, e.g. 2.5,10: numbers from 0 to 999999";
  std::vector<double> times;
  size_t start = 0;
  for (;;) {
    size_t comma = a.value.find(',', start);
    // With "2.5,10" the first pass takes "2.5" and moves `start` to 4; the second finds no comma
    // and takes the rest, "10". A leading, doubled or trailing comma gives an empty item, which is
    // refused.
    std::string item = a.value.substr(start, comma == std::string::npos ? comma : comma - start);
    // Letting only digits and a single dot through keeps signs, exponents, "inf" and "nan" away
    // from strtod, so no time is negative. "5." and ".5" pass; "." alone has no digits and does
    // not.
    if (item.empty() || item.find_first_not_of("0123456789.") != std::string::npos ||
        item.find('.') != item.rfind('.') || item == ".")
      return a.bad_value(allowed);
    double s = std::strtod(item.c_str(), nullptr);
    // 999999 itself is allowed. A run of digits too long for a double becomes infinity and is
    // refused here too.
    if (s > 999999) return a.bad_value(allowed);
    times.push_back(s);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // unique() drops only neighbours that are equal, so the sort has to come first: "10,2.5,10"
  // becomes 2.5, 10.
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  // Stored only after every item has passed, and as a whole: a second --at replaces the times of
  // the first and does not add to them.
  o.at_seconds = std::move(times);
  return true;
}

// --ice, or --ice=auto: as the SAUCE record of the file playing says.
bool SetIce(OptionArg& a, HostOptions& o) {
  // "--ice=" is refused as well, since it has a value (an empty one) that is not "auto".
  if (a.has_value && a.value != "auto") return a.bad_value("it takes no value, or auto");
  // Both fields are written each time, so exactly one of them is true afterwards and the last
  // --ice on the command line wins.
  o.ice = !a.has_value;
  o.ice_auto = a.has_value;
  return true;
}

using DK = DisplayKind;
using CD = ColorDepth;
using platform::Adapter;
using platform::ClockKind;

// Each row holds the name, a second spelling or null, the synopsis, the help text, the `uses` bits
// the program must have (0 for none) and the setter. Row order is the order of the help. Two rows
// may share a name when one form has its own help or needs; they must then share the setter,
// because the parser calls that of the first row found.
constexpr HostOption kOptions[] = {
    {"display", nullptr, "--display=auto|terminal|window|none",
     "where the PC screen shows (auto: the terminal when there is one, else none)", 0,
     [](OptionArg& a, HostOptions& o) {
       return Choose(a, o.display,
                     {{"auto", DK::automatic},
                      {"terminal", DK::terminal},
                      {"window", DK::window},
                      {"none", DK::none}},
                     "auto, terminal, window or none");
     }},
    {"adapter", nullptr, "--adapter=color|mono",
     "CGA-class colour adapter (mode 3) or monochrome (mode 7)", 0,
     [](OptionArg& a, HostOptions& o) {
       return Choose(
           a, o.adapter,
           {{"color", Adapter::color}, {"colour", Adapter::color}, {"mono", Adapter::mono}},
           "color or mono");
     }},
    {"clock", nullptr, "--clock=real|fast", "real time, or virtual time that skips every wait", 0,
     [](OptionArg& a, HostOptions& o) {
       return Choose(a, o.clock, {{"real", ClockKind::real}, {"fast", ClockKind::fast}},
                     "real or fast");
     }},
    {"keys", nullptr, "--keys=LIST",
     "scripted key presses instead of the host keyboard, e.g. right@5,right@6,x@100 (a "
     "character, or left right up down esc enter space ctrl-c; @TICK = ticks since start)",
     0,
     [](OptionArg& a, HostOptions& o) {
       // Only a missing "=" is caught here; an empty list, as in "--keys=", goes on to
       // ParseKeyList, which decides about it.
       if (!a.has_value) return a.need_value();
       std::string why;
       auto keys = ParseKeyList(a.value, why);
       if (!keys) {
         *a.error = "bad --keys list: " + why;
         return false;
       }
       o.keys = std::move(*keys);
       return true;
     }},
    {"stdin", nullptr, "--stdin=FILE|-",
     "the PC's standard input redirected from FILE (or host stdin)", 0,
     [](OptionArg& a, HostOptions& o) { return Path(a, o.stdin_path); }},
    {"stdout", nullptr, "--stdout=FILE|-",
     "the PC's standard output redirected to FILE (or host stdout)", uses::standard_output,
     [](OptionArg& a, HostOptions& o) { return Path(a, o.stdout_path); }},
    {"audio", nullptr, "--audio=auto|none|FILE.wav", "live sound, none, or a WAV file",
     uses::speaker,
     [](OptionArg& a, HostOptions& o) {
       if (!a.need_value()) return false;
       // "auto" and "none" must be written just so, while the .wav ending may be in either case.
       if (a.value != "auto" && a.value != "none" && !EndsWith(a.value, ".wav"))
         return a.bad_value("auto, none or a FILE.wav");
       o.audio = a.value;
       return true;
     }},
    {"snapshot", nullptr, "--snapshot=FILE.png",
     "a picture of the screen {moment}, and at the end if no such moment came", 0,
     [](OptionArg& a, HostOptions& o) { return PatternPath(a, o.snapshot, ".png"); }},
    {"canvas", nullptr, "--canvas=FILE.png",
     "the whole piece as it went by at the same moments: the rows scrolled off the top, then "
     "the screen",
     0, [](OptionArg& a, HostOptions& o) { return PatternPath(a, o.canvas, ".png"); }},
    {"dump", nullptr, "--dump=FILE", "the raw text video memory at the same moments", 0,
     [](OptionArg& a, HostOptions& o) { return PatternPath(a, o.dump); }},
    {"at", nullptr, "--at=TIMES",
     "further moments of the snapshots, canvases and dumps at these machine times, seconds "
     "since the program started, e.g. 2.5,10",
     0, SetAt},
    {"movie", nullptr, "--movie=FILE.gif",
     "the show as an animated GIF, timed by the machine's clock (%n in these paths: the "
     "played file's own name, %a: its DOS name, %i: the moment's number, %%: a %)",
     0, [](OptionArg& a, HostOptions& o) { return PatternPath(a, o.movie, ".gif"); }},
    {"record", nullptr, "--record=FILE.cast",
     "an asciicast v2 recording of what the terminal shows", 0,
     [](OptionArg& a, HostOptions& o) { return Path(a, o.record); }},
    {"baud", nullptr, "--baud=N", "the played files arrive as over a serial line of N bit/s",
     uses::played_files,
     [](OptionArg& a, HostOptions& o) {
       if (!a.need_value()) return false;
       const char* allowed = "bits per second, 1 to 9999999";
       // At most seven digits keeps the number within 9999999, so the cast to 32 bits loses
       // nothing. Leading zeros count towards the seven: "0009600" is 9600, "00009600" is refused.
       if (a.value.find_first_not_of("0123456789") != std::string::npos || a.value.size() > 7)
         return a.bad_value(allowed);
       o.baud = uint32_t(std::strtoul(a.value.c_str(), nullptr, 10));
       // Zero passes the digit test and is refused here; bad_value() returns false, so the whole
       // expression is the setter's result.
       return o.baud != 0 || a.bad_value(allowed);
     }},
    {"colors", "colours", "--colors=auto|16|256|truecolor", "terminal colour depth", 0,
     [](OptionArg& a, HostOptions& o) {
       return Choose(a, o.colors,
                     {{"auto", CD::automatic},
                      {"16", CD::ansi16},
                      {"256", CD::ansi256},
                      {"truecolor", CD::truecolor}},
                     "auto, 16, 256 or truecolor");
     }},
    {"ice", nullptr, "--ice", "show the blink bit as a bright background", 0, SetIce},
    {"ice", nullptr, "--ice=auto", "the same for the files whose SAUCE record asks for it",
     uses::played_files, SetIce},
    {"font", nullptr, "--font=auto|cga|ega|mda|vga|vga9|FILE",
     "the font of the window and pictures: an adapter's own (auto: MDA on the mono adapter, "
     "VGA on colour, as the SAUCE record asks) or a PSF file",
     0, [](OptionArg& a, HostOptions& o) { return Path(a, o.font); }},
    {"aspect", nullptr, "--aspect=square|4:3|auto",
     "pictures, canvases and movies in square pixels or the monitor's 4:3 shape (auto: as the "
     "SAUCE record asks)",
     0,
     [](OptionArg& a, HostOptions& o) {
       if (!a.need_value()) return false;
       if (a.value != "square" && a.value != "4:3" && a.value != "auto")
         return a.bad_value("square, 4:3 or auto");
       // "square" is the case where both fields are false; writing both each time lets a later
       // --aspect undo an earlier one.
       o.four_three = a.value == "4:3";
       o.aspect_auto = a.value == "auto";
       return true;
     }},
    {"info", nullptr, "--info",
     "tell each named file's SAUCE record and how it would be shown, without playing",
     uses::played_files, [](OptionArg& a, HostOptions& o) { return Flag(a, o.info); }},
    {"mouse", nullptr, "--mouse",
     "in the terminal, the mouse wheel scrolls back through the rows that went off the top "
     "(the terminal's own selection then needs Shift)",
     0, [](OptionArg& a, HostOptions& o) { return Flag(a, o.mouse); }},
    {"each", nullptr, "--each",
     "every file of the play list played by a fresh PC of its own, one after the other, with "
     "the same switches (a key that ends a show ends the run)",
     uses::played_files, [](OptionArg& a, HostOptions& o) { return Flag(a, o.each); }},
    {"dir", nullptr, "--dir=FOLDER|ARCHIVE",
     "drive C:, the PC's current directory: a host folder (default: the current one) or an art "
     "pack (zip, 7z, rar, lha, tar), read-only",
     uses::played_files, [](OptionArg& a, HostOptions& o) { return Path(a, o.dir); }},
    {"help", nullptr, "--help", "this help", 0,
     [](OptionArg& a, HostOptions& o) { return Flag(a, o.help); }},
    {"version", nullptr, "--version", "the program's version", 0,
     [](OptionArg& a, HostOptions& o) { return Flag(a, o.version); }},
};

// The first row with the name or its alias, compared with case; null when there is none. For a
// name with two rows the caller still needs FormOf() to pick between them.
const HostOption* FindOption(const std::string& name) {
  for (const HostOption& row : kOptions)
    if (name == row.name || (row.alias && name == row.alias)) return &row;
  return nullptr;
}

// The row of the form `word` takes ("--ice=auto" has a row of its own), else `row`.
const HostOption& FormOf(const HostOption& row, const std::string& word) {
  // The whole word must equal the other row's synopsis. "--ice=auto" finds its own row; "--ice=x"
  // matches none, stays with the first row and is left to the setter to refuse.
  for (const HostOption& form : kOptions)
    if (&form != &row && std::string_view(form.name) == row.name && word == form.synopsis)
      return form;
  return row;
}

// Splits "--name=value"; `has_value` tells whether "=" stood there.
OptionArg SplitOption(const std::string& word, std::string& error) {
  // `word` must start with "--". For "--at=2.5,10" the "=" is at 4, so the name is the 2
  // characters from 2 on, "at", and the value is "2.5,10". Only the first "=" splits, so a value
  // may hold others.
  OptionArg arg;
  size_t eq = word.find('=');
  arg.has_value = eq != std::string::npos;
  arg.name = word.substr(2, arg.has_value ? eq - 2 : std::string::npos);
  arg.value = arg.has_value ? word.substr(eq + 1) : std::string();
  // The argument keeps a pointer to the caller's string, which must outlive it; setters write
  // their message there.
  arg.error = &error;
  return arg;
}

// `text` from column `indent` on, in lines of at most `width` columns.
void Wrap(std::string& out, const std::string& text, size_t column, size_t indent, size_t width) {
  // `column` is where the caller's text has already got to on the first line; later lines start at
  // `indent`.
  size_t pos = 0;
  while (pos < text.size()) {
    // The sizes are unsigned, so the subtraction is made only when it cannot wrap; a room of at
    // least 1 also keeps the loop moving forward.
    size_t room = width > column ? width - column : 1;
    size_t end = text.size();
    if (end - pos > room) {
      // The search may hit the space just past the room, since that space is not printed: with
      // width 79 and column 27, 52 characters fit and the break may be at the 53rd.
      end = text.rfind(' ', pos + room);
      // A word longer than the room is not cut: it runs over the edge up to the next space, or to
      // the end of the text.
      if (end == std::string::npos || end <= pos) end = text.find(' ', pos + room);
      if (end == std::string::npos) end = text.size();
    }
    out.append(text, pos, end - pos);
    out += '\n';
    pos = end;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    // Indenting only when text remains keeps trailing blanks off the end of the output.
    if (pos < text.size()) out.append(indent, ' ');
    column = indent;
  }
}

// The exit statuses, as one table: the PC program's own, then the host's.
std::string ExitStatusHelp(const ProgramHelp& program) {
  // A program with a usage text for its tail is taken to be the one that plays files, which
  // decides which statuses are listed.
  const bool player = !program.tail_usage.empty();
  std::string out =
      "Exit status:\n"
      "  0  the PC program ended (a runtime error's report on the screen too)\n";
  if (player)
    out +=
        "  2  the PC said \"Not Found!\" (DOS's \"file not found\"), or a word named no\n"
        "     host file, a folder or a file that cannot be read (a line each on stderr)\n";
  else
    out += "  3  the PC's memory cannot hold the program (\"Abnormal program termination\")\n";
  out +=
      "  1  the host failed during the run (a file it could not write: stderr says;\n"
      "     or the terminal hung up)\n"
      "  2  a bad option or value, or an output that cannot be written, found before\n"
      "     anything plays (one line on stderr)\n";
  return out;
}

std::string Replace(std::string s, const std::string& what, const std::string& with) {
  // The search goes on behind the inserted text, so a `with` that contains `what` is not replaced
  // again. `what` must not be empty.
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
  return s;
}

}  // namespace

// "--name" and "--name=" are refused alike, with the same message.
bool OptionArg::need_value() {
  if (has_value && !value.empty()) return true;
  *error = "option --" + name + " needs a value (--" + name + "=...)";
  return false;
}

bool OptionArg::no_value() {
  if (!has_value) return true;
  *error = "option --" + name + " takes no value";
  return false;
}

// The result is false in every case, so that a setter can report and fail in one return statement.
bool OptionArg::bad_value(const std::string& allowed) {
  *error = "bad value \"" + value + "\" for --" + name + " (" + allowed + ")";
  return false;
}

std::span<const HostOption> HostOptionTable() {
  return kOptions;
}

// Names the programs for the message about an option that this program lacks; `needs` is the mask
// of a table row.
const char* ProgramOfOption(unsigned needs) {
  return needs == 0 ? "fenwax and screenshow" : "fenwax";
}

// On false `error` holds the reason, and `out` may already carry the options before the bad one,
// so it should not be used. Options that do not appear keep whatever `out` held on entry; the
// words and the tail are replaced.
bool ParseHostOptions(int argc, const char* const* argv, HostOptions& out, std::string& error,
                      unsigned program_uses) {
  bool options_end = false;
  out.words.clear();
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    // Only the first lone "--" is swallowed; a later one is an ordinary word for the PC program.
    if (!options_end && word == "--") {
      options_end = true;
      continue;
    }
    // The length test comes before the indexing, so empty and one-letter words are never read past
    // their end. A single dash is no option: "-S.ANS" goes to the PC program.
    if (options_end || word.size() < 3 || word[0] != '-' || word[1] != '-') {
      out.words.push_back(std::move(word));
      continue;
    }
    OptionArg arg = SplitOption(word, error);
    const HostOption* row = FindOption(arg.name);
    if (!row) {
      error = "unknown option --" + Printable(arg.name) + " (see --help)";
      return false;
    }
    const HostOption& form = FormOf(*row, word);
    // All the bits the form needs must be among the program's. The form is tested, not the first
    // row, so a program without uses::played_files accepts "--ice" but refuses "--ice=auto".
    if ((form.needs & program_uses) != form.needs) {
      error = Printable(arg.has_value && &form != row ? word : "--" + arg.name) +
              " is an option of " + ProgramOfOption(form.needs);
      return false;
    }
    if (!row->set(arg, out)) {
      // Setters quote the value as it was typed, so the message goes through Printable in this one
      // place for all of them.
      error = Printable(error);
      return false;
    }
  }
  // Each word gets a blank before it, the first included: the words "A.ANS" and "/D5" give " A.ANS
  // /D5", and no words give an empty tail.
  std::string tail;
  for (const std::string& w : out.words) {
    tail += ' ';
    tail += w;
  }
  // Its length is checked once host names in it are DOS paths (host/cli/dos_paths.h).
  out.command_tail = tail;
  return true;
}

std::string HostOptionsHelp(const ProgramHelp& program) {
  constexpr size_t kHelpColumn = 27;
  constexpr size_t kWidth = 79;
  std::string out =
      program.name + " - " + program.description + "\n\nusage: " + program.name + " [HOST OPTIONS]";
  if (!program.tail_usage.empty()) out += " [--] " + program.tail_usage;
  out += "\n\n";
  if (!program.text.empty()) out += program.text + "\n";
  out +=
      "Host options (a word that starts with -- is one wherever it stands, until a\n"
      "lone --; every other word goes to the PC program):\n";
  for (const HostOption& row : kOptions) {
    if ((row.needs & program.uses) != row.needs) continue;
    std::string line = std::string("  ") + row.synopsis;
    // `line` already has its two leading blanks, and two more must separate it from the help. "
    // --clock=real|fast" is 19 long and shares its line; anything over 25 gets a line to itself,
    // and the help starts below it.
    if (line.size() + 2 > kHelpColumn) {
      out += line + "\n";
      line.clear();
    }
    // Pads to the help column; after the clear() above this is a line of 27 blanks, so Wrap starts
    // at the same column in both cases.
    line.resize(kHelpColumn, ' ');
    out += line;
    Wrap(out, Replace(row.help, "{moment}", program.moment), kHelpColumn, kHelpColumn, kWidth);
  }
  out += "\n" + ExitStatusHelp(program);
  return out;
}

}  // namespace host
