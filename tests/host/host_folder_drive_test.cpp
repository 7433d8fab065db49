// Host folders as the PC's drives: what a real folder lists (kinds, hidden
// names, links, stamps), its listings kept once per folder and read again when
// the folder changes, and the DOS over a real folder end to end.
#include "host/core/host_folder_drive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>

#include "platform/dos_disk.h"
#include "platform/machine.h"
#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;
using platform::DirEntry;

// Sets a file's modification time to a local date and time.
void SetLocalMtime(const fs::path& p, int year, int mon, int day, int h, int mi, int s) {
  const time_t at = time_t(harness::LocalTime(year, mon, day, h, mi, s));
  timespec times[2] = {{at, 0}, {at, 0}};
  utimensat(AT_FDCWD, p.c_str(), times, 0);
}

std::map<std::string, DirEntry> ByHostName(const std::vector<DirEntry>& entries) {
  std::map<std::string, DirEntry> out;
  for (const auto& e : entries) out[e.host_name] = e;
  return out;
}

// A folder of a file, a long name, a hidden one, a folder, links to a file
// and to nothing.
class HostFolderTest : public ::testing::Test {
 protected:
  HostFolderTest() {
    dir_.write("Art.ans", "ART");
    dir_.write("Long Name.ans", "long one");
    dir_.write(".hidden", "h");
    dir_.write("sub/inner.ans", "inner");
    SetLocalMtime(dir_.path() / "Art.ans", 2021, 3, 4, 5, 6, 8);
    fs::create_symlink("Art.ans", dir_.path() / "link.ans");
    fs::create_symlink("nowhere.ans", dir_.path() / "dangling.ans");
  }
  harness::TempDir dir_;
};

TEST_F(HostFolderTest, ListingGivesKindsHiddenNamesLinksAndStamps) {
  for (bool stamps : {true, false}) {
    SCOPED_TRACE(stamps);
    auto e = ByHostName(host::ListDosDirectory(dir_.path().string(), stamps));
    ASSERT_EQ(e.size(), 5u);  // the link to nothing is no entry
    EXPECT_EQ(e["Art.ans"].dos_name, "ART.ANS");
    EXPECT_EQ(e["Art.ans"].attributes, platform::dos_attr::archive);
    EXPECT_EQ(e["Long Name.ans"].dos_name, "LONGNA~1.ANS");
    EXPECT_EQ(e[".hidden"].attributes, platform::dos_attr::archive | platform::dos_attr::hidden);
    EXPECT_EQ(e["sub"].attributes, platform::dos_attr::directory);
    EXPECT_EQ(e["link.ans"].attributes, platform::dos_attr::archive);  // followed
    EXPECT_EQ(e["Art.ans"].size, stamps ? 3u : 0u);
    EXPECT_EQ(e["link.ans"].size, stamps ? 3u : 0u);
    EXPECT_EQ(e["Art.ans"].dos_time, stamps ? (5 << 11) | (6 << 5) | 4 : 0);
    EXPECT_EQ(e["Art.ans"].dos_date, stamps ? (41 << 9) | (3 << 5) | 4 : 0);
  }
  EXPECT_TRUE(host::ListDosDirectory((dir_.path() / "missing").string()).empty());
}

TEST_F(HostFolderTest, AFolderIsListedOnceWhateverPathNamesItAndAgainWhenItChanges) {
  host::FolderListings listings;
  const platform::DirIndex* first = &listings.names(dir_.path().string(), false);
  EXPECT_EQ(first->entries().size(), 5u);
  ASSERT_NE(first->find(platform::ToFcbName("LONGNA~1.ANS")), nullptr);
  EXPECT_EQ(first->find(platform::ToFcbName("LONGNA~1.ANS"))->host_name, "Long Name.ans");
  EXPECT_EQ(first->find_host("sub")->dos_name, "SUB");
  EXPECT_EQ(first->find(platform::ToFcbName("NOPE.ANS")), nullptr);
  // Another spelling of the same folder finds the same listing.
  for (const fs::path& other : {dir_.path() / "sub" / "..", dir_.path() / "."}) {
    EXPECT_EQ(&listings.names(other.string(), false), first) << other;
  }
  fs::create_symlink(dir_.path(), dir_.path() / "sub" / "back");
  EXPECT_EQ(&listings.names((dir_.path() / "sub" / "back").string(), false), first);
  // A file added is there at the next look.
  dir_.write("New File.ans", "new");
  EXPECT_NE(listings.names(dir_.path().string(), false).find_host("New File.ans"), nullptr);
  EXPECT_TRUE(listings.names((dir_.path() / "gone").string(), false).entries().empty());
  // Drives of one listing see one another's reads.
  auto c = host::HostFolderDrive(dir_.path().string(), &listings);
  auto d = host::HostFolderDrive((dir_.path() / ".").string(), &listings);
  EXPECT_EQ(&c->names("", false), &d->names("", false));
  EXPECT_EQ(&c->names("", false), &listings.names(dir_.path().string(), false).entries());
}

