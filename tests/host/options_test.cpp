/*
 * Checks three stages of the host command line: words parsed into options and a command tail, the
 * option table held against both the README and the generated help, and key lists turned into
 * timed key presses. Most option tests go through Parse, which supplies the program name and
 * starts from fresh results, so nothing carries over between calls. The README test opens the file
 * under FENWAX_SOURCE_DIR, so the source tree must be there when the test runs.
 */
#include "host/options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "host/core/keyscript.h"

namespace {

struct Parsed {
  bool ok;
  host::HostOptions opt;
  std::string error;
};

Parsed Parse(std::vector<const char*> args) {
  // The words passed to the parser start with the program name, as in main's argv, so Parse({})
  // still gives a count of 1. The vector is taken by value, so the insertion leaves the caller's
  // list alone.
  args.insert(args.begin(), "fenwax");
  Parsed p;
  p.ok = host::ParseHostOptions(int(args.size()), args.data(), p.opt, p.error);
  return p;
}

TEST(HostOptions, OptionsStandAnywhereAndTheRestIsTheCommandTail) {
  auto p = Parse({"--clock=fast", "/S2", "art.ans"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.opt.clock, platform::ClockKind::fast);
  // Each word of the tail is preceded by a blank, the first included; with no words at all the
  // tail is empty, not a lone blank.
  EXPECT_EQ(p.opt.command_tail, " /S2 art.ans");

  // A "--" word is an option wherever it stands; "--" alone ends the options.
  p = Parse({"a.ans", "--ice", "/P", "--snapshot=late.png"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_TRUE(p.opt.ice);
  EXPECT_EQ(p.opt.snapshot, "late.png");
  EXPECT_EQ(p.opt.command_tail, " a.ans /P");
  // The first "--" is dropped and ends the options, so "--clock=fast" becomes a plain word and the
  // clock stays real. The second "--" comes after that end and is kept as a word.
  p = Parse({"--ice", "--", "--clock=fast", "b.ans", "--"});
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.opt.clock, platform::ClockKind::real);
  EXPECT_EQ(p.opt.command_tail, " --clock=fast b.ans --");
  // An unknown option after a DOS word is as wrong as before one.
  p = Parse({"a.ans", "--nope"});
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.error, "unknown option --nope (see --help)");
  // Each host word stays one word, blanks and all.
  p = Parse({"wfc screen.ans", "/S1"});
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.opt.words, (std::vector<std::string>{"wfc screen.ans", "/S1"}));

  p = Parse({});
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.opt.command_tail, "");
  EXPECT_EQ(p.opt.clock, platform::ClockKind::real);
  EXPECT_EQ(p.opt.display, host::DisplayKind::automatic);
}

