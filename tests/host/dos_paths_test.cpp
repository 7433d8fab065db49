// Host file names on the command line as the DOS paths the PC is given.
#include "host/dos_paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/dos_disk.h"
#include "tests/support/harness.h"

namespace {

// A current folder (drive C:) with a sub-folder, a file in its parent, and two
// folders outside it.
class DosPathsTest : public ::testing::Test {
 protected:
  // The files are empty because the tests look only at names and places. Title.ANS fits 8.3 and is
  // just put in capitals, x84-e-killa.ans needs an alias, and the two blocktronics-acid files
  // differ only in their extension, so both can have the number ~1.
  DosPathsTest() {
    dir_.write("here/Title.ANS", "");
    dir_.write("here/x84-e-killa.ans", "");
    dir_.write("here/Deep-Folder/blocktronics-acid.ans", "");
    dir_.write("here/Deep-Folder/blocktronics-acid.diz", "");
    dir_.write("parent-piece.ans", "");
    dir_.write("there/first-piece.ans", "");
    dir_.write("there/second-piece.ans", "");
    dir_.write("far/Z.ANS", "");
  }
  std::string here() const { return (dir_.path() / "here").string(); }
  // Expected drive folders are built from this resolved path, so they still compare equal when the
  // temporary folder is reached through a symbolic link.
  std::string root() const { return std::filesystem::canonical(dir_.path()).string(); }