TEST_F(HostFolderTest, TheDriveStatsOpensAndReadsTheFilesAsTheyAreNow) {
  auto drive = host::HostFolderDrive(dir_.path().string());
  DirEntry e;
  ASSERT_TRUE(drive->stat("sub/inner.ans", e));
  EXPECT_EQ(e.size, 5u);
  EXPECT_EQ(e.attributes, platform::dos_attr::archive);
  EXPECT_FALSE(drive->stat("missing.ans", e));
  uint16_t error = 0;
  auto f = drive->open("Long Name.ans", error);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->size(), 8u);
  uint8_t buf[16];
  EXPECT_EQ(f->read(buf, sizeof buf), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 8), "long one");
  EXPECT_EQ(f->read(buf, sizeof buf), 0);
  EXPECT_EQ(drive->open("missing.ans", error), nullptr);
  EXPECT_EQ(error, platform::dos_error::file_not_found);
  EXPECT_EQ(drive->host_path("sub/inner.ans"), dir_.path().string() + "/sub/inner.ans");
}

// The DOS over a real folder: names, the find record's stamp and size, a file
// added or removed while the program runs.
TEST_F(HostFolderTest, TheDosSeesTheFolderAsItIs) {
  harness::Options o;
  o.host_dir = dir_.path().string();
  harness::Harness h(o);
  platform::Machine& m = h.machine();
  auto name = [&](const std::string& s) {
    uint32_t a = m.alloc(uint32_t(s.size() + 1));
    for (size_t i = 0; i <= s.size(); ++i)
      m.poke8(a + uint32_t(i), i < s.size() ? uint8_t(s[i]) : 0);
    return a;
  };
  uint32_t dta = m.alloc(43);
  m.dos().set_dta(dta);
  ASSERT_FALSE(m.dos().find_first(name("ART.ANS"), 0).carry);
  EXPECT_EQ(m.peek16(dta + 0x16), (5 << 11) | (6 << 5) | 4);
  EXPECT_EQ(m.peek16(dta + 0x18), (41 << 9) | (3 << 5) | 4);
  EXPECT_EQ(m.peek16(dta + 0x1A), 3);
  for (const char* opened : {"LONGNA~1.ANS", "c:\\sub\\INNER.ANS", "LINK.ANS"}) {
    platform::DosResult r = m.dos().open(name(opened), 0);
    EXPECT_FALSE(r.carry) << opened;
    m.dos().close(r.ax);
  }
  EXPECT_EQ(m.dos().open(name("DANGLING.ANS"), 0).ax, platform::dos_error::file_not_found);
  // Once listed, a file added is found and a file removed is gone.
  dir_.write("later.ans", "later");
  fs::remove(dir_.path() / "Long Name.ans");
  EXPECT_FALSE(m.dos().open(name("LATER.ANS"), 0).carry);
  EXPECT_EQ(m.dos().open(name("LONGNA~1.ANS"), 0).ax, platform::dos_error::file_not_found);
}

// A file opened and closed is read again as the folder holds it when it is
// opened again: its new bytes, gone when removed, a folder when one took its name.
TEST_F(HostFolderTest, AFileOpenedAgainIsTheFileOfItsNameNow) {
  harness::Options o;
  o.host_dir = dir_.path().string();
  harness::Harness h(o);
  platform::Machine& m = h.machine();
  uint32_t art = m.alloc(8);
  for (int i = 0; i < 8; ++i) m.poke8(art + uint32_t(i), uint8_t("ART.ANS"[i]));
  uint32_t buf = m.alloc(64);
  // The bytes of ART.ANS at an open, or the DOS error.
  auto open_read_close = [&]() -> std::string {
    platform::DosResult r = m.dos().open(art, 0);
    if (r.carry) return "error " + std::to_string(r.ax);
    platform::DosResult n = m.dos().read(r.ax, buf, 64);
    std::string bytes;
    for (uint16_t i = 0; i < n.ax; ++i) bytes.push_back(char(m.peek8(buf + i)));
    m.dos().close(r.ax);
    return bytes;
  };
  EXPECT_EQ(open_read_close(), "ART");
  EXPECT_EQ(open_read_close(), "ART");
  // Replaced as an editor saves: a new file renamed over it.
  dir_.write("new.tmp", "NEW ART");
  fs::rename(dir_.path() / "new.tmp", dir_.path() / "Art.ans");
  EXPECT_EQ(open_read_close(), "NEW ART");
  // Written over in place.
  dir_.write("Art.ans", "ART 3");
  EXPECT_EQ(open_read_close(), "ART 3");
  fs::remove(dir_.path() / "Art.ans");
  EXPECT_EQ(open_read_close(), "error 2");
  fs::create_directory(dir_.path() / "Art.ans");
  EXPECT_EQ(open_read_close(), "error 5");
}

}  // namespace
