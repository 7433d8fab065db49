// DOS on the stand-in: the disk over drives in memory (names, aliases, find
// records, open errors), reading files, the standard handles, serial pacing.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>

#include "platform/dos_disk.h"
#include "platform/machine.h"
#include "tests/support/dos_names.h"
#include "tests/support/harness.h"

namespace {

using platform::DosResult;
using platform::Machine;

using harness::LocalTime;
using harness::Name;
using harness::NameAt;

// The DOS names a drive in memory gives the files `names` of one folder, by host name.
std::map<std::string, std::string> DosNamesOf(const std::vector<std::string>& names) {
  // Files go in empty because only their names matter here. The result is keyed by host name, so
  // two results can be compared with == whatever order the drive listed its entries in.
  platform::MemoryDrive drive;
  for (const auto& n : names) drive.put(n, "");
  std::map<std::string, std::string> dos;
  for (const auto& e : drive.names("", false)) dos[e.host_name] = e.dos_name;
  return dos;
}

// A folder with a mix of names: mixed case, not 8.3, two dots, hidden, a folder.
class DosDiskTest : public ::testing::Test {
 protected:
  DosDiskTest() {
    // The seconds are even because DOS stores them in units of two: the 8 here comes back as 4.
    c_.put("Art.ans", "ART", LocalTime(2021, 3, 4, 5, 6, 8));
    c_.put("readme", "readme!");
    // This name and the next both shorten to LONGNA, but with the extensions ANS and TEX, so each
    // can have the tail ~1.
    c_.put("Long Name.ans", "long one");
    c_.put("longname.text", "long two");
    c_.put("my.file.ans", "dots");
    c_.put(".hidden", "h");
    c_.put("sub/inner.ans", "inner");
    // The drive is held by pointer. It is a fixture member, so it outlives the harness that each
    // test makes in its own body, and a test can still add files or change options before making
    // it.
    options_.drives = {&c_};
  }

  // All names a search finds, blank-separated; or "error N".
  std::string FindAll(Machine& m, const std::string& pattern, uint16_t attrs) {
    // The search lives in the current transfer area, so calling this overwrites whatever find
    // record was there. With no match at all the result is the error text, such as "error 2", not
    // an empty string.
    DosResult r = m.dos().find_first(Name(m, pattern), attrs);
    if (r.carry) return "error " + std::to_string(r.ax);
    std::string names;
    while (!r.carry) {
      if (!names.empty()) names.push_back(' ');
      // A successful find has already filled the record, so the name is taken before the next
      // search step overwrites it.
      names.append(NameAt(m, m.dos().get_dta() + 0x1E));
      r = m.dos().find_next();
    }
    // The loop ends on any error; this makes sure it was the ordinary end of the search.
    EXPECT_EQ(r.ax, platform::dos_error::no_more_files);
    return names;
  }

  // Reads until a successful read returns 0 bytes. A short read is not the end: for "readme!" the
  // first read gives 7 bytes and the second gives 0.
  std::string ReadAll(Machine& m, uint16_t handle) {
    uint32_t buf = m.alloc(512);
    std::string s;
    for (;;) {
      DosResult r = m.dos().read(handle, buf, 512);
      EXPECT_FALSE(r.carry);
      // After a failure ax holds an error code, not a count, and the check above does not stop the
      // test. Without the carry test here the code would be taken as a length.
      if (r.carry || r.ax == 0) break;
      for (uint16_t i = 0; i < r.ax; ++i) s.push_back(char(m.peek8(buf + i)));
    }
    return s;
  }

