// Art packs as drive C:: an archive seen by DOS as the folder it was made
// from (names, aliases, find records, the bytes of each file, the order of
// /E), and what cannot be read: no archive, a damaged one, a password, an
// entry too large, an entry that stops decompressing halfway.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <map>

#include "host/pack/archive_drive.h"
#include "host/pack_module.h"
#include "host/piece_watcher.h"
#include "platform/machine.h"
#include "player/player.h"
#include "tests/host/pack_fixture.h"
#include "tests/host/sauce_fixture.h"
#include "tests/support/harness.h"

namespace {

using pack_test::MakePack;
using pack_test::PackFile;
using platform::DosResult;
using platform::Machine;

uint32_t Name(Machine& m, const std::string& s) {
  uint32_t a = m.alloc(uint32_t(s.size() + 1));
  for (size_t i = 0; i < s.size(); ++i) m.poke8(a + uint32_t(i), uint8_t(s[i]));
  m.poke8(a + uint32_t(s.size()), 0);
  return a;
}

std::string NameAt(const Machine& m, uint32_t a) {
  std::string s;
  while (m.peek8(a)) s.push_back(char(m.peek8(a++)));
  return s;
}

// The bytes of a file through DOS, then how its reading ended ("end" or "error N").
std::string ReadAll(Machine& m, const std::string& name) {
  DosResult r = m.dos().open(Name(m, name), 0);
  if (r.carry) return "open error " + std::to_string(r.ax);
  uint16_t handle = r.ax;
  uint32_t buf = m.alloc(512);
  std::string s;
  for (;;) {
    DosResult rr = m.dos().read(handle, buf, 512);
    if (rr.carry) {
      s += "|error " + std::to_string(rr.ax);
      break;
    }
    if (rr.ax == 0) {
      s += "|end";
      break;
    }
    for (uint16_t i = 0; i < rr.ax; ++i) s.push_back(char(m.peek8(buf + i)));
  }
  m.dos().close(handle);
  return s;
}

// Every entry of a folder and the folders in it, as find first/next give them
// (hidden ones and folders too): name, attribute, time, date, size, and each
// file's bytes read by its DOS path. `stamps` false leaves out the folders' own
// time and date.
std::string Tree(Machine& m, const std::string& folder, bool stamps = true) {
  uint32_t dta = m.alloc(43);
  m.dos().set_dta(dta);
  std::vector<std::pair<std::string, uint8_t>> found;
  std::string out;
  DosResult r = m.dos().find_first(Name(m, folder + "*.*"), 0x12);
  while (!r.carry) {
    std::string name = NameAt(m, dta + 0x1E);
    uint8_t attr = m.peek8(dta + 0x15);
    bool dir = attr & 0x10;
    out += folder + name + " attr " + std::to_string(attr);
    if (!dir || stamps)
      out += " time " + std::to_string(m.peek16(dta + 0x16)) + " date " +
             std::to_string(m.peek16(dta + 0x18));
    out += " size " + std::to_string(m.peek16(dta + 0x1A) | (m.peek16(dta + 0x1C) << 16)) + "\n";
    found.emplace_back(name, attr);
    r = m.dos().find_next();
  }
  for (const auto& [name, attr] : found) {
    if (attr & 0x10)
      out += Tree(m, folder + name + "\\", stamps);
    else
      out += "  " + ReadAll(m, folder + name) + "\n";
  }
  return out;
}

// Files with names of every kind: 8.3 in mixed case, long, two dots, hidden,
// names that share an alias basis, and a folder with a long name inside.
const std::vector<PackFile> kFiles = {
    {"sub/", ""},
    {"Art.ans", "ART\x1a"},
    {"readme", "readme!"},
    {"Long Name.ans", "long one"},
    {"longname.text", "long two"},
    {"my.file.ans", "dots"},
    {".hidden", "h"},
    {"sub/inner.ans", "inner"},
    {"sub/Deeper Name.ans", "deeper\r\nand deeper"},
    {"Beta.ANS", "\x1b[1;31mbeta"},
    {"zeta.ans", std::string(3000, 'z')},
};

// Every case on the pack library itself and through the art pack module of
// this build, as the programs read a pack (the module's plain interface must
// give the PC the same drive).
class Pack : public ::testing::TestWithParam<bool> {
 protected:
  // The archive in the host file `path` as a drive, or null with `error`.
  // The lines said about it go to notices_.
  std::unique_ptr<platform::Drive> OpenPath(const std::string& path, std::string& error) {
    auto notice = [this](const std::string& line) { notices_.push_back(line); };
    if (!GetParam()) return host::ArchiveDrive::Open(path, error, notice);
    static const host::PackModuleTable* module = [] {
      std::string why;
      auto* m = host::OpenPackModule(std::string(FENWAX_BINARY_DIR) + "/apps/fenwax-pack.so", why);
      EXPECT_TRUE(m) << why;  // built before the tests
      return m;
    }();
    if (!module) return nullptr;
    return host::PackDrive(*module, path, error, notice);
  }
  // The pack's bytes in a host file of the test's folder; its drive.
  std::unique_ptr<platform::Drive> Open(const std::string& name, const std::string& bytes) {
    std::string error;
    auto drive = OpenPath(dir_.write(name, bytes).string(), error);
    EXPECT_TRUE(drive) << error;
    return drive;
  }
  harness::Options OnDrive(platform::Drive* drive) {
    harness::Options o;
    o.drives = {drive};
    o.host_dir = "/nonexistent";  // never looked at
    return o;
  }
  harness::TempDir dir_;
  std::vector<std::string> notices_;
};

TEST_P(Pack, DosSeesAPackAsTheFolderItWasMadeFrom) {
  // The unpacked folder, its files stamped as the packs' entries are.
  harness::TempDir folder;
  for (const PackFile& f : kFiles) {
    if (f.path.back() == '/') continue;
    folder.write(f.path, f.bytes);
  }
  for (const PackFile& f : kFiles) {
    timespec times[2] = {{pack_test::FixedTime(), 0}, {pack_test::FixedTime(), 0}};
    utimensat(AT_FDCWD, (folder.path() / f.path).c_str(), times, 0);
  }
  harness::Options on_folder;
  on_folder.host_dir = folder.path().string();
  harness::Harness h(on_folder);
  const std::string want = Tree(h.machine(), "");
  // Not an empty agreement: the aliases, the subfolder and its files are there.
  for (const char* part :
       {"BETA.ANS attr 32", "LONGNA~1.ANS attr 32", "LONGNA~1.TEX attr 32", "HIDDEN~1 attr 34",
        "SUB attr 16", "SUB\\DEEPER~1.ANS attr 32", "deeper\r\nand deeper|end", "size 3000"})
    EXPECT_NE(want.find(part), std::string::npos) << part << " in\n" << want;

  struct Case {
    const char* kind;
    bool folder_entries;  // the pack has an entry of its own for SUB
  };
  for (const Case c : {Case{"zip", true}, Case{"tar.gz", true}, Case{"7z", true},
                       Case{"zip", false}, Case{"tar.gz", false}}) {
    SCOPED_TRACE(std::string(c.kind) + (c.folder_entries ? "" : " without folder entries"));
    std::vector<PackFile> files = kFiles;
    if (!c.folder_entries) files.erase(files.begin());
    auto drive = Open(std::string("pack.") + c.kind, MakePack(c.kind, files));
    ASSERT_TRUE(drive);
    harness::Harness p(OnDrive(drive.get()));
    if (c.folder_entries) {
      EXPECT_EQ(Tree(p.machine(), ""), want);
    } else {
      harness::Harness again(on_folder);
      EXPECT_EQ(Tree(p.machine(), "", false), Tree(again.machine(), "", false));
    }
    // Names in any case, by their DOS paths, aliases and long names cut to 8.3.
    EXPECT_EQ(ReadAll(p.machine(), "c:\\Sub\\deeper~1.ans"), "deeper\r\nand deeper|end");
    EXPECT_EQ(ReadAll(p.machine(), "SUB\\..\\LONGNAME.ANS"), "open error 2");
    EXPECT_EQ(ReadAll(p.machine(), "SUB"), "open error 5");
    EXPECT_EQ(ReadAll(p.machine(), "NOPE\\ART.ANS"), "open error 3");
  }
}

TEST_P(Pack, AnLhaPackMadeByTheLhaToolIsSeenAsItsFolder) {
  if (std::system("command -v lha >/dev/null 2>&1") != 0) GTEST_SKIP() << "no lha (jlha-utils)";
  harness::TempDir folder;
  for (const PackFile& f : kFiles)
    if (f.path.back() != '/') folder.write(f.path, f.bytes);
  std::string pack = (dir_.path() / "pack.lzh").string();
  std::string command = "cd '" + folder.path().string() + "' && lha aq '" + pack + "' * .hidden";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string error;
  auto drive = OpenPath(pack, error);
  ASSERT_TRUE(drive) << error;
  harness::Options on_folder;
  on_folder.host_dir = folder.path().string();
  harness::Harness h(on_folder), p(OnDrive(drive.get()));
  EXPECT_EQ(Tree(p.machine(), "", false), Tree(h.machine(), "", false));
}

TEST_P(Pack, FenwaxPlaysEveryFileOfAPackInTheOrderOfTheFolder) {
  harness::TempDir folder;
  for (const PackFile& f : kFiles)
    if (f.path.back() != '/') folder.write(f.path, "<" + f.path + ">" + f.bytes);
  std::vector<PackFile> files = kFiles;
  for (PackFile& f : files)
    if (f.path.back() != '/') f.bytes = "<" + f.path + ">" + f.bytes;
  auto drive = Open("pack.zip", MakePack("zip", files));
  ASSERT_TRUE(drive);
  auto play = [](harness::Options o) {
    o.config.command_tail = " /E.ANS";
    o.capture_stdout = true;
    harness::Harness h(o);
    EXPECT_EQ(player::RunFenwax(h.machine()), 0);
    return h.stdout_bytes();
  };
  harness::Options on_folder;
  on_folder.host_dir = folder.path().string();
  std::string from_folder = play(on_folder);
  EXPECT_LT(from_folder.find("<Art.ans>"), from_folder.find("<Beta.ANS>"));
  EXPECT_NE(from_folder.find("<Long Name.ans>"), std::string::npos);
  EXPECT_EQ(play(OnDrive(drive.get())), from_folder);
}

TEST_P(Pack, WhatCannotBeReadIsOneLineNamingThePack) {
  std::string zip = MakePack("zip", kFiles);
  std::string tgz = MakePack("tar.gz", kFiles);
  struct Case {
    const char* what;
    std::string bytes;
    const char* says;
  };
  const Case cases[] = {
      {"a text file", "hello\nworld\n", "is not an archive"},
      {"an empty file", "", "is not an archive"},
      {"a piece of art", "\x1b[0;1;31mART\x1a", "is not an archive"},
      {"a zip cut short", zip.substr(0, 60), "is damaged"},
      {"a tar.gz cut short", tgz.substr(0, tgz.size() / 2), "is damaged"},
      {"an encrypted zip", MakePack("zip", kFiles, "zip:encryption=zipcrypt", "secret"),
       "asks for a password"},
      {"an encrypted entry whose name holds controls",
       MakePack("zip", {{"two\nlines\x1b[2J.ans", "x"}}, "zip:encryption=zipcrypt", "secret"),
       "asks for a password (two?lines?[2J.ans is encrypted)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir_.write("pack.bin", c.bytes).string();
    std::string error;
    EXPECT_FALSE(OpenPath(path, error));
    EXPECT_EQ(error.rfind(path + " ", 0), 0u) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    for (char ch : error) EXPECT_GE(uint8_t(ch), 0x20) << "a control character in " << error;
  }
}

// The offset of the first central directory header of a zip, or npos.
size_t CentralHeader(const std::string& zip) {
  return zip.find(std::string("PK\x01\x02", 4));
}

void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (8 * i));
}