  harness::TempDir dir_;
};

TEST_F(DosPathsTest, WordsNamingHostFilesBecomeDosPaths) {
  struct Case {
    const char* what;
    std::string tail;
    std::string dos;
    // In the order of the letters, D: first. An empty string is the temporary folder itself, as
    // for the file in the parent folder.
    std::vector<std::string> drives;  // below the temporary folder
  };
  std::string abs = root();
  const Case cases[] = {
      {"an 8.3 name", " Title.ANS", " TITLE.ANS", {}},
      {"a long name", " x84-e-killa.ans", " X84-E-~1.ANS", {}},
      {"mixed case", " X84-E-Killa.ANS tItLe.AnS", " X84-E-~1.ANS TITLE.ANS", {}},
      {"a relative path inside C:",
       " ./deep-folder/../Deep-Folder/Blocktronics-Acid.ANS",
       " DEEP-F~1\\BLOCKT~1.ANS",
       {}},
      {"one basis over two extensions",
       " deep-folder/blocktronics-acid.diz",
       " DEEP-F~1\\BLOCKT~1.DIZ",
       {}},
      {"a file in the parent folder", " ../parent-piece.ans", " D:\\PARENT~1.ANS", {""}},
      {"an absolute path on D:", " " + abs + "/far/Z.ANS", " D:\\Z.ANS", {"/far"}},
      {"an absolute path in C:", " " + abs + "/here/title.ans", " TITLE.ANS", {}},
      {"two files of one outside folder share D:",
       " ../there/first-piece.ans " + abs + "/there/second-piece.ans ../far/z.ans",
       " D:\\FIRST-~1.ANS D:\\SECOND~1.ANS E:\\Z.ANS",
       {"/there", "/far"}},
      {"a word naming nothing",
       " nothing.ans ../there/none.ans /no/such/file.ans",
       " nothing.ans ../there/none.ans /no/such/file.ans",
       {}},
      {"a folder is no file", " ../there", " ../there", {}},
      {"switches", " /S1 /P /E.ANS /D2 /R /S1/P", " /S1 /P /E.ANS /D2 /R /S1/P", {}},
      {"blanks as they were", "  /S1\t title.ans  ", "  /S1\t TITLE.ANS  ", {}},
      {"an empty tail", "", "", {}},
  };
  for (const Case& c : cases) {
    host::DosCommandLine line;
    std::string error;
    // Without a separate folder for C:, the current folder is C:, so names inside it come back
    // without a drive letter.
    ASSERT_TRUE(host::MapHostPaths(c.tail, here(), line, error)) << c.what << ": " << error;
    EXPECT_EQ(line.tail, c.dos) << c.what;
    std::vector<std::string> drives;
    for (const auto& d : c.drives) drives.push_back(abs + d);
    // Compared as a whole: a folder listed twice, or a drive made for a word that names nothing,
    // fails the case as well.
    EXPECT_EQ(line.drives, drives) << c.what;
  }
}

TEST_F(DosPathsTest, DriveCIsTheFolderGivenOrNoHostFolderAtAll) {
  // Words looked up from `here`; C: another folder, or an archive (none).
  struct Case {
    const char* what;
    // An empty string and no value differ: the first makes the temporary folder itself C:, the
    // second leaves C: without a host folder, so that even files of the current folder need
    // another drive.
    std::optional<std::string> drive_c;  // below the temporary folder
    std::string tail;
    std::string dos;
    std::vector<std::string> drives;
  };
  std::string abs = root();
  const Case cases[] = {
      {"C: the parent: a file here is in a folder of C:",
       "",
       " title.ans ../parent-piece.ans",
       " HERE\\TITLE.ANS PARENT~1.ANS",
       {}},
      {"C: a sub-folder: a file above it is on D:",
       "/here/Deep-Folder",
       " title.ans deep-folder/blocktronics-acid.ans",
       " D:\\TITLE.ANS BLOCKT~1.ANS",
       {"/here"}},
      {"C: an archive: every host file on D:, E:",
       std::nullopt,
       " title.ans ../far/z.ans nothing.ans",
       " D:\\TITLE.ANS E:\\Z.ANS nothing.ans",
       {"/here", "/far"}},
  };
  for (const Case& c : cases) {
    host::DosCommandLine line;
    std::string error;
    std::optional<std::string> drive_c;
    if (c.drive_c) drive_c = abs + *c.drive_c;
    // Here the folder where words are looked up and the folder that is C: are separate arguments.
    // With the parent as C:, title.ans is still found in `here` but is named HERE\TITLE.ANS.
    ASSERT_TRUE(host::MapHostPaths(c.tail, here(), drive_c, line, error))
        << c.what << ": " << error;
    EXPECT_EQ(line.tail, c.dos) << c.what;
    std::vector<std::string> drives;
    for (const auto& d : c.drives) drives.push_back(abs + d);
    EXPECT_EQ(line.drives, drives) << c.what;
  }
}

TEST_F(DosPathsTest, TailLongerThanDosHoldsIsRefusedAfterMapping) {
  host::DosCommandLine line;
  std::string error;
  // Long host names that fit once they are aliases.
  std::string longer = " x84-e-killa.ans";
  while (longer.size() <= 126) longer += " x84-e-killa.ans";
  // Eight words of 16 characters make 128, over the limit; each becomes " X84-E-~1.ANS", 13
  // characters, and the mapped tail is 104. A length check before the mapping would refuse it.
  ASSERT_TRUE(host::MapHostPaths(longer, here(), line, error)) << error;
  EXPECT_LE(line.tail.size(), 126u);

  // The word names no file and passes unchanged, so its length is exact: the blank and 125 letters
  // are just allowed, and one letter more is refused.
  EXPECT_TRUE(host::MapHostPaths(" " + std::string(125, 'A'), here(), line, error));  // 126
  EXPECT_FALSE(host::MapHostPaths(" " + std::string(126, 'A'), here(), line, error));
  EXPECT_NE(error.find("126"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

// A host word is looked up whole: blanks, tabs and bytes a command tail
// cannot carry become the DOS name or alias, one word of printable ASCII.
TEST_F(DosPathsTest, AHostWordWithBlanksOrOtherBytesIsOneDosPath) {
  dir_.write("here/wfc screen.ans", "");
  // The \t is a tab inside the file name: "tab", the tab, then "here.ans".
  dir_.write("here/tab\there.ans", "");
  dir_.write("here/caf\xc3\xa9.ans", "");
  dir_.write("sp ace/wfc.ans", "");
  // Looks the name up in the DOS listing of the folder instead of fixing the alias in the test. A
  // file that is not listed gives "?", which the last check of the loop refuses, so a failed
  // lookup cannot pass for an expected name.
  auto dos_name = [](const std::string& folder, const std::string& name) {
    for (const auto& e : host::ListDosDirectory(folder, false))
      if (e.host_name == name) return e.dos_name;
    return std::string("?");
  };
  struct Case {
    std::string word;
    std::string dos;
  };
  const Case cases[] = {
      {"wfc screen.ans", dos_name(here(), "wfc screen.ans")},
      {"tab\there.ans", dos_name(here(), "tab\there.ans")},
      {"caf\xc3\xa9.ans", dos_name(here(), "caf\xc3\xa9.ans")},
      {"../sp ace/wfc.ans", "D:\\WFC.ANS"},
      {root() + "/sp ace/wfc.ans", "D:\\WFC.ANS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    host::DosCommandLine line;
    std::string error;
    // The words come as a list and are not split at blanks, so "wfc screen.ans" stays one word.
    // `here` is both the lookup folder and C:. The tail gets one blank before each word, and the
    // switch goes through as it is.
    ASSERT_TRUE(host::MapHostWords({c.word, "/S1"}, here(), here(), line, error)) << error;
    EXPECT_EQ(line.tail, " " + c.dos + " /S1");
    // No control in it (a high byte is a DOS name's own character).
    for (char ch : line.tail) EXPECT_GE(uint8_t(ch), uint8_t(' ')) << int(uint8_t(ch));
    EXPECT_NE(c.dos, "?");
  }
}

TEST_F(DosPathsTest, MoreOutsideFoldersThanDriveLettersIsRefused) {
  std::string tail;
  // Each file lies in a folder of its own outside C:, so each needs a drive. D: to Z: are 23
  // letters: f0 to f22 would use them all, and f23 has none left.
  for (int i = 0; i < 24; ++i) {
    std::string d = "f" + std::to_string(i);
    dir_.write(d + "/a", "");
    tail += " ../" + d + "/a";
  }
  host::DosCommandLine line;
  std::string error;
  EXPECT_FALSE(host::MapHostPaths(tail, here(), line, error));
  EXPECT_NE(error.find("Z:"), std::string::npos) << error;
}

}  // namespace