  platform::MemoryDrive c_;
  harness::Options options_;
};

TEST_F(DosDiskTest, FindSeesDosNamesAndAttributesAskedFor) {
  harness::Harness h(options_);
  Machine& m = h.machine();
  struct Case {
    const char* pattern;
    uint16_t attrs;
    const char* found;
  };
  // Plain files are found whatever the attributes; 0x10 adds folders and 0x02 adds hidden files. A
  // pattern with an empty or absent extension matches only names without one. Error 2 means the
  // folder exists but nothing in it matches, 3 that a path part is missing or is a file, 15 that
  // there is no such drive. Names are expected in host-name order, which is why HIDDEN~1, from
  // ".hidden", comes first.
  const Case cases[] = {
      {"*.*", 0x00, "ART.ANS LONGNA~1.ANS LONGNA~1.TEX MYFILE~1.ANS README"},
      {"*.*", 0x10, "ART.ANS LONGNA~1.ANS LONGNA~1.TEX MYFILE~1.ANS README SUB"},
      {"*.*", 0x02, "HIDDEN~1 ART.ANS LONGNA~1.ANS LONGNA~1.TEX MYFILE~1.ANS README"},
      {"*.ans", 0x00, "ART.ANS LONGNA~1.ANS MYFILE~1.ANS"},
      {"*.", 0x10, "README SUB"},
      {"*", 0x00, "README"},
      {"?RT.A*", 0x00, "ART.ANS"},
      {"LONGNA~?.*", 0x00, "LONGNA~1.ANS LONGNA~1.TEX"},
      {"C:\\SUB\\*.*", 0x00, "INNER.ANS"},
      {"sub/*.ANS", 0x00, "INNER.ANS"},
      {"SUB\\..\\A*.*", 0x00, "ART.ANS"},
      {"ZZ*.*", 0x00, "error 2"},
      {"NOPE\\*.*", 0x00, "error 3"},
      {"README\\*.*", 0x00, "error 3"},
      {"D:*.*", 0x00, "error 15"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindAll(m, c.pattern, c.attrs), c.found) << c.pattern << " attrs " << c.attrs;
  }
}

TEST_F(DosDiskTest, FindRecordHoldsAttributeTimeDateSizeAndName) {
  harness::Harness h(options_);
  Machine& m = h.machine();
  // The record takes 43 bytes: the name starts at 0x1E (30) and has 13 bytes, enough for 8.3 with
  // its dot and closing zero.
  uint32_t dta = m.alloc(43);
  m.dos().set_dta(dta);
  EXPECT_EQ(m.dos().get_dta(), dta);
  // A marker just past the record stays.
  m.poke8(dta + 43, 0xEE);
  ASSERT_FALSE(m.dos().find_first(Name(m, "ART.ANS"), 0).carry);
  // 0x20 is the archive attribute, which an ordinary file shows even though the search asked for
  // 0.
  EXPECT_EQ(m.peek8(dta + 0x15), 0x20);
  // Hours, minutes and half seconds share one word: 05:06:08 packs as 5, 6 and 4.
  EXPECT_EQ(m.peek16(dta + 0x16), (5 << 11) | (6 << 5) | 4);
  // Years count from 1980, so 2021 is 41, followed by month 3 and day 4.
  EXPECT_EQ(m.peek16(dta + 0x18), (41 << 9) | (3 << 5) | 4);
  // The size is 32 bits in two words, low word first; "ART" has 3 bytes.
  EXPECT_EQ(m.peek16(dta + 0x1A) | (m.peek16(dta + 0x1C) << 16), 3);
  EXPECT_EQ(NameAt(m, dta + 0x1E), "ART.ANS");
  EXPECT_EQ(m.peek8(dta + 43), 0xEE);
  ASSERT_FALSE(m.dos().find_first(Name(m, "*.*"), 0x10).carry);
  // With folders included there are six matches. The first came from find_first, so five more
  // steps reach SUB, the last one.
  for (int i = 0; i < 5; ++i) ASSERT_FALSE(m.dos().find_next().carry);
  EXPECT_EQ(NameAt(m, dta + 0x1E), "SUB");
  EXPECT_EQ(m.peek8(dta + 0x15), 0x10);
  // Another record somewhere else keeps its own search going.
  uint32_t dta2 = m.alloc(43);
  m.dos().set_dta(dta2);
  ASSERT_FALSE(m.dos().find_first(Name(m, "*.ANS"), 0).carry);
  m.dos().set_dta(dta);
  // This record's search already stood at its last entry. The *.ANS search begun in the other
  // record must not revive it.
  EXPECT_EQ(m.dos().find_next().ax, platform::dos_error::no_more_files);
  m.dos().set_dta(dta2);
  // Back in the second record, the search goes on after ART.ANS, its first match.
  ASSERT_FALSE(m.dos().find_next().carry);
  EXPECT_EQ(NameAt(m, dta2 + 0x1E), "LONGNA~1.ANS");
}

TEST_F(DosDiskTest, OpenTakesAliasesAnyCaseAndPaths) {
  harness::Harness h(options_);
  Machine& m = h.machine();
  struct Case {
    const char* name;
    const char* bytes;
  };
  const Case cases[] = {
      {"LONGNA~1.ANS", "long one"},
      {"longna~1.tex", "long two"},
      {"MYFILE~1.ANS", "dots"},
      {"art.ANS", "ART"},
      {"C:\\SUB\\INNER.ANS", "inner"},
      {"c:sub/inner.ans", "inner"},
      {"\\README", "readme!"},
      {".\\SUB\\..\\README", "readme!"},
      {"art.ansi", "ART"},  // DOS cuts a name down to 8.3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The low bits of the mode are 0, for reading; 0x40 is a sharing mode and must not be mistaken
    // for write access.
    DosResult r = m.dos().open(Name(m, c.name), 0x40);
    ASSERT_FALSE(r.carry) << r.ax;
    // Handles 0 to 4 belong to the standard devices, so files start at 5.
    EXPECT_GE(r.ax, 5);
    EXPECT_EQ(ReadAll(m, r.ax), c.bytes);
    EXPECT_FALSE(m.dos().close(r.ax).carry);
  }
  // Every name find returns opens.
  DosResult f = m.dos().find_first(Name(m, "*.*"), 0);
  // Opening and closing files between the steps must leave the search in the transfer area intact.
  while (!f.carry) {
    std::string name = NameAt(m, m.dos().get_dta() + 0x1E);
    DosResult r = m.dos().open(Name(m, name), 0);
    EXPECT_FALSE(r.carry) << name;
    m.dos().close(r.ax);
    f = m.dos().find_next();
  }
}

TEST_F(DosDiskTest, OpenFailuresGiveDosErrorCodes) {
  harness::Harness h(options_);
  Machine& m = h.machine();
  struct Case {
    const char* name;
    uint8_t access;
    uint16_t error;
  };
  // Access 1 is writing and 2 is reading and writing; both are refused with 5, as is opening a
  // folder. A wildcard or an empty name counts as a file not found.
  const Case cases[] = {
      {"MISSING.ANS", 0, 0x02}, {"NODIR\\ART.ANS", 0, 0x03}, {"README\\X", 0, 0x03},
      {"ART.ANS", 1, 0x05},     {"ART.ANS", 2, 0x05},        {"SUB", 0, 0x05},
      {"A:ART.ANS", 0, 0x0F},   {"*.ANS", 0, 0x02},          {"", 0, 0x02},
      {"D:ART.ANS", 0, 0x0F},  // no folder is drive D:
  };
  for (const Case& c : cases) {
    DosResult r = m.dos().open(Name(m, c.name), c.access);
    // The carry needs its own check: a successful open here would return handle 5, the same number
    // as the access denied error.
    EXPECT_TRUE(r.carry) << c.name;
    EXPECT_EQ(r.ax, c.error) << c.name;
  }
}

TEST_F(DosDiskTest, FurtherDrivesAreFoldersOfTheirOwnReadOnly) {
  platform::MemoryDrive d, e;
  d.put("Piece.ans", "on D");
  d.put("sub/deeper.ans", "deeper on D");
  e.put("Long Piece.ans", "on E");
  e.put("README", "E's readme");
  // The place in the list gives the letter: the first drive is C:, then D: and E:. The extra
  // drives are declared before the harness, so they are destroyed after it.
  options_.drives = {&c_, &d, &e};
  harness::Harness h(options_);
  Machine& m = h.machine();
  struct Case {
    const char* name;
    const char* bytes;
    uint8_t drive;  // 2 C:, 3 D:, 4 E:, as the file's device information gives it
  };
  const Case cases[] = {
      {"D:\\PIECE.ANS", "on D", 3},
      {"d:piece.ans", "on D", 3},
      {"D:\\..\\PIECE.ANS", "on D", 3},  // the root of D: has no parent
      {"D:SUB\\DEEPER.ANS", "deeper on D", 3},
      {"E:\\LONGPI~1.ANS", "on E", 4},
      {"E:README", "E's readme", 4},
      {"C:README", "readme!", 2},
      {"README", "readme!", 2},
  };
  uint32_t dta = m.alloc(43);
  m.dos().set_dta(dta);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DosResult r = m.dos().open(Name(m, c.name), 0);
    ASSERT_FALSE(r.carry) << r.ax;
    // For a file, the low six bits of the device information hold the drive, counted from A: = 0.
    EXPECT_EQ(m.dos().device_info(r.ax).dx & 0x3F, c.drive);
    EXPECT_EQ(ReadAll(m, r.ax), c.bytes);
    m.dos().close(r.ax);
    // The find record's drive byte counts from A: = 1.
    ASSERT_FALSE(m.dos().find_first(Name(m, c.name), 0).carry);
    EXPECT_EQ(m.peek8(dta), c.drive + 1);
  }
  EXPECT_EQ(FindAll(m, "D:*.*", 0x10), "PIECE.ANS SUB");
  EXPECT_EQ(FindAll(m, "e:\\*.ANS", 0), "LONGPI~1.ANS");
  EXPECT_EQ(FindAll(m, "F:*.*", 0), "error 15");
  for (uint8_t access : {1, 2}) {
    DosResult r = m.dos().open(Name(m, "D:PIECE.ANS"), access);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, platform::dos_error::access_denied);
  }
  EXPECT_EQ(m.dos().open(Name(m, "F:PIECE.ANS"), 0).ax, platform::dos_error::invalid_drive);
}