TEST_P(Pack, AnEntryOfMoreThan64MiBIsRefusedWithoutReadingIt) {
  // A stored entry whose headers declare one byte more than the limit (and
  // one that declares exactly the limit, which opens, and then reads as
  // damaged: it holds only its few bytes).
  struct Case {
    uint32_t declared;
    const char* read;
  };
  for (const Case c : {Case{uint32_t(host::kMaxArchiveEntryBytes + 1), "open error 5"},
                       Case{uint32_t(host::kMaxArchiveEntryBytes), "|error 30"}}) {
    SCOPED_TRACE(c.declared);
    std::string zip =
        MakePack("zip", {{"big.ans", "small"}, {"ok.ans", "fine"}}, "zip:compression=store");
    // Its uncompressed size in its local header, its data descriptor and the
    // central directory.
    size_t central = CentralHeader(zip);
    size_t descriptor = zip.find(std::string("PK\x07\x08", 4));
    ASSERT_NE(central, std::string::npos);
    ASSERT_NE(descriptor, std::string::npos);
    Put32(zip, 22, c.declared);
    Put32(zip, descriptor + 12, c.declared);
    Put32(zip, central + 24, c.declared);
    auto drive = Open("big.zip", zip);
    ASSERT_TRUE(drive);
    harness::Harness h(OnDrive(drive.get()));
    Machine& m = h.machine();
    uint32_t dta = m.alloc(43);
    m.dos().set_dta(dta);
    ASSERT_FALSE(m.dos().find_first(Name(m, "BIG.ANS"), 0).carry);
    EXPECT_EQ(uint32_t(m.peek16(dta + 0x1A) | (m.peek16(dta + 0x1C) << 16)), c.declared);
    EXPECT_EQ(ReadAll(m, "BIG.ANS"), c.read);
    EXPECT_EQ(ReadAll(m, "OK.ANS"), "fine|end");
  }
}

