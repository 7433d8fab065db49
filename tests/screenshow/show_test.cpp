// Whole runs of the show on the headless machine with scripted keys: the
// seven pages one per key, extended keys, the end entry, colour and
// monochrome screens, short pages and the memory check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screenshow/screenshow.h"
#include "tests/support/harness.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Screen {
  std::string chars;  // 2000 characters
  std::string attrs;  // 2000 attributes
};

// What a page puts on the screen, from the decoders.
Screen Expected(screenshow::ScreenPage page) {
  screenshow::TextBuffer text{};
  screenshow::AttributeBuffer attrs{};
  uint16_t n = screenshow::DecodeText(page, text);
  screenshow::DecodeAttributes(page + n, attrs);
  return {std::string(text.begin(), text.begin() + 2000), std::string(attrs.begin(), attrs.end())};
}

Screen Shown(const harness::Harness& h) {
  Screen s;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      s.chars.push_back(char(h.ch(r, c)));
      s.attrs.push_back(char(h.attr(r, c)));
    }
  return s;
}

struct ShowRun {
  explicit ShowRun(harness::Options o) : h(std::move(o)), show(h.machine()) {}
  int go(const screenshow::ScreenPage* table = screenshow::PageTable) {
    return h.run([&] { show.Main(table); });
  }
  harness::Harness h;
  screenshow::Show show;
};

harness::Options WithKeys(const std::string& keys,
                          platform::Adapter adapter = platform::Adapter::color) {
  harness::Options o;
  o.keys = keys;
  o.config.adapter = adapter;
  return o;
}

TEST(Show, SevenPagesThenTheEndWithTheLastPageStanding) {
  ShowRun run(WithKeys("a,b,c,d,e,f,g"));
  EXPECT_EQ(run.go(), 0);
  Screen last = Expected(screenshow::PageTable[6]);
  Screen shown = Shown(run.h);
  EXPECT_EQ(shown.chars, last.chars);
  EXPECT_EQ(shown.attrs, last.attrs);
  EXPECT_EQ(run.h.cursor_row(), 24);
  EXPECT_EQ(run.h.cursor_col(), 1);
  EXPECT_EQ(run.h.machine().moments(), 7u);
  EXPECT_EQ(run.show.video_segment(), platform::kColorSegment);
  EXPECT_GT(run.show.status_reads(), 0u);
}

// Each key turns one page; with the keys used up the show waits on the page
// it has reached, the cursor still below the screen.
TEST(Show, OneKeyOnePageExtendedKeysIncluded) {
  struct Case {
    const char* keys;
    int page;  // 0-based page on the screen when the keys run out
  };
  const Case cases[] = {
      {"", 0}, {"x", 1}, {"right", 1}, {"right,left", 2}, {"enter,right,esc", 3},
  };
  for (const auto& c : cases) {
    ShowRun run(WithKeys(c.keys));
    run.go();
    Screen want = Expected(screenshow::PageTable[c.page]);
    Screen shown = Shown(run.h);
    EXPECT_EQ(shown.chars, want.chars) << "keys " << c.keys;
    EXPECT_EQ(shown.attrs, want.attrs) << "keys " << c.keys;
    EXPECT_EQ(run.h.cursor_row(), 26) << "keys " << c.keys;
    EXPECT_EQ(run.h.machine().moments(), unsigned(c.page + 1)) << "keys " << c.keys;
  }
}

// The keys come through DOS: Ctrl-C at the wait ends the program there, and
// a redirected standard input stands in for the keyboard.
TEST(Show, KeysAreReadThroughDos) {
  {
    ShowRun run(WithKeys("a,ctrl-c,b,c"));
    EXPECT_EQ(run.go(), 0);
    EXPECT_EQ(run.h.machine().moments(), 2u);
  }
  {
    harness::Options o;
    o.stdin_bytes = "xyz";
    ShowRun run(o);
    run.go();
    EXPECT_EQ(run.h.machine().moments(), 4u);
    EXPECT_EQ(Shown(run.h).chars, Expected(screenshow::PageTable[3]).chars);
  }
}