TEST_F(DosDiskTest, HandlesRunOutAndBadHandlesAreRefused) {
  harness::Harness h(options_);
  Machine& m = h.machine();
  uint32_t name = Name(m, "ART.ANS");
  std::vector<uint16_t> handles;
  // Opens the same file until DOS refuses; each open takes a handle of its own.
  for (;;) {
    DosResult r = m.dos().open(name, 0);
    if (r.carry) {
      EXPECT_EQ(r.ax, platform::dos_error::too_many_open_files);
      break;
    }
    handles.push_back(r.ax);
  }
  EXPECT_EQ(handles.size(), 15u);  // handles 5 to 19
  EXPECT_EQ(handles.front(), 5);
  // Frees a handle in the middle, so that reuse of the lowest free one can be told from simply
  // taking the last.
  EXPECT_FALSE(m.dos().close(7).carry);
  EXPECT_EQ(m.dos().open(name, 0).ax, 7);  // the lowest free handle again
  uint32_t buf = m.alloc(16);
  // 3 lies among the standard handles but is refused here, 20 is the first past the table, and 999
  // is far outside.
  for (uint16_t bad : {3, 20, 999}) {
    EXPECT_EQ(m.dos().read(bad, buf, 1).ax, platform::dos_error::invalid_handle) << bad;
    EXPECT_EQ(m.dos().close(bad).ax, platform::dos_error::invalid_handle) << bad;
  }
  // Handle 5 is open, but only for reading, so the error is access denied and not invalid handle.
  EXPECT_EQ(m.dos().write(5, buf, 1).ax, platform::dos_error::access_denied);
  m.dos().close(5);
  EXPECT_EQ(m.dos().close(5).ax, platform::dos_error::invalid_handle);
}