TEST_P(Pack, AnEntryThatStopsDecompressingIsAReadErrorNeverAWholeFile) {
  // Text that deflates, its compressed bytes spoilt in the middle.
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i * 7919 % 10007) + "\r\n";
  std::string zip = MakePack("zip", {{"broken.ans", text}, {"ok.ans", "fine"}});
  size_t data = 30 + std::string("broken.ans").size();
  size_t central = CentralHeader(zip);
  ASSERT_GT(central, data + 200);
  for (size_t i = data + 100; i < data + 140; ++i) zip[i] = char(zip[i] ^ 0x5A);
  auto drive = Open("broken.zip", zip);
  ASSERT_TRUE(drive);
  {
    harness::Harness h(OnDrive(drive.get()));
    std::string got = ReadAll(h.machine(), "BROKEN.ANS");
    ASSERT_GE(got.size(), 9u);
    EXPECT_EQ(got.substr(got.size() - 9), "|error 30");
    EXPECT_EQ(ReadAll(h.machine(), "OK.ANS"), "fine|end");
  }
  // fenwax stops with the error the player reports for a file it cannot read.
  harness::Options o = OnDrive(drive.get());
  o.config.command_tail = " BROKEN.ANS";
  harness::Harness h(o);
  player::RunFenwax(h.machine());
  std::string screen;
  for (const std::string& row : h.text_rows()) screen += row + "\n";
  EXPECT_NE(screen.find("Path/File access error"), std::string::npos) << screen;
}