TEST(Show, MonochromeGoesToB000InGreyWithoutTheStatusPort) {
  ShowRun run(WithKeys("a,b,c,d,e,f,g", platform::Adapter::mono));
  EXPECT_EQ(run.go(), 0);
  EXPECT_EQ(run.show.video_segment(), platform::kMonoSegment);
  EXPECT_EQ(run.show.status_reads(), 0u);
  Screen shown = Shown(run.h);  // the harness reads B000h on a mono machine
  EXPECT_EQ(shown.chars, Expected(screenshow::PageTable[6]).chars);
  EXPECT_EQ(shown.attrs, std::string(2000, '\x07'));
  // Nothing went to the colour memory.
  const platform::Machine& m = run.h.machine();
  for (uint32_t i = 0; i < 4000; ++i)
    ASSERT_EQ(m.peek8(platform::linear(platform::kColorSegment, uint16_t(i))), 0) << i;
  EXPECT_EQ(run.h.cursor_row(), 24);
}

TEST(Show, ColourModeOtherThan3StillUsesB800) {
  // Only mode 7 means monochrome memory; the mode byte is what counts.
  ShowRun run(WithKeys("a"));
  run.h.machine().poke8(platform::bda::addr(platform::bda::video_mode), 0x01);
  run.go(screenshow::PageTable + 6);
  EXPECT_EQ(run.show.video_segment(), platform::kColorSegment);
  EXPECT_EQ(Shown(run.h).attrs, Expected(screenshow::PageTable[6]).attrs);
}

const Bytes kEnd = {0x00, 0x00};

TEST(Show, EndEntryFirstShowsNothingAndWaitsForNoKey) {
  ShowRun run(WithKeys("a"));
  const screenshow::ScreenPage table[] = {kEnd.data()};
  EXPECT_EQ(run.go(table), 0);
  Screen shown = Shown(run.h);
  EXPECT_EQ(shown.chars, std::string(2000, ' '));
  EXPECT_EQ(shown.attrs, std::string(2000, '\x07'));
  EXPECT_EQ(run.h.cursor_row(), 24);
  EXPECT_EQ(run.h.cursor_col(), 1);
  EXPECT_EQ(run.h.machine().moments(), 0u);
  EXPECT_EQ(run.show.status_reads(), 0u);
}

// A page of 2000 'x' in runs (the last row by space codes) with one attribute.
Bytes FullPage(uint8_t ch, uint8_t attr) {
  Bytes p;
  for (int i = 0; i < 24; ++i) p.insert(p.end(), {0x00, 0xCF, ch});  // 80 each
  p.insert(p.end(), {0x50, 0x00, 0x00});
  for (int n = 2000; n > 0; n -= 250) p.insert(p.end(), {250, attr});
  p.insert(p.end(), {0x00, 0x00});
  return p;
}

TEST(Show, PageStartingWithAZeroRunPaintsNothingButAwaitsAKey) {
  Bytes first = FullPage('x', 0x1E);
  Bytes zero = {0x00, 0x81, 0x00, 0x00, 0x00, 0xFF, 0x4F, 0x00, 0x00};
  const screenshow::ScreenPage table[] = {first.data(), zero.data(), kEnd.data()};
  {
    // One key: the second page is up and the show waits for another.
    ShowRun run(WithKeys("a"));
    run.go(table);
    EXPECT_EQ(Shown(run.h).chars.substr(0, 1920), std::string(1920, 'x'));
    EXPECT_EQ(Shown(run.h).attrs.substr(0, 1920), std::string(1920, '\x1E'));
    EXPECT_EQ(run.h.cursor_row(), 26);
    EXPECT_EQ(run.h.machine().moments(), 2u);
  }
  {
    ShowRun run(WithKeys("a,b"));
    EXPECT_EQ(run.go(table), 0);
    EXPECT_EQ(Shown(run.h).chars.substr(0, 1920), std::string(1920, 'x'));
    EXPECT_EQ(run.h.cursor_row(), 24);
    // Nothing painted, no wait for the retrace: the port is read as often as
    // for the first page alone.
    const screenshow::ScreenPage alone[] = {first.data(), kEnd.data()};
    ShowRun one(WithKeys("a"));
    EXPECT_EQ(one.go(alone), 0);
    EXPECT_GT(one.show.status_reads(), 0u);
    EXPECT_EQ(run.show.status_reads(), one.show.status_reads());
  }
}