TEST_F(DosDiskTest, ReadsInPiecesAndEndsWithZero) {
  std::string big;
  // Byte i is the letter i % 26, so a read that starts at the wrong place shows. Offset 65534
  // gives 14, an "o", and 65535 gives 15, a "p".
  for (int i = 0; i < 100000; ++i) big.push_back(char('a' + i % 26));
  c_.put("big.bin", big);
  harness::Harness h(options_);
  Machine& m = h.machine();
  DosResult r = m.dos().open(Name(m, "BIG.BIN"), 0);
  ASSERT_FALSE(r.carry);
  uint32_t buf = m.alloc(65535);
  // 65535 is the largest count that fits the 16-bit register. The file is longer, so the second
  // read returns the remaining 34465 bytes.
  DosResult a = m.dos().read(r.ax, buf, 65535);
  EXPECT_EQ(a.ax, 65535);
  EXPECT_EQ(m.peek8(buf + 65534), uint8_t('a' + 65534 % 26));
  DosResult b = m.dos().read(r.ax, buf, 65535);
  EXPECT_EQ(b.ax, 100000 - 65535);
  EXPECT_EQ(m.peek8(buf), uint8_t('a' + 65535 % 26));
  EXPECT_EQ(m.dos().read(r.ax, buf, 1).ax, 0);
}