TEST_P(Pack, TheTitleOfAPieceInAPackComesFromItsOwnBytes) {
  std::string piece = "\x1b[1mHONEY\x1a" + saucetest::Record(saucetest::Rec{});
  auto drive = Open("pack.7z", MakePack("7z", {{"art/honey.ans", piece}}));
  ASSERT_TRUE(drive);
  std::vector<std::string> titles;
  host::PieceWatcher watcher("fenwax",
                             [&](const std::string& title, bool) { titles.push_back(title); });
  harness::Options o = OnDrive(drive.get());
  o.observers = {&watcher};
  harness::Harness h(o);
  EXPECT_EQ(ReadAll(h.machine(), "ART\\HONEY.ANS"), piece + "|end");
  EXPECT_EQ(titles,
            std::vector<std::string>{"fenwax: honey.ans - Honey Blunt by MSd (Soap, 1996-11-26)"});
}

TEST_P(Pack, PathsDeeperOrLongerThanDosReachesAreLeftOutAndSaidOnce) {
  std::string deepest;
  for (size_t i = 0; i < host::kMaxPackDepth; ++i) deepest += "d/";
  const std::string long_name(host::kMaxPackPathBytes, 'n');
  for (const char* kind : {"zip", "tar.gz"}) {
    SCOPED_TRACE(kind);
    notices_.clear();
    auto drive = Open(std::string("deep.") + kind,
                      MakePack(kind, {{"top.ans", "top"},
                                      {deepest + "in.ans", "in"},
                                      {deepest + "d/out.ans", "out"},
                                      {"long/" + long_name, "long"},
                                      {"long/short.ans", "short"}}));
    ASSERT_TRUE(drive);
    std::vector<std::string> root;
    for (const auto& e : drive->names("", false)) root.push_back(e.dos_name);
    EXPECT_EQ(root, (std::vector<std::string>{"D", "LONG", "TOP.ANS"}));
    ASSERT_EQ(drive->names("long", false).size(), 1u);
    std::string inner = deepest.substr(0, deepest.size() - 1);
    ASSERT_EQ(drive->names(inner, false).size(), 1u) << "the deepest file is kept";
    EXPECT_EQ(drive->names(inner, false)[0].host_name, "in.ans");
    uint16_t error = 0;
    auto in = drive->open(deepest + "in.ans", error);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->size(), 2u);
    EXPECT_EQ(notices_, std::vector<std::string>{
                            dir_.path().string() + "/deep." + kind +
                            ": 2 entries left out: deeper than 32 folders or a path longer than "
                            "1024 bytes"});
  }
}

