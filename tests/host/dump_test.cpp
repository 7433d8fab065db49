/*
 * Checks which bytes a dump observer writes to its file, and when. The first two tests attach the
 * observer to a harness, poke text memory inside a run, mark moments, and read the file back after
 * the run. The last calls the observer directly with a path that cannot be opened.
 */
#include "host/media/dump.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "tests/support/harness.h"

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  // A file that cannot be opened gives an empty vector, so the callers' size or content checks
  // fail.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Every cell different, so that a dump of the wrong place or size shows.
void FillPage(platform::Machine& m, uint32_t base, unsigned cells) {
  for (unsigned i = 0; i < cells; ++i) {
    m.poke8(base + 2 * i, uint8_t(i));
    // The low byte repeats every 256 cells, so the high byte carries the rest of the index: cell
    // 300 is 0x2C, 0x11.
    m.poke8(base + 2 * i + 1, uint8_t(i >> 8 | 0x10));
  }
}

TEST(DumpObserver, ActivePageAtTheMoment) {
  struct Case {
    const char* name;
    uint8_t mode;
    uint8_t page;
    size_t bytes;
    uint32_t base;  // where the page lies
  };
  // Two bytes a cell: 80 * 25 * 2 = 4000. Page 2 begins at 0xBA000, since pages lie 0x1000 bytes
  // apart, not 4000.
  const Case cases[] = {
      {"80x25", 3, 0, 4000, 0xB8000},
      {"40x25", 1, 0, 2000, 0xB8000},
      {"80x25, page 2", 3, 2, 4000, 0xB8000 + 2 * 0x1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::TempDir dir;
    std::string path = (dir.path() / "screen.bin").string();
    host::DumpObserver dump(path);
    harness::Options opt;
    opt.observers = {&dump};
    harness::Harness h(opt);
    std::vector<uint8_t> expected;
    h.run([&] {
      platform::Machine& m = h.machine();
      m.bios().set_mode(c.mode);
      m.bios().select_page(c.page);
      FillPage(m, c.base, unsigned(c.bytes / 2));
      m.mark_moment();
      // Copied before the poke below, which changes the first byte from 0 to 0xEE.
      expected.assign(m.memory() + c.base, m.memory() + c.base + c.bytes);
      m.poke8(c.base, 0xEE);  // later work is not in the dump
    });
    EXPECT_EQ(dump.dumps(), 1u);
    EXPECT_TRUE(dump.error().empty());
    EXPECT_TRUE(ReadAll(path) == expected);
  }
}

TEST(DumpObserver, EachMomentOverwritesAndTheEndDumpsOnlyWithoutOne) {
  harness::TempDir dir;
  std::string path = (dir.path() / "d.bin").string();
  host::DumpObserver dump(path);
  harness::Options opt;
  opt.observers = {&dump};
  harness::Harness h(opt);
  h.run([&] {
    platform::Machine& m = h.machine();
    m.poke8(0xB8000, 'A');
    m.mark_moment();
    m.poke8(0xB8000, 'B');
    m.mark_moment();
    m.poke8(0xB8000, 'C');
  });
  // One for each moment; the end of the run adds no third, so 'C' never reaches the file.
  EXPECT_EQ(dump.dumps(), 2u);
  std::vector<uint8_t> got = ReadAll(path);
  ASSERT_EQ(got.size(), 4000u);
  EXPECT_EQ(got[0], 'B');

  std::string end_path = (dir.path() / "e.bin").string();
  host::DumpObserver at_end(end_path);
  harness::Options opt2;
  opt2.observers = {&at_end};
  harness::Harness h2(opt2);
  h2.run([&] { h2.machine().poke8(0xB8000, 'Z'); });
  EXPECT_EQ(at_end.dumps(), 1u);
  got = ReadAll(end_path);
  ASSERT_EQ(got.size(), 4000u);
  EXPECT_EQ(got[0], 'Z');
  EXPECT_EQ(got[1], 0x07);  // the power-on screen around it
  // Character byte of the last cell, 1999 * 2.
  EXPECT_EQ(got[3998], 0x20);
}

TEST(DumpObserver, AFileThatCannotBeWrittenIsReported) {
  host::DumpObserver dump("/nonexistent-dir/d.bin");
  harness::Harness h;
  dump.moment(h.machine());
  EXPECT_EQ(dump.dumps(), 0u);
  EXPECT_NE(dump.error().find("/nonexistent-dir/d.bin"), std::string::npos);
}

}  // namespace