TEST_F(DosDiskTest, SerialLinePacesTheBytesOfFiles) {
  c_.put("ten.txt", std::string(10, 'x'));
  options_.config.baud = 1200;  // 120 bytes a second
  harness::Harness h(options_);
  Machine& m = h.machine();
  DosResult f = m.dos().open(Name(m, "TEN.TXT"), 0);
  uint32_t buf = m.alloc(512);
  // Nothing has arrived at the open: the read waits for the first byte.
  EXPECT_EQ(m.dos().read(f.ax, buf, 512).ax, 1);
  // A byte takes ten bits on the line, so the first is complete after 10/1200 s. Adding 1199
  // before dividing rounds up to a whole cycle.
  EXPECT_EQ(m.now(), (10 * platform::kPitHz + 1199) / 1200);
  // Three ticks later: 0.165 s = 19 bytes have come, but the file holds 9 more.
  m.halt();
  m.halt();
  m.halt();
  // Nine bytes are waiting: this read takes the four it asks for, and the next gets the other five
  // without waiting to fill 512. With the first byte that makes ten, so the read after it reports
  // the end.
  EXPECT_EQ(m.dos().read(f.ax, buf, 4).ax, 4);
  EXPECT_EQ(m.dos().read(f.ax, buf, 512).ax, 5);
  EXPECT_EQ(m.dos().read(f.ax, buf, 512).ax, 0);
  // Byte by byte a whole file takes its time on the line.
  DosResult g = m.dos().open(Name(m, "TEN.TXT"), 0);
  platform::Cycles start = m.now();
  int bytes = 0;
  while (m.dos().read(g.ax, buf, 1).ax == 1) ++bytes;
  EXPECT_EQ(bytes, 10);
  // Ten bytes are 100 bits. The rounding up is done once for the total, so the machine must not
  // add up a rounded time for each byte, and the last read, which returns 0, must cost no time.
  EXPECT_EQ(m.now() - start, (100 * platform::kPitHz + 1199) / 1200);
}

TEST(StandardHandles, ConsoleRedirectionAndDeviceInformation) {
  harness::Options o;
  o.capture_stdout = true;
  harness::Harness h(o);
  Machine& m = h.machine();
  uint32_t buf = m.alloc(4);
  for (int i = 0; i < 3; ++i) m.poke8(buf + i, uint8_t("ab\n"[i]));
  EXPECT_EQ(m.dos().write(1, buf, 3).ax, 3);
  // Direct output follows the redirection too, so the "c" lands in the captured bytes.
  m.dos().direct_output('c');
  EXPECT_EQ(h.stdout_bytes(), "ab\nc");
  m.dos().write(2, buf, 2);  // standard error is always the console
  // The screen shows only what went to standard error; the redirected text has left no trace on
  // it.
  EXPECT_EQ(h.row(1).substr(0, 3), "ab ");
  // Bit 0x80 marks a device. Redirected output looks like a file, so the bit is clear.
  EXPECT_EQ(m.dos().device_info(1).dx & 0x80, 0);
  // Besides the device bit, the two lowest bits mark the console as input (1) and output (2).
  EXPECT_EQ(m.dos().device_info(2).dx & 0x83, 0x83);
  EXPECT_EQ(m.dos().device_info(0).dx & 0x81, 0x81);
  EXPECT_EQ(m.dos().device_info(9).ax, platform::dos_error::invalid_handle);

  harness::Options i;
  i.stdin_bytes = std::string("xyz");
  harness::Harness hi(i);
  Machine& mi = hi.machine();
  EXPECT_EQ(mi.dos().device_info(0).dx & 0x80, 0);
  uint32_t in = mi.alloc(8);
  // Eight bytes are asked for and three exist: the read returns those, and the next one returns 0
  // for the end.
  EXPECT_EQ(mi.dos().read(0, in, 8).ax, 3);
  EXPECT_EQ(mi.peek8(in + 2), 'z');
  EXPECT_EQ(mi.dos().read(0, in, 8).ax, 0);
  mi.dos().direct_output('q');  // not redirected: the screen
  EXPECT_EQ(hi.ch(1, 1), 'q');
}

TEST(StandardHandles, VersionBreakFlagAndExit) {
  harness::Harness h;
  Machine& m = h.machine();
  EXPECT_EQ(m.dos().version().major, 5);
  EXPECT_EQ(m.dos().version().minor, 0);
  m.dos().set_break(true);
  EXPECT_TRUE(m.dos().get_break());
  m.dos().set_break(false);
  EXPECT_FALSE(m.dos().get_break());
  // The code given to exit comes out as the result of the run.
  EXPECT_EQ(h.run([&] { m.dos().exit(7); }), 7);
}