TEST_P(Pack, APackOfMoreEntriesThanAFolderHoldsIsRefusedInOneLine) {
  // Files and folders count alike, as DOS sees them: at the limit a pack
  // opens, one more is refused.
  struct Case {
    const char* what;
    size_t files;
    bool own_folder;  // each file in a folder of its own
    bool opens;
  };
  const size_t n = host::kMaxPackEntries;
  for (const Case& c : {Case{"files and folders at the limit", n / 2, true, true},
                        Case{"one file more", n + 1, false, false},
                        Case{"folders past the limit", n / 2 + 1, true, false}}) {
    SCOPED_TRACE(c.what);
    std::vector<PackFile> files;
    for (size_t i = 0; i < c.files; ++i) {
      std::string name = std::to_string(i);
      files.push_back({c.own_folder ? name + "/" + name : name, ""});
    }
    std::string path = dir_.write("many.zip", MakePack("zip", files, "zip:compression=store")).string();
    std::string error;
    auto drive = OpenPath(path, error);
    EXPECT_EQ(drive != nullptr, c.opens) << error;
    if (c.opens) {
      EXPECT_EQ(drive->names("", false).size(), c.files);
    } else {
      EXPECT_EQ(error, path + " holds more than 65536 entries (the most a pack may hold)");
    }
  }
}