TEST(HostOptions, EveryOptionOfTheTable) {
  // The upper-case ".WAV" is accepted here, while ".mp3" is among the refused values below. In the
  // key list, "x" has no tick of its own yet still counts as an item.
  auto p = Parse({"--display=none", "--adapter=mono", "--keys=right@5,x", "--stdin=in.txt",
                  "--stdout=-", "--audio=out.WAV", "--snapshot=s.png", "--dump=d.bin",
                  "--record=r.cast", "--baud=2400", "--colors=256", "--ice", "--font=f.psf"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.opt.display, host::DisplayKind::none);
  EXPECT_EQ(p.opt.adapter, platform::Adapter::mono);
  ASSERT_TRUE(p.opt.keys);
  EXPECT_EQ(p.opt.keys->size(), 2u);
  EXPECT_EQ(*p.opt.stdin_path, "in.txt");
  EXPECT_EQ(*p.opt.stdout_path, "-");
  EXPECT_EQ(p.opt.audio, "out.WAV");
  EXPECT_EQ(p.opt.snapshot, "s.png");
  EXPECT_EQ(p.opt.dump, "d.bin");
  EXPECT_EQ(p.opt.record, "r.cast");
  EXPECT_EQ(p.opt.baud, 2400u);
  EXPECT_EQ(p.opt.colors, host::ColorDepth::ansi256);
  EXPECT_TRUE(p.opt.ice);
  EXPECT_EQ(p.opt.font, "f.psf");
  // Plain --ice and --ice=auto set separate flags, each leaving the other false.
  EXPECT_FALSE(p.opt.ice_auto);
  p = Parse({"--ice=auto"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_FALSE(p.opt.ice);
  EXPECT_TRUE(p.opt.ice_auto);
  // Moments at machine times: in order, each once, fractions of a second allowed.
  p = Parse({"--each", "--at=10,2.5,0,10"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_TRUE(p.opt.each);
  EXPECT_EQ(p.opt.at_seconds, (std::vector<double>{0, 2.5, 10}));
  EXPECT_TRUE(Parse({"--help"}).opt.help);
  EXPECT_TRUE(Parse({"--version"}).opt.version);
}

TEST(HostOptions, BadOptionsAreOneClearLine) {
  struct Case {
    std::vector<const char*> args;
    // A part of the message that must appear, so a case can pin the full wording or just the
    // option's name.
    const char* says;
  } cases[] = {
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"--display=tv"}, "bad value \"tv\" for --display"},
      {{"--display"}, "needs a value"},
      {{"--clock=slow"}, "bad value \"slow\" for --clock"},
      {{"--adapter=ega"}, "bad value \"ega\" for --adapter"},
      {{"--audio=out.mp3"}, "--audio"},
      {{"--snapshot=x.jpg"}, "--snapshot"},
      {{"--baud=0"}, "--baud"},
      {{"--baud=fast"}, "--baud"},
      {{"--colors=8"}, "--colors"},
      {{"--ice=yes"}, "takes no value"},
      {{"--keys=left,bogus"}, "unknown key \"bogus\""},
      {{"--keys=x@5,y@3"}, "before the previous"},
      {{"--keys=x@"}, "bad tick"},
      {{"--each=yes"}, "takes no value"},
      {{"--at"}, "needs a value"},
      {{"--at=1,,2"}, "bad value \"1,,2\" for --at"},
      {{"--at=-1"}, "--at"},
      {{"--at=1.2.3"}, "--at"},
      {{"--at=1e3"}, "--at"},
      {{"--at=1000000"}, "--at"},
  };
  for (const auto& c : cases) {
    auto p = Parse(c.args);
    EXPECT_FALSE(p.ok) << c.args[0];
    EXPECT_NE(p.error.find(c.says), std::string::npos) << c.args[0] << ": " << p.error;
    EXPECT_EQ(p.error.find('\n'), std::string::npos);
  }
}

// The options as the README's "Host options" table lists them: the first
// cell of each row, `\|` read as `|`, "`--help`, `--version`" as two.
std::set<std::string> ReadmeOptions() {
  // If the README can't be opened the set stays empty, and the comparison with the table then
  // reports each option as lacking.
  std::ifstream in(std::string(FENWAX_SOURCE_DIR) + "/README.md");
  std::set<std::string> names;
  std::string line;
  bool in_section = false;
  while (std::getline(in, line)) {
    // Each second-level heading switches the section on or off. A "### " heading doesn't match the
    // prefix, so it leaves the section as it was.
    if (line.rfind("## ", 0) == 0) in_section = line == "## Host options";
    if (!in_section || line.rfind("| `--", 0) != 0) continue;
    // The cell ends at the first blank followed by a bar, so an escaped bar inside it must have no
    // blank before its backslash. For "| `--a=x\|y` | text" the search finds 12, and 10 characters
    // from position 2 give "`--a=x\|y`".
    std::string cell = line.substr(2, line.find(" |", 2) - 2);
    // Erasing the backslash leaves `at` on the bar itself, so the search resumes there without
    // skipping anything.
    for (size_t at = cell.find("\\|"); at != std::string::npos; at = cell.find("\\|", at))
      cell.erase(at, 1);
    std::stringstream parts(cell);
    std::string part;
    while (std::getline(parts, part, ',')) {
      // Taking what lies between the outer backquotes also drops the blank after a comma: "
      // `--version`" has them at 1 and 11, which leaves 9 characters. A synopsis containing a
      // comma would be split in two.
      size_t open = part.find('`'), close = part.rfind('`');
      names.insert(part.substr(open + 1, close - open - 1));
    }
  }
  return names;
}

TEST(HostOptions, TheReadmeListsTheOptionsOfTheTable) {
  std::set<std::string> table;
  for (const host::HostOption& row : host::HostOptionTable()) table.insert(row.synopsis);
  std::set<std::string> readme = ReadmeOptions();
  // Compared in both directions, so a mismatch names the option and the side that lacks it.
  for (const std::string& name : table) EXPECT_TRUE(readme.count(name)) << "README lacks " << name;
  for (const std::string& name : readme) EXPECT_TRUE(table.count(name)) << "no option " << name;
}

TEST(HostOptions, EveryRowOfTheTableIsParsedByItsName) {
  for (const host::HostOption& row : host::HostOptionTable()) {
    SCOPED_TRACE(row.synopsis);
    std::string synopsis = row.synopsis;
    EXPECT_EQ(synopsis.rfind(std::string("--") + row.name, 0), 0u);
    for (const char* name : {row.name, row.alias}) {
      // An alias is optional and null when a row has none.
      if (!name) continue;
      std::string word = std::string("--") + name;
      auto p = Parse({word.c_str()});
      // The word is given without a value, so options that require one fail here too; only the
      // "unknown option" message means the parser misses a row.
      EXPECT_EQ(p.error.find("unknown option"), std::string::npos) << p.error;
    }
  }
}

TEST(HostOptions, HelpListsWhatTheProgramUses) {
  host::ProgramHelp all;
  all.name = "fenwax";
  all.description = "plays";
  all.tail_usage = "FILE...";
  all.text = "DOS switches:\n  /R  again\n";
  all.moment = "each time a file has played";
  host::ProgramHelp none = all;
  none.name = "screenshow";
  none.tail_usage.clear();
  none.text.clear();
  none.moment = "at each page";
  // With no uses, only rows whose `needs` is 0 may be listed. `all` keeps the default, which must
  // cover the needs of every row for the checks below to hold.
  none.uses = 0;
  std::string with = host::HostOptionsHelp(all), without = host::HostOptionsHelp(none);

  EXPECT_NE(with.find("usage: fenwax [HOST OPTIONS] [--] FILE...\n"), std::string::npos) << with;
  EXPECT_NE(without.find("usage: screenshow [HOST OPTIONS]\n"), std::string::npos) << without;
  EXPECT_NE(with.find("DOS switches:\n  /R  again\n"), std::string::npos);
  EXPECT_NE(with.find("each time a file has played"), std::string::npos);
  EXPECT_NE(without.find("screen at each page,"), std::string::npos);
  EXPECT_EQ(with.find("{moment}"), std::string::npos);
  for (const host::HostOption& row : host::HostOptionTable()) {
    // The newline and two blanks tie the match to the start of a row, so a mention of the option
    // within other text doesn't count.
    std::string line = std::string("\n  ") + row.synopsis;
    EXPECT_NE(with.find(line), std::string::npos) << row.synopsis;
    EXPECT_EQ(without.find(line) != std::string::npos, row.needs == 0) << row.synopsis;
  }
  for (const std::string& text : {with, without}) {
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) EXPECT_LE(line.size(), 79u) << line;
  }
}

TEST(KeyList, ItemsTicksAndNames) {
  std::string error;
  auto keys =
      host::ParseKeyList("right@5,right@6,x@100,left,esc,enter,space,ctrl-c,up,down,A", error);
  ASSERT_TRUE(keys) << error;
  ASSERT_EQ(keys->size(), 11u);
  EXPECT_EQ((*keys)[0].tick, 5u);
  // An arrow key has no character: `ascii` is 0 and the scan code alone identifies it.
  EXPECT_EQ((*keys)[0].key.ascii, 0);
  EXPECT_EQ((*keys)[0].key.scan, 77);
  EXPECT_EQ((*keys)[2].key.ascii, 'x');
  EXPECT_EQ((*keys)[2].key.scan, 0x2D);
  EXPECT_EQ((*keys)[3].tick, 101u);  // one tick after the previous key
  EXPECT_EQ((*keys)[3].key.scan, 75);
  EXPECT_EQ((*keys)[4].key.ascii, 27);
  EXPECT_EQ((*keys)[5].key.ascii, 13);
  EXPECT_EQ((*keys)[6].key.ascii, ' ');
  EXPECT_EQ((*keys)[7].key.ascii, 3);
  EXPECT_EQ((*keys)[7].key.scan, 0x2E);
  EXPECT_EQ((*keys)[8].key.scan, 72);
  EXPECT_EQ((*keys)[9].key.scan, 80);
  EXPECT_EQ((*keys)[10].key.ascii, 'A');

  auto first = host::ParseKeyList("q", error);
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)[0].tick, 1u);  // one tick after power-on

  // A lone "@" is the key itself. In "@@3" the first is the key and the second introduces the
  // tick.
  auto at_sign = host::ParseKeyList("@,@@3", error);
  ASSERT_TRUE(at_sign) << error;
  EXPECT_EQ((*at_sign)[0].key.ascii, '@');
  EXPECT_EQ((*at_sign)[1].key.ascii, '@');
  EXPECT_EQ((*at_sign)[1].tick, 3u);
}

TEST(KeyList, ScriptDeliversKeysWhenDue) {
  std::string error;
  // Two keys may share a tick; only a tick lower than the previous key's is refused.
  host::ScriptKeys keys(*host::ParseKeyList("a@2,b@2,c@4", error));
  std::vector<platform::KeyPress> out;
  EXPECT_EQ(keys.next_due(), 2 * platform::kTickCycles);
  // Due times are in machine cycles, so one cycle before tick 2 delivers nothing.
  keys.collect(2 * platform::kTickCycles - 1, out);
  EXPECT_TRUE(out.empty());
  keys.collect(2 * platform::kTickCycles, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].ascii, 'b');
  EXPECT_FALSE(keys.ended());
  // collect appends to `out` and hands over each key once: the two already there plus "c" make 3.
  // Calling late, at tick 10 for a key due at 4, still delivers it.
  keys.collect(10 * platform::kTickCycles, out);
  EXPECT_EQ(out.size(), 3u);
  EXPECT_TRUE(keys.ended());
  EXPECT_EQ(keys.next_due(), platform::kNever);
}

}  // namespace