TEST(DosNames, ValidNamesAndPatterns) {
  using platform::FcbMatch;
  using platform::IsValidDosName;
  using platform::ToFcbName;
  for (const char* ok : {"A", "README", "ART.ANS", "art.ans", "12345678.123", "A~1.X", "$#!.{}"})
    EXPECT_TRUE(IsValidDosName(ok)) << ok;
  for (const char* bad :
       {"", ".ANS", "123456789", "A.1234", "A.", "A.B.C", "MY FILE", "A+B", "A,B", "X[1]"})
    EXPECT_FALSE(IsValidDosName(bad)) << bad;
  // A star fills the rest of its field with question marks, eight places for the name and three
  // for the extension.
  EXPECT_EQ(ToFcbName("*.a*"), "????????A??");
  // What follows a star within the same field is dropped, here the "x". Letters become upper case
  // and the short extension is padded with blanks.
  EXPECT_EQ(ToFcbName("ab*x.c"), "AB??????C  ");
  // A dot with nothing after it leaves the extension blank, so only names without one match.
  EXPECT_TRUE(FcbMatch(ToFcbName("*."), "README"));
  EXPECT_FALSE(FcbMatch(ToFcbName("*."), "ART.ANS"));
  EXPECT_TRUE(FcbMatch(ToFcbName("A?"), "A"));  // "?" matches a blank too
}

TEST(DosNames, AliasesAreStableAndSkipTakenNames) {
  std::vector<std::string> names = {"Very Long Name 1.txt", "Very Long Name 2.txt",
                                    "VERYLO~1.TXT",  // a real name that an alias would take
                                    "+++"};
  for (int i = 0; i < 10; ++i) names.push_back("tenfiles" + std::to_string(i) + ".long");
  std::map<std::string, std::string> dos = DosNamesOf(names);
  // A host name that is already a valid DOS name keeps it, and the long names that shorten to the
  // same letters start at ~2.
  EXPECT_EQ(dos["VERYLO~1.TXT"], "VERYLO~1.TXT");
  EXPECT_EQ(dos["Very Long Name 1.txt"], "VERYLO~2.TXT");
  EXPECT_EQ(dos["Very Long Name 2.txt"], "VERYLO~3.TXT");
  // Characters DOS does not allow become an underscore, and the three in a row give just one.
  EXPECT_EQ(dos["+++"], "_~1");
  EXPECT_EQ(dos["tenfiles0.long"], "TENFIL~1.LON");
  // The tenth alias needs a tail of three characters, so the name before it shrinks from six
  // letters to five to stay within eight.
  EXPECT_EQ(dos["tenfiles9.long"], "TENFI~10.LON");
  // The same folder lists the same way again, whatever order the names came in.
  std::reverse(names.begin(), names.end());
  EXPECT_EQ(DosNamesOf(names), dos);
}

TEST(DosNames, NamesThatDifferOnlyInCaseAreOneEntryEach) {
  // In host-name order upper case sorts first, so RED.ANS keeps its name, Red.ans takes ~1 and
  // red.ans ~2.
  EXPECT_EQ(DosNamesOf({"red.ans", "Red.ans", "RED.ANS"}),
            (std::map<std::string, std::string>{
                {"RED.ANS", "RED.ANS"}, {"Red.ans", "RED~1.ANS"}, {"red.ans", "RED~2.ANS"}}));
}

TEST(DosNames, AliasTailsCountOnlyNamesOfOneBasisAndExtension) {
  std::vector<std::string> names = {"blocktronics-acid.diz", "blocktronics-acid.asc",
                                    "blocktronics-acid.ans", "blocktronics-acid.ansi",
                                    "blocktronics-zii.ans",  "blocktronics",
                                    "Blocktronics.DIZ"};
  // All seven names shorten to BLOCKT, so only the extension, cut to three letters, separates
  // their counts.
  std::map<std::string, std::string> dos = DosNamesOf(names);
  EXPECT_EQ(dos["blocktronics-acid.ans"], "BLOCKT~1.ANS");
  EXPECT_EQ(dos["blocktronics-acid.ansi"], "BLOCKT~2.ANS");  // cut to the same extension
  EXPECT_EQ(dos["blocktronics-zii.ans"], "BLOCKT~3.ANS");
  EXPECT_EQ(dos["blocktronics-acid.asc"], "BLOCKT~1.ASC");
  EXPECT_EQ(dos["Blocktronics.DIZ"], "BLOCKT~1.DIZ");  // host-name order: upper case first
  EXPECT_EQ(dos["blocktronics-acid.diz"], "BLOCKT~2.DIZ");
  // Having no extension counts as a group of its own, so the tail starts at 1 again.
  EXPECT_EQ(dos["blocktronics"], "BLOCKT~1");
  std::reverse(names.begin(), names.end());
  EXPECT_EQ(DosNamesOf(names), dos);
}

}  // namespace