TEST_P(Pack, NamesBeyondAsciiAreSeenAsInAHostFolderWhateverTheLocale) {
  // The test runs in the C locale, as the programs do.
  const std::vector<PackFile> files = {
      {"caf\xC3\xA9.ans", "cafe"}, {"na\xC3\xAFve long name.ans", "naive"}, {"plain.ans", "plain"}};
  harness::TempDir folder;
  for (const PackFile& f : files) {
    timespec times[2] = {{pack_test::FixedTime(), 0}, {pack_test::FixedTime(), 0}};
    utimensat(AT_FDCWD, folder.write(f.path, f.bytes).c_str(), times, 0);
  }
  harness::Options on_folder;
  on_folder.host_dir = folder.path().string();
  harness::Harness h(on_folder);
  const std::string want = Tree(h.machine(), "", false);
  EXPECT_NE(want.find("CAF\xC3\xA9.ANS attr 32"), std::string::npos) << want;
  for (const char* kind : {"7z", "zip", "tar.gz"}) {
    SCOPED_TRACE(kind);
    auto drive = Open(std::string("names.") + kind, MakePack(kind, files));
    ASSERT_TRUE(drive);
    harness::Harness p(OnDrive(drive.get()));
    EXPECT_EQ(Tree(p.machine(), "", false), want);
  }
  EXPECT_TRUE(notices_.empty());
  // A name said to be UTF-8 that is not: the only entry left out, said once.
  std::string zip = MakePack("zip", {{"cafX.ans", "bad"}, {"good.ans", "good"}});
  for (const auto& [signature, name_at, flags_at] :
       {std::tuple<std::string, size_t, size_t>{std::string("PK\x03\x04", 4), 30, 6},
        std::tuple<std::string, size_t, size_t>{std::string("PK\x01\x02", 4), 46, 8}}) {
    size_t at = zip.find(signature);
    ASSERT_EQ(zip.compare(at + name_at, 8, "cafX.ans"), 0);
    zip[at + name_at + 3] = '\xFF';
    zip[at + flags_at + 1] = char(zip[at + flags_at + 1] | 0x08);  // bit 11: UTF-8 names
  }
  auto drive = Open("bad.zip", zip);
  ASSERT_TRUE(drive);
  harness::Harness p(OnDrive(drive.get()));
  EXPECT_EQ(Tree(p.machine(), "", false).substr(0, 8), "GOOD.ANS");
  EXPECT_EQ(drive->names("", false).size(), 1u);
  EXPECT_EQ(notices_, std::vector<std::string>{dir_.path().string() +
                                               "/bad.zip: 1 entry left out: a name that cannot be "
                                               "read (entry 1)"});
}

TEST_P(Pack, FilesOpenedInAnyOrderGiveEachItsOwnBytes) {
  // More than the read-ahead room holds, so that some files passed on the way
  // are kept and some read again; each in turn, reversed, shuffled, twice.
  const size_t count = 40, bytes = size_t(1) << 20;
  static_assert((40 << 20) > host::kPackReadAheadBytes);
  std::vector<PackFile> files;
  auto body = [&](size_t i) {
    std::string b(bytes, char('A' + i % 26));
    b.replace(0, 8, "file " + std::to_string(i + 100));
    return b;
  };
  for (size_t i = 0; i < count; ++i) files.push_back({std::to_string(i + 100) + ".ans", body(i)});
  std::vector<size_t> in_turn(count), reversed(count), shuffled(count);
  for (size_t i = 0; i < count; ++i) in_turn[i] = shuffled[i] = i, reversed[i] = count - 1 - i;
  for (size_t i = count - 1, seed = 7; i > 0; --i) {
    seed = seed * 1103515245 + 12345;
    std::swap(shuffled[i], shuffled[(seed >> 8) % (i + 1)]);
  }
  // A zip's entries are read where they lie, stored or deflated; a tar.gz
  // is a stream.
  for (const auto& [kind, options] : {std::pair<std::string, std::string>{"zip", "zip:compression=store"},
                                      {"zip", ""},
                                      {"tar.gz", ""}}) {
    auto drive = Open("order." + kind, MakePack(kind, files, options));
    ASSERT_TRUE(drive);
    for (const auto* order : {&in_turn, &reversed, &shuffled, &reversed}) {
      for (size_t i : *order) {
        SCOPED_TRACE(kind + " " + options + " file " + std::to_string(i));
        uint16_t error = 0;
        auto file = drive->open(files[i].path, error);
        ASSERT_TRUE(file) << error;
        std::string_view got;
        ASSERT_TRUE(file->in_memory(got));
        ASSERT_EQ(got.size(), bytes);
        ASSERT_TRUE(got == files[i].bytes) << got.substr(0, 8);
      }
    }
  }
}