TEST(Show, ShortTextAndShortAttributesKeepWhatWasThere) {
  Bytes first = FullPage('x', 0x1E);
  // One character; five attributes, then the section ends at a zero attribute.
  Bytes short_text = {0x00, 0x41, 0x00, 0x00, 0x05, 0x4E, 0x00, 0x00};
  const screenshow::ScreenPage table[] = {first.data(), short_text.data(), kEnd.data()};
  ShowRun run(WithKeys("a,b"));
  EXPECT_EQ(run.go(table), 0);
  EXPECT_EQ(run.h.ch(1, 1), 'A');
  EXPECT_EQ(run.h.attr(1, 1), 0x4E);
  EXPECT_EQ(run.h.ch(1, 2), 'x');
  EXPECT_EQ(run.h.attr(1, 2), 0x1E);

  // On the first page an attribute section that ends early leaves 00h.
  Bytes early = FullPage('y', 0x1E);
  early.resize(early.size() - 2 - 7 * 2);  // keep the text and one pair of 250
  early.insert(early.end(), {0x00, 0x00});
  const screenshow::ScreenPage table2[] = {early.data(), kEnd.data()};
  ShowRun run2(WithKeys("a"));
  EXPECT_EQ(run2.go(table2), 0);
  EXPECT_EQ(run2.h.attr(4, 10), 0x1E);  // cell 249
  EXPECT_EQ(run2.h.attr(4, 11), 0x00);  // cell 250: black on black
  EXPECT_EQ(run2.h.ch(4, 11), 'y');
}

TEST(Show, TooLittleMemoryEndsWithTheMessageAndStatus3) {
  // The memory DOS gives is what lies above the program segment prefix.
  const uint32_t psp = harness::Harness().machine().dos().psp();
  const uint32_t need_kib = (psp + screenshow::MemoryNeeded() + 1023) / 1024;
  {
    harness::Options o = WithKeys("a,b,c,d,e,f,g");
    o.config.conventional_kib = need_kib - 1;
    ShowRun run(o);
    EXPECT_EQ(run.go(), 3);
    EXPECT_EQ(run.h.row(1), "Abnormal program termination" + std::string(52, ' '));
    EXPECT_EQ(run.h.row(2), std::string(80, ' '));
    EXPECT_EQ(run.h.cursor_row(), 2);
    EXPECT_EQ(run.h.cursor_col(), 1);
    EXPECT_EQ(run.h.machine().moments(), 0u);
  }
  {
    harness::Options o = WithKeys("a,b,c,d,e,f,g");
    o.config.conventional_kib = need_kib;
    ShowRun run(o);
    EXPECT_EQ(run.go(), 0);
    EXPECT_EQ(run.h.machine().moments(), 7u);
  }
}

TEST(Show, RunScreenshowShowsTheShippedPages) {
  harness::Harness h(WithKeys("a,b,c,d,e,f,g"));
  EXPECT_EQ(screenshow::RunScreenshow(h.machine()), 0);
  EXPECT_EQ(Shown(h).chars, Expected(screenshow::PageTable[6]).chars);
  EXPECT_EQ(h.cursor_row(), 24);
}

}  // namespace
