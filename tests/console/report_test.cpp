// The error report of the runtime: its exact bytes on standard output, the
// module and address it names, the wait for a key on a console, and the end
// that follows it.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/console/console_fixture.h"

namespace console_test {
namespace {

// The segment of the addresses of this file.
constexpr const char* kThisFile = "C160";

std::string Hex4(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v);
  return buf;
}

std::string Report(const std::string& message, const std::string& module,
                   const std::string& segment, int line) {
  return "\r\n" + message + " in module " + module + " at address " + segment + ":" + Hex4(line) +
         "\r\n";
}

harness::Options Redirected() {
  harness::Options o;
  o.capture_stdout = true;
  return o;
}

TEST(ReportTest, ExactBytesOnARedirectedStandardOutput) {
  harness::TempDir dir;
  dir.write("ONE.TXT", "1");
  std::filesystem::create_directories(dir.path() / "SUB");
  struct Case {
    const char* message;
    std::function<void(Console&, int&)> fail;  // sets the line of the failing call
  };
  const Case cases[] = {
      {"Illegal function call",
       [](Console& c, int& line) {
         c.Print("shown");
         // The offset in the report is the source line of the failing call, so this assignment
         // must stay directly above that call, here and in the other cases. A line put between
         // them makes the expected address wrong by one.
         line = __LINE__ + 1;
         c.Locate(26, 1);
       }},
      {"Overflow",
       [](Console&, int& line) {
         line = __LINE__ + 1;
         console::ToInteger(40000.0);
       }},
      {"Input past end of file",
       [](Console& c, int& line) {
         c.OpenForReading("ONE.TXT", 1);
         // Takes the only byte of the file, so that the next read is the one that fails.
         c.ReadByte(1);
         line = __LINE__ + 1;
         c.ReadByte(1);
       }},
      {"File not found",
       [](Console& c, int& line) {
         line = __LINE__ + 1;
         c.OpenForReading("TWO.TXT", 2);
       }},
      {"Path not found",
       [](Console& c, int& line) {
         line = __LINE__ + 1;
         c.OpenForReading("NO\\ONE.TXT", 2);
       }},
      {"Permission denied",
       [](Console& c, int& line) {
         line = __LINE__ + 1;
         c.OpenForReading("SUB", 2);
       }},
      {"Bad file name",
       [](Console& c, int& line) {
         line = __LINE__ + 1;
         c.OpenForReading("?", 2);
       }},
      {"File already open",
       [](Console& c, int& line) {
         // This open succeeds; `line` is set after it because the second open is the one reported.
         c.OpenForReading("ONE.TXT", 3);
         line = __LINE__ + 1;
         c.OpenForReading("ONE.TXT", 3);
       }},
      {"Bad file name or number",
       [](Console& c, int& line) {
         line = __LINE__ + 1;
         c.AtEnd(9);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    harness::Options o = Redirected();
    o.host_dir = dir.path().string();
    // Each case needs its own machine: the error ends the run, and the captured bytes must hold
    // one report only.
    harness::Harness h(o);
    int line = 0;
    bool after = false;
    int status = RunOn(h, [&](Console& c) {
      k.fail(c, line);  // the failing call never returns
      after = true;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(after);
    // Only the first case prints before it fails. Its text must come out ahead of the report, not
    // be lost with the program.
    std::string prefix = std::string(k.message) == "Illegal function call" ? "shown" : "";
    EXPECT_EQ(h.stdout_bytes(), prefix + Report(k.message, "FENWAX  ", kThisFile, line));
  }
}

TEST(ReportTest, NamesTheModuleOfTheFailingStatement) {
  harness::Harness h(Redirected());
  int line = 0;
  RunOn(h, [&](Console& c) {
    line = __LINE__ + 1;
    // The call site given here replaces the module name only; segment and line still come from
    // this file. Column 81 is one past the 80 columns of the screen.
    c.Locate(1, 81, console::CallSite::in("ANSI"));
  });
  EXPECT_EQ(h.stdout_bytes(), Report("Illegal function call", "ANSI    ", kThisFile, line));
}

TEST(ReportTest, TheAddressIsStableAndFollowsTheLine) {
  console::RuntimeError a(ErrorNumber::overflow, console::Loc::current());
  // Must stay on the line right after `a`: the offsets are expected to differ by exactly one.
  console::RuntimeError b(ErrorNumber::overflow, console::Loc::current());
  EXPECT_EQ(a.segment, b.segment);
  EXPECT_EQ(Hex4(a.segment), kThisFile);
  EXPECT_EQ(b.offset, a.offset + 1);
  // The name is kept without padding here; the blanks up to eight characters appear only in the
  // printed report.
  EXPECT_STREQ(a.module, "FENWAX");
}

TEST(ReportTest, OnTheConsoleItWaitsForAFreshKey) {
  harness::Options o;
  o.keys = "k@60";
  harness::Harness h(o);
  platform::Machine& m = h.machine();
  // A key typed ahead before the error: discarded, it does not answer.
  m.poke16(platform::bda::addr(platform::bda::kbd_buffer), 0x1E61);
  // Moves the tail one two-byte entry past the start of the buffer, so the BIOS sees one key
  // waiting. The key has to be stored before the run begins.
  m.poke16(platform::bda::addr(platform::bda::kbd_tail), platform::bda::kbd_buffer + 2);
  int line = 0;
  RunOn(h, [&](Console& c) {
    // Fixes the rows checked below: the report's leading CR LF moves from row 3 to row 4, the
    // prompt stands on row 6, and the cursor ends on row 7.
    c.Locate(3, 1);
    line = __LINE__ + 1;
    c.SetColour(40, 0);
  });
  std::string message = "Illegal function call in module FENWAX   at address " +
                        std::string(kThisFile) + ":" + Hex4(line);
  EXPECT_EQ(h.row(4).substr(0, message.size()), message);
  EXPECT_EQ(h.row(6).substr(0, 31), "Hit any key to return to system");
  // If the key typed ahead had been accepted, the run would have ended long before tick 60.
  EXPECT_GE(m.now(), 60 * platform::kTickCycles);  // it waited for the scripted key
  EXPECT_EQ(h.cursor_row(), 7);
  EXPECT_EQ(h.cursor_col(), 1);
  EXPECT_TRUE(m.cursor_visible());
}

TEST(ReportTest, OnTheConsoleTheEndOfInputEndsTheWait) {
  // No keys are scripted, so nothing can answer the prompt; the run must still return instead of
  // waiting for ever.
  harness::Harness h;
  int status = RunOn(h, [](Console& c) {
    // Leaves the starting video mode, so that the check of the mode after the run means something.
    // The read then fails because number 3 was never opened.
    c.SetWidth(40);
    c.ReadByte(3);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(h.machine().video_mode(), 3);  // the starting mode set again
  EXPECT_TRUE(h.machine().cursor_visible());
}

TEST(ReportTest, NoWaitWhenStandardInputIsRedirected) {
  harness::Options o;
  o.stdin_bytes = "abc";
  harness::Harness h(o);
  RunOn(h, [](Console& c) { c.Locate(0, 0); });
  EXPECT_EQ(h.row(2).substr(0, 21), "Illegal function call");
  EXPECT_EQ(h.row(3), std::string(80, ' '));
  // Less than one tick of machine time has passed, so there was no wait for a key.
  EXPECT_LT(h.machine().now(), platform::kTickCycles);
}

}  // namespace
}  // namespace console_test
