// What the programs say of their options and what their manual pages and the
// README say agree: every option of --help, with every value it lists, is in
// each program's manual page and in one row of the README's tables (one table
// per task), and nothing else is; the manual pages have their sections, format
// without a warning, and read without artefacts once rendered.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

std::string Bin(const std::string& name) {
  const char* dir = std::getenv("FENWAX_BIN");
  return std::string(dir ? dir : FENWAX_BINARY_DIR "/apps") + "/" + name;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The options a piece of text names, as "--name" and, for every value it
// lists in lower case ("--display=auto|terminal", "--ice=auto"), "--name=value";
// placeholders in capitals (FILE, LIST, N) are left out.
void AddOptions(const std::string& text, std::set<std::string>& out) {
  static const std::regex option("--([a-z][a-z0-9-]*)(=([A-Za-z0-9.|@,-]*))?");
  for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) {
    std::string name = "--" + (*it)[1].str();
    out.insert(name);
    std::istringstream values((*it)[3].str());
    for (std::string v; std::getline(values, v, '|');) {
      bool placeholder = v.empty();
      for (char c : v) placeholder = placeholder || (c >= 'A' && c <= 'Z');
      if (!placeholder) out.insert(name + "=" + v);
    }
  }
}

// --help: the lines of its table start with the option.
std::set<std::string> HelpOptions(const std::string& program) {
  std::set<std::string> out;
  for (const std::string& line : Lines(Output(Bin(program) + " --help"))) {
    size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos || line.compare(at, 2, "--") != 0) continue;
    size_t end = line.find("  ", at);
    AddOptions(line.substr(at, end == std::string::npos ? end : end - at), out);
  }
  return out;
}

// A roff macro line's text: the words of the alternating-font macros (.BR,
// .BI, ...) joined, of .B and .I with blanks; escapes for fonts, hyphens and
// backslashes resolved.
std::string RoffText(const std::string& line) {
  std::string macro = line.substr(0, line.find(' '));
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (size_t i = macro.size(); i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  bool alternating = macro.size() == 3 && macro != ".TP" && macro != ".SH" && macro != ".SS";
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) text += (i && !alternating ? " " : "") + words[i];
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      plain += text[i];
      continue;
    }
    char e = text[++i];
    if (e == 'f' && i + 1 < text.size()) {
      ++i;  // a font change
    } else if (e == '-') {
      plain += '-';
    } else if (e == 'e') {
      plain += '\\';
    }  // \c, \& and the like print nothing
  }
  return plain;
}

// A manual page's option list: the tags of its HOST OPTIONS section.
std::set<std::string> ManOptions(const std::string& page) {
  std::set<std::string> out;
  std::vector<std::string> lines = Lines(page);
  bool in_section = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(".SH", 0) == 0) in_section = lines[i] == ".SH HOST OPTIONS";
    if (in_section && lines[i] == ".TP" && i + 1 < lines.size())
      AddOptions(RoffText(lines[i + 1]), out);
  }
  return out;
}

// The README's option tables: the first cell of each row under "Host options"
// and its task sections ("### Pictures and movies", ...), one set per row.
std::vector<std::set<std::string>> ReadmeRows(const std::string& readme) {
  std::vector<std::set<std::string>> rows;
  bool in_section = false;
  for (const std::string& line : Lines(readme)) {
    if (line.rfind("## ", 0) == 0) in_section = line == "## Host options";
    if (!in_section || line.rfind("| `", 0) != 0) continue;
    std::string cell;
    for (size_t i = 2; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
        cell += '|';
        ++i;
      } else if (line[i] == '|') {
        break;
      } else {
        cell += line[i];
      }
    }
    rows.emplace_back();
    AddOptions(cell, rows.back());
  }
  return rows;
}

std::set<std::string> ReadmeOptions(const std::string& readme) {
  std::set<std::string> out;
  for (const auto& row : ReadmeRows(readme)) out.insert(row.begin(), row.end());
  return out;
}

// The options the README's rows give more than once: an option with its value
// ("--ice=auto"), or one that takes no listed value ("--ice", "--snapshot"),
// in two rows of its tables.
std::string TwiceInReadme(const std::string& readme) {
  std::map<std::string, int> rows_of;
  for (const auto& row : ReadmeRows(readme)) {
    for (const std::string& option : row) {
      bool has_values = false;
      for (const std::string& other : row)
        has_values = has_values || other.rfind(option + "=", 0) == 0;
      if (!has_values) ++rows_of[option];
    }
  }
  std::string out;
  for (const auto& [option, n] : rows_of)
    if (n > 1) out += option + " ";
  return out;
}

std::string Join(const std::set<std::string>& s) {
  std::string out;
  for (const auto& x : s) out += x + " ";
  return out;
}

// What one list has that the other has not.
std::string Missing(const std::set<std::string>& from, const std::set<std::string>& in) {
  std::set<std::string> m;
  for (const auto& x : from)
    if (!in.count(x)) m.insert(x);
  return Join(m);
}

