// File numbers, opening for reading, the at-end test with the 1Ah end of a text
// file, reading bytes through the 512-byte buffer, closing, and their errors.
#include <gtest/gtest.h>

#include "tests/console/console_fixture.h"

namespace console_test {
namespace {

// Tests put host files into a temporary folder and run a small program on a headless machine that
// has this folder as its host folder, so the program opens them by DOS names. The machine is built
// on the first Run and kept for the rest of the test. An expected failure is caught inside the
// program by ErrorOf, which turns it into its number; uncaught, it would end the program before
// the later checks.
class FilesTest : public testing::Test {
 protected:
  harness::Harness& Machine() {
    if (!h_) {
      harness::Options o;
      o.host_dir = dir_.path().string();
      h_ = std::make_unique<harness::Harness>(o);
    }
    return *h_;
  }
  void Run(const std::function<void(Console&)>& program) { RunOn(Machine(), program); }

  // Declared before h_ so that the machine is destroyed first, while its folder still exists.
  harness::TempDir dir_;
  std::unique_ptr<harness::Harness> h_;
};

TEST_F(FilesTest, TheByteAfterTheEndOfTextIsNeverDelivered) {
  // The literal is in two pieces because a hex escape takes every hex digit that follows: "\x1AC"
  // would be one escape, not 1Ah and a C.
  dir_.write("t.txt",
             "AB\x1A"
             "C");
  Run([&](Console& c) {
    c.OpenForReading("T.TXT", 1);
    EXPECT_FALSE(c.AtEnd(1));
    EXPECT_EQ(c.ReadByte(1), 'A');
    EXPECT_FALSE(c.AtEnd(1));
    EXPECT_EQ(c.ReadByte(1), 'B');
    EXPECT_TRUE(c.AtEnd(1));
    // Asked twice because the test must not consume anything: the answer stays the same until the
    // read.
    EXPECT_TRUE(c.AtEnd(1));
    EXPECT_EQ(ErrorOf([&] { c.ReadByte(1); }), 62);
  });
}

TEST_F(FilesTest, EveryByteComesUnchangedAcrossBufferRefills) {
  std::string data;
  // 26 is 1Ah, which would end the text early, so 0 takes its place. The period 251 does not
  // divide 512: byte 512 is 10, not 0 again, so a buffer delivered twice or skipped shows up.
  for (int i = 0; i < 1300; ++i) data.push_back(char(i % 251 == 26 ? 0 : i % 251));
  // The length is given because the constructor would otherwise stop at the NUL.
  data += std::string("\r\n\0\xFF", 4);
  dir_.write("BIG.BIN", data);
  std::string got;
  Run([&](Console& c) {
    c.OpenForReading("big.bin", 7);
    while (!c.AtEnd(7)) got.push_back(char(c.ReadByte(7)));
    EXPECT_EQ(ErrorOf([&] { c.ReadByte(7); }), 62);
  });
  EXPECT_EQ(got, data);
}

TEST_F(FilesTest, EndOfTextAtABufferBoundary) {
  // The text fills the first buffer exactly, so the 1Ah is the first byte of the second one: the
  // at-end test after 512 reads has to look past the boundary.
  dir_.write("EDGE.ANS", std::string(512, 'e') + "\x1A" + "tail");
  dir_.write("EMPTY.ANS", "");
  size_t count = 0;
  Run([&](Console& c) {
    c.OpenForReading("EDGE.ANS", 1);
    while (!c.AtEnd(1)) {
      c.ReadByte(1);
      ++count;
    }
    c.OpenForReading("EMPTY.ANS", 2);
    EXPECT_TRUE(c.AtEnd(2));
    EXPECT_EQ(ErrorOf([&] { c.ReadByte(2); }), 62);
  });
  EXPECT_EQ(count, 512u);
}

TEST_F(FilesTest, FileNumbers) {
  dir_.write("A.TXT", "a");
  dir_.write("B.TXT", "b");
  Run([&](Console& c) {
    EXPECT_EQ(c.FreeFileNumber(), 1);
    c.OpenForReading("A.TXT", 1);
    EXPECT_EQ(c.FreeFileNumber(), 2);
    c.OpenForReading("B.TXT", 3);
    // The lowest number not in use is given, not the one after the highest: with 1 and 3 open it
    // is 2.
    EXPECT_EQ(c.FreeFileNumber(), 2);
    c.Close(1);
    EXPECT_EQ(c.FreeFileNumber(), 1);
    c.Close(1);  // not open: ignored
    c.Close(0);
    c.Close(999);
    // A closed number can be opened again; it starts from the beginning.
    c.OpenForReading("B.TXT", 1);
    EXPECT_EQ(c.ReadByte(1), 'b');
    EXPECT_EQ(c.ReadByte(3), 'b');
    c.OpenForReading("A.TXT", 255);
    EXPECT_EQ(c.ReadByte(255), 'a');
  });
}

TEST_F(FilesTest, Errors) {
  dir_.write("HERE.TXT", "h");
  std::filesystem::create_directories(dir_.path() / "SUB");
  struct Case {
    const char* what;
    std::function<void(Console&)> f;
    int error;
  };
  const Case cases[] = {
      {"missing file", [](Console& c) { c.OpenForReading("NONE.TXT", 1); }, 53},
      {"missing folder", [](Console& c) { c.OpenForReading("NODIR\\X.TXT", 1); }, 76},
      {"folder", [](Console& c) { c.OpenForReading("SUB", 1); }, 70},
      {"empty name", [](Console& c) { c.OpenForReading("", 1); }, 64},
      {"wildcard", [](Console& c) { c.OpenForReading("H*.TXT", 1); }, 64},
      {"number 0", [](Console& c) { c.OpenForReading("HERE.TXT", 0); }, 52},
      {"number 256", [](Console& c) { c.OpenForReading("HERE.TXT", 256); }, 52},
      {"already open",
       [](Console& c) {
         c.OpenForReading("HERE.TXT", 4);
         c.OpenForReading("HERE.TXT", 4);
       },
       55},
      {"at-end test of a closed number", [](Console& c) { c.AtEnd(2); }, 52},
      {"read of a closed number", [](Console& c) { c.ReadByte(2); }, 52},
      {"read of number 0", [](Console& c) { c.ReadByte(0); }, 52},
      {"read after close",
       [](Console& c) {
         c.OpenForReading("HERE.TXT", 5);
         c.Close(5);
         c.ReadByte(5);
       },
       52},
  };
  Run([&](Console& c) {
    // The cases share one run, so what a case leaves open stays open: number 4 is still taken
    // after "already open". The closed-number cases use 2, which no case opens.
    for (const Case& k : cases) EXPECT_EQ(ErrorOf([&] { k.f(c); }), k.error) << k.what;
  });
}

TEST_F(FilesTest, AnyOtherDosFailureIsAPathFileAccessError) {
  dir_.write("HERE.TXT", "h");
  Run([&](Console& c) {
    int opened = 0;
    int error = ErrorOf([&] {
      // The exception leaves the loop before the step, so `opened` counts only the opens that
      // succeeded.
      for (int n = 1; n <= 255; ++n, ++opened) c.OpenForReading("HERE.TXT", n);
    });
    EXPECT_EQ(error, 75);  // DOS ran out of handles (error 4)
    EXPECT_GT(opened, 0);
    // One closed file gives back one handle, which is enough for the next open to succeed.
    c.Close(1);
    EXPECT_EQ(ErrorOf([&] { c.OpenForReading("HERE.TXT", 1); }), 0);
  });
}

}  // namespace
}  // namespace console_test
