// The file-existence test and the directory search against a host folder that
// is the DOS current directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "tests/support/harness.h"
#include "toolkit/toolkit.h"

namespace {

// Runs `body` with a toolkit on a machine whose current directory is `dir`.
template <typename Body>
void WithToolkit(const harness::TempDir& dir, Body body) {
  harness::Options o;
  o.host_dir = dir.path().string();
  harness::Harness h(o);
  h.run([&] {
    toolkit::Toolkit kit(h.machine());
    body(h.machine(), kit);
  });
}

bool Exists(toolkit::Toolkit& kit, const std::string& name) {
  bool result = true;
  kit.FileExists(name, result);
  return result;
}

TEST(FileExists, OpensForReadingAndClosesAgain) {
  harness::TempDir dir;
  dir.write("A.ANS", "x");
  dir.write("SUB/B.ANS", "x");
  struct Case {
    std::string name;
    bool exists;
  };
  const Case cases[] = {
      {"A.ANS", true},
      {"a.ans", true},
      {std::string("A.ANS\0GARBAGE", 13), true},  // the name ends at its zero byte
      {"SUB\\B.ANS", true},
      {"MISSING.ANS", false},
      {"NOSUCH\\B.ANS", false},
      {"SUB", false},  // a directory cannot be opened
      {"", false},
      {std::string("\0A.ANS", 6), false},
  };
  WithToolkit(dir, [&](platform::Machine&, toolkit::Toolkit& kit) {
    for (const Case& c : cases) EXPECT_EQ(Exists(kit, c.name), c.exists) << c.name;
    // Every handle is closed again: far more tests than DOS has handles still succeed.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(Exists(kit, "A.ANS")) << i;
  });
}

// FileExists and FindFirst hand DOS at most 79 bytes of the name.
TEST(FileExists, TakesAtMost79BytesOfTheName) {
  // Seven folders of 8 letters, one of 3 and a name of 12: exactly 79 bytes.
  harness::TempDir dir;
  std::string path;
  for (int i = 0; i < 7; ++i) path += "FOLDER0" + std::to_string(i) + "\\";
  path += "ABC\\ABCDEFGH.ANS";
  ASSERT_EQ(path.size(), 79u);
  std::string host = path;
  std::replace(host.begin(), host.end(), '\\', '/');
  dir.write(host, "x");
  WithToolkit(dir, [&](platform::Machine&, toolkit::Toolkit& kit) {
    EXPECT_TRUE(Exists(kit, path));
    // What follows the 79th byte is not part of the name (else the file would be a folder).
    EXPECT_TRUE(Exists(kit, path + "\\X"));
    EXPECT_FALSE(Exists(kit, path.substr(0, 78)));
    int attributes = 0;
    int result = -1;
    kit.FindFirst(path + "\\*.*", attributes, result);
    EXPECT_EQ(result, 0);
    std::string buffer(12, ' ');
    int n = 0;
    kit.FoundName(buffer, n);
    EXPECT_EQ(buffer, "ABCDEFGH.ANS");
  });
}

class FindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* n : {"A.ANS", "B.ANS", "C.TXT", "NOEXT"}) dir_.write(n, "x");
    dir_.write("SUB.ANS/INNER.ANS", "x");  // a directory
    dir_.write(".HIDDEN.ANS", "x");        // hidden on DOS
  }
  // The names DOS gives for `pattern` with attributes 0, and the last result.
  std::vector<std::string> Names(toolkit::Toolkit& kit, const std::string& pattern, int& last) {
    std::vector<std::string> names;
    int attributes = 0;
    kit.FindFirst(pattern, attributes, last);
    while (last == 0) {
      std::string buffer(12, ' ');
      int n = 0;
      kit.FoundName(buffer, n);
      names.push_back(buffer.substr(0, size_t(n)));
      kit.FindNext(last);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  harness::TempDir dir_;
};

TEST_F(FindTest, FindsNormalFilesOnlyForAttributesZero) {
  WithToolkit(dir_, [&](platform::Machine&, toolkit::Toolkit& kit) {
    int last = 0;
    EXPECT_EQ(Names(kit, "*.ANS", last), (std::vector<std::string>{"A.ANS", "B.ANS"}));
    EXPECT_EQ(last, 0x12);  // no more files
    EXPECT_EQ(Names(kit, std::string("*.ANS\0*.TXT", 11), last),
              (std::vector<std::string>{"A.ANS", "B.ANS"}));
    EXPECT_EQ(Names(kit, "*.", last), (std::vector<std::string>{"NOEXT"}));
    EXPECT_EQ(Names(kit, "*.XYZ", last), (std::vector<std::string>{}));
    EXPECT_NE(last, 0);
  });
}

TEST_F(FindTest, AnEmptyPatternGivesMinusOneWithoutASearch) {
  WithToolkit(dir_, [&](platform::Machine& m, toolkit::Toolkit& kit) {
    int attributes = 0;
    int result = 0;
    kit.FindFirst("*.ANS", attributes, result);
    ASSERT_EQ(result, 0);
    kit.FindFirst("", attributes, result);
    EXPECT_EQ(result, -1);
    // The search that was running goes on untouched.
    kit.FindNext(result);
    EXPECT_EQ(result, 0);
    std::string buffer(12, ' ');
    int n = 0;
    kit.FoundName(buffer, n);
    EXPECT_EQ(buffer.substr(0, size_t(n)), "B.ANS");
    (void)m;
  });
}

TEST_F(FindTest, TheCallersTransferAreaIsLeftAlone) {
  WithToolkit(dir_, [&](platform::Machine& m, toolkit::Toolkit& kit) {
    const uint32_t mine = m.alloc(43);
    for (uint32_t i = 0; i < 43; ++i) m.poke8(mine + i, 0xEE);
    m.dos().set_dta(mine);
    int attributes = 0;
    int result = 0;
    kit.FindFirst("*.ANS", attributes, result);
    EXPECT_EQ(m.dos().get_dta(), mine);
    kit.FindNext(result);
    EXPECT_EQ(m.dos().get_dta(), mine);
    for (uint32_t i = 0; i < 43; ++i) ASSERT_EQ(m.peek8(mine + i), 0xEE) << i;
  });
}

TEST_F(FindTest, FoundNameFillsTheFrontOfTheBuffer) {
  WithToolkit(dir_, [&](platform::Machine&, toolkit::Toolkit& kit) {
    int attributes = 0;
    int result = 0;
    kit.FindFirst("A.ANS", attributes, result);
    ASSERT_EQ(result, 0);
    struct Case {
      std::string buffer;
      int length;
      std::string after;
    };
    const Case cases[] = {
        {"###########", -1, "###########"},  // shorter than 12: nothing copied
        {"############", 5, "A.ANS#######"},
        {"####################", 5, "A.ANS###############"},
    };
    for (const Case& c : cases) {
      std::string buffer = c.buffer;
      int n = 99;
      kit.FoundName(buffer, n);
      EXPECT_EQ(n, c.length);
      EXPECT_EQ(buffer, c.after);
    }
  });
}

TEST(FoundAccessors, ReadBackAKnownFilesTimeDateAndSize) {
  harness::TempDir dir;
  auto path = dir.write("KNOWN.DAT", std::string(70000, 'k'));
  // 14 July 2023, 13:45:37 local time; DOS keeps seconds in steps of two.
  std::tm t{};
  t.tm_year = 2023 - 1900;
  t.tm_mon = 6;
  t.tm_mday = 14;
  t.tm_hour = 13;
  t.tm_min = 45;
  t.tm_sec = 37;
  t.tm_isdst = -1;
  const std::time_t when = std::mktime(&t);
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  WithToolkit(dir, [&](platform::Machine&, toolkit::Toolkit& kit) {
    int attributes = 0;
    int result = 0;
    kit.FindFirst("KNOWN.DAT", attributes, result);
    ASSERT_EQ(result, 0);
    int hours = 0, minutes = 0, seconds = 0;
    kit.FoundTime(hours, minutes, seconds);
    EXPECT_EQ(hours, 13);
    EXPECT_EQ(minutes, 45);
    EXPECT_EQ(seconds, 36);
    int month = 0, day = 0, year = 0;
    kit.FoundDate(month, day, year);
    EXPECT_EQ(month, 7);
    EXPECT_EQ(day, 14);
    EXPECT_EQ(year, 2023);
    uint16_t low = 0, high = 0;
    kit.FoundSize(low, high);
    EXPECT_EQ(low, 70000 - 65536);
    EXPECT_EQ(high, 1);
    uint32_t size = 0;
    kit.FoundSize(size);
    EXPECT_EQ(size, 70000u);
    int attr = 0;
    kit.FoundAttr(attr);
    EXPECT_EQ(attr, 0x20);  // a normal file, archive bit set
  });
}

}  // namespace