TEST_P(Pack, APackReplacedDuringAShowNeverGivesAnotherFilesBytes) {
  const std::string path = dir_.write("pack.zip", MakePack("zip", {{"a.ans", "first a"},
                                                                   {"b.ans", "first b"}}))
                               .string();
  std::string error;
  auto drive = OpenPath(path, error);
  ASSERT_TRUE(drive) << error;
  harness::Harness h(OnDrive(drive.get()));
  EXPECT_EQ(ReadAll(h.machine(), "B.ANS"), "first b|end");
  // Another pack renamed into its place: the one opened is read on.
  std::filesystem::rename(
      dir_.write("other.zip", MakePack("zip", {{"a.ans", "OTHER A"}, {"b.ans", "OTHER B"}})), path);
  EXPECT_EQ(ReadAll(h.machine(), "A.ANS"), "first a|end");
  EXPECT_EQ(ReadAll(h.machine(), "B.ANS"), "first b|end");
  // The same file rewritten: what it held is gone, and nothing else is read.
  auto other = OpenPath(path, error);
  ASSERT_TRUE(other) << error;
  harness::Harness o(OnDrive(other.get()));
  EXPECT_EQ(ReadAll(o.machine(), "A.ANS"), "OTHER A|end");
  {
    std::string third = MakePack("zip", {{"a.ans", "THIRD A, longer"}, {"b.ans", "THIRD B"}});
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, third.data(), third.size()), ssize_t(third.size()));
    ::close(fd);
  }
  EXPECT_EQ(ReadAll(o.machine(), "B.ANS"), "|error 30");
  EXPECT_EQ(ReadAll(o.machine(), "A.ANS"), "|error 30");
}

TEST_P(Pack, AHardLinkOfATarIsTheFileItNames) {
  auto drive = Open("links.tar.gz",
                    MakePack("tar.gz", {{"art/a.ans", "AAA"}, {"z.ans", "zed"}}, "", nullptr,
                             {{"b.ans", "art/a.ans"}, {"art/c.ans", "./art/a.ans"},
                              {"d.ans", "nowhere.ans"}}));
  ASSERT_TRUE(drive);
  harness::Harness h(OnDrive(drive.get()));
  const std::string tree = Tree(h.machine(), "");
  EXPECT_NE(tree.find("B.ANS attr 32 time"), std::string::npos) << tree;
  EXPECT_NE(tree.find("ART\\C.ANS attr 32 time"), std::string::npos) << tree;
  EXPECT_EQ(tree.find("D.ANS"), std::string::npos) << tree;
  for (const char* name : {"B.ANS", "ART\\C.ANS", "ART\\A.ANS", "B.ANS"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadAll(h.machine(), name), "AAA|end");
    uint32_t dta = h.machine().alloc(43);
    h.machine().dos().set_dta(dta);
    ASSERT_FALSE(h.machine().dos().find_first(Name(h.machine(), name), 0).carry);
    EXPECT_EQ(h.machine().peek16(dta + 0x1A), 3);
  }
  EXPECT_EQ(ReadAll(h.machine(), "Z.ANS"), "zed|end");
  EXPECT_EQ(notices_, std::vector<std::string>{dir_.path().string() +
                                               "/links.tar.gz: 1 entry left out: a link to no "
                                               "file of the pack"});
}

TEST_P(Pack, AnEncryptedFileAmongPlainOnesIsRefusedAloneAndSaidOnce) {
  std::string zip = pack_test::MarkEncrypted(
      MakePack("zip", {{"one.ans", "\x1b[2JONE"}, {"secret.ans", "\x1b[2JSECRET"},
                       {"two.ans", "\x1b[2JTWO"}}),
      "secret.ans");
  auto drive = Open("mixed.zip", zip);
  ASSERT_TRUE(drive);
  harness::Harness h(OnDrive(drive.get()));
  EXPECT_EQ(ReadAll(h.machine(), "SECRET.ANS"), "open error 5");
  EXPECT_EQ(ReadAll(h.machine(), "TWO.ANS"), "\x1b[2JTWO|end");
  EXPECT_EQ(ReadAll(h.machine(), "SECRET.ANS"), "open error 5");
  EXPECT_EQ(ReadAll(h.machine(), "ONE.ANS"), "\x1b[2JONE|end");
  EXPECT_EQ(notices_, std::vector<std::string>{dir_.path().string() +
                                               "/mixed.zip: secret.ans is encrypted and cannot "
                                               "be read"});
}

INSTANTIATE_TEST_SUITE_P(Reader, Pack, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Module" : "Library"; });

}  // namespace