class Docs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(Bin("fenwax").c_str(), X_OK) != 0 || access(Bin("screenshow").c_str(), X_OK) != 0)
      GTEST_SKIP() << "the programs are not built in " << Bin("");
  }
  static std::string Source(const std::string& path) {
    return Slurp(std::string(FENWAX_SOURCE_DIR) + "/" + path);
  }
};

TEST_F(Docs, HelpManualPagesAndReadmeNameTheSameOptions) {
  std::set<std::string> readme = ReadmeOptions(Source("README.md"));
  for (const char* program : {"fenwax", "screenshow"}) {
    SCOPED_TRACE(program);
    std::set<std::string> help = HelpOptions(program);
    std::set<std::string> man = ManOptions(Source(std::string("dist/") + program + ".1"));
    ASSERT_TRUE(help.count("--display=window")) << Join(help);
    EXPECT_EQ(Missing(help, man), "") << "in --help, not in " << program << ".1";
    EXPECT_EQ(Missing(man, help), "") << "in " << program << ".1, not in --help";
    EXPECT_EQ(Missing(help, readme), "") << "in --help, not in the README's tables";
  }
  EXPECT_EQ(TwiceInReadme(Source("README.md")), "") << "in two rows of the README's tables";
  // The README's table holds the options of both programs; fenwax uses them
  // all, screenshow those of a program that plays no files and makes no sound.
  std::set<std::string> fenwax = HelpOptions("fenwax"), screenshow = HelpOptions("screenshow");
  ASSERT_TRUE(fenwax.count("--ice=auto")) << Join(fenwax);
  EXPECT_EQ(Missing(readme, fenwax), "") << "in the README's table, not in fenwax --help";
  EXPECT_EQ(Missing(readme, screenshow),
            "--audio --audio=auto --audio=none --baud --dir --each --ice=auto --info --stdout "
            "--stdout=- ")
      << "in the README's table, not in screenshow --help";
}

// The check itself: a page that leaves out an option or a value, or names one
// too many, is told apart.
TEST_F(Docs, TheComparisonSeesAnOptionOrAValueLeftOut) {
  std::string page =
      ".SH HOST OPTIONS\n.TP\n.BR \\-\\-display=auto | \\fIwindow\\fP\n"
      ".TP\n.BI \\-\\-dump= FILE\n.TP\n.BR \\-\\-help \", \" \\-\\-version\n"
      ".SH KEYS\n.TP\n.B \\-\\-not\\-an\\-option\n";
  std::set<std::string> expected = {"--display", "--display=auto", "--display=window",
                                    "--dump",    "--help",         "--version"};
  EXPECT_EQ(ManOptions(page), expected);
  std::string readme =
      "## Host options\n\n| option | meaning |\n|---|---|\n"
      "| `--display=auto\\|window` | where |\n| `--dump=FILE` | the `--x` |\n"
      "### Files\n\n| option | meaning |\n|---|---|\n"
      "| `--help`, `--version` | |\n## Other\n| `--y` | |\n";
  EXPECT_EQ(ReadmeOptions(readme), expected);
  EXPECT_EQ(TwiceInReadme(readme), "");
  // The same option in two task tables, with and without its value.
  EXPECT_EQ(TwiceInReadme(readme + "## Host options\n| `--dump=FILE` | |\n"
                                   "| `--display=window` | |\n| `--ice` | |\n"),
            "--display=window --dump ");
}

TEST_F(Docs, ManualPagesHaveTheirSectionsAndFormatCleanly) {
  struct Page {
    const char* name;
    std::vector<const char*> sections;
  } pages[] = {
      {"fenwax",
       {"NAME", "SYNOPSIS", "DESCRIPTION", "DOS SWITCHES", "HOST OPTIONS", "KEYS",
        "DOS CONVENTIONS", "EXIT STATUS", "EXAMPLES"}},
      {"screenshow",
       {"NAME", "SYNOPSIS", "DESCRIPTION", "HOST OPTIONS", "KEYS", "DOS CONVENTIONS", "EXIT STATUS",
        "EXAMPLES"}},
  };
  bool have_groff = std::system("groff --version >/dev/null 2>&1") == 0;
  for (const auto& p : pages) {
    SCOPED_TRACE(p.name);
    std::string path = std::string(FENWAX_SOURCE_DIR) + "/dist/" + p.name + ".1";
    std::string page = Slurp(path);
    for (const char* s : p.sections)
      EXPECT_NE(page.find(std::string("\n.SH ") + s + "\n"), std::string::npos) << s;
    if (!have_groff) continue;
    // Every warning groff knows of, on standard error; the text on standard output.
    std::string warnings = Output("groff -man -ww -z -t '" + path + "' 2>&1");
    EXPECT_EQ(warnings, "");
    std::string text = Output("groff -man -Tutf8 -P-c '" + path + "' 2>/dev/null");
    EXPECT_NE(text.find(std::string(p.name) + " - "), std::string::npos) << text;
  }
  if (!have_groff) GTEST_SKIP() << "groff is absent: sections checked, formatting not";
}

// What a rendered manual page shows that its writer did not mean: a number
// whose thousands separator came out as a dash ("10\\(en000" gives "10–000"),
// an escape printed as it stands ("\\fB", "\\(xx", "\\-"), or a hyphen or
// minus sign that is not ASCII, which breaks an option copied from the page.
std::string Artefacts(const std::string& text) {
  static const std::regex dashed_number("[0-9](\xe2\x80\x93|\xe2\x80\x94)[0-9]{3}(?![0-9])");
  static const std::regex escape("\\\\(f[BIRP1-4]|\\(..|\\*.|-|&)");
  static const std::regex hyphen("\xe2\x80\x90|\xe2\x80\x91|\xe2\x88\x92");
  std::string out;
  std::smatch m;
  if (std::regex_search(text, m, dashed_number)) out += "a dashed number '" + m.str() + "' ";
  if (std::regex_search(text, m, escape)) out += "an escape '" + m.str() + "' ";
  if (std::regex_search(text, m, hyphen)) out += "a non-ASCII hyphen ";
  return out;
}

// A manual page as man shows it, 80 columns wide (groff's text when man-db is
// absent); empty without either.
std::string Rendered(const std::string& path) {
  if (std::system("man --version >/dev/null 2>&1") == 0)
    return Output("MANWIDTH=80 man -l '" + path + "' 2>&1");
  if (std::system("groff --version >/dev/null 2>&1") == 0)
    return Output("groff -man -Tutf8 -P-c -rLL=80n '" + path + "' 2>&1");
  return "";
}

// The part of a rendered page under one heading.
std::string RenderedSection(const std::string& text, const std::string& heading) {
  size_t at = text.find("\n" + heading + "\n");
  if (at == std::string::npos) return "";
  size_t end = at + heading.size() + 2;
  while (end < text.size()) {
    size_t next = text.find('\n', end);
    if (next == std::string::npos) next = text.size();
    if (end < next && text[end] >= 'A' && text[end] <= 'Z') break;  // the next heading
    end = next + 1;
  }
  return text.substr(at, end - at);
}

TEST_F(Docs, ManualPagesRenderWithoutArtefactsAndNameTheirStatusesAndFiles) {
  if (Rendered(std::string(FENWAX_SOURCE_DIR) + "/dist/fenwax.1").empty())
    GTEST_SKIP() << "neither man nor groff is installed (groff-base)";
  struct Page {
    const char* name;
    std::vector<const char*> files;
  } pages[] = {
      {"fenwax", {"default8x16.psf.gz", "fenwax-sdl.so", "fenwax-pack.so"}},
      {"screenshow", {"default8x16.psf.gz", "fenwax-sdl.so"}},
  };
  static const std::regex status_tag("\\n {7}([0-9]+) ");
  for (const auto& p : pages) {
    SCOPED_TRACE(p.name);
    std::string text = Rendered(std::string(FENWAX_SOURCE_DIR) + "/dist/" + p.name + ".1");
    EXPECT_EQ(Artefacts(text), "");
    EXPECT_TRUE(std::regex_search(text, std::regex("10,000\\s+rows"))) << text;
    std::string statuses = RenderedSection(text, "EXIT STATUS");
    std::set<std::string> tags;
    for (std::sregex_iterator it(statuses.begin(), statuses.end(), status_tag), end; it != end;
         ++it)
      tags.insert((*it)[1]);
    for (const char* status : {"0", "1", "2"}) EXPECT_TRUE(tags.count(status)) << statuses;
    std::string files = RenderedSection(text, "FILES");
    for (const char* f : p.files) EXPECT_NE(files.find(f), std::string::npos) << f << files;
  }
}

// The artefact check itself, on small pages of the faults it looks for.
TEST_F(Docs, TheRenderingCheckSeesTheArtefacts) {
  if (Rendered(std::string(FENWAX_SOURCE_DIR) + "/dist/fenwax.1").empty())
    GTEST_SKIP() << "neither man nor groff is installed (groff-base)";
  struct Case {
    const char* roff;
    const char* found;
  } cases[] = {
      {"at most 10,000 rows; \\-\\-dir=\\fIPACK\\fP", ""},
      {"at most 10\\(en000 rows", "a dashed number"},
      {"the \\efB option", "an escape"},
  };
  char dir[] = "/tmp/fenwax-docs-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/t.1";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.roff);
    std::ofstream(path) << ".TH T 1\n.SH NAME\nt \\- a test\n.SH DESCRIPTION\n" << c.roff << "\n";
    std::string found = Artefacts(Rendered(path));
    if (*c.found)
      EXPECT_NE(found.find(c.found), std::string::npos) << found;
    else
      EXPECT_EQ(found, "");
  }
  EXPECT_EQ(Artefacts("--dir\xe2\x80\x90x"), "a non-ASCII hyphen ");
  std::remove(path.c_str());
  rmdir(dir);
}

}  // namespace
