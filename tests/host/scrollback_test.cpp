// The rows that scrolled off the top and the view a person scrolls back
// through: which rows a view shows for each offset, rows of another width,
// what is kept and what is not, and where the view stays as more rows go by.
#include "host/core/scrollback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine.h"
#include "tests/support/harness.h"

namespace {

class ScrollbackTest : public ::testing::Test {
 protected:
  platform::Machine& m() { return h_.machine(); }
  // Row `row` of the active page reads `text`, the rest of it blank.
  void put_row(int row, const std::string& text) {
    for (int c = 0; c < m().columns(); ++c) {
      uint32_t at = m().active_page_addr() + 2 * uint32_t(row * m().columns() + c);
      m().poke8(at, uint8_t(size_t(c) < text.size() ? text[size_t(c)] : ' '));
      m().poke8(at + 1, 0x07);
    }
  }
  // `n` rows "K0".. leave the top of the screen, one at a time.
  void go_by(host::Scrollback& rows, int n, int first = 0) {
    for (int i = first; i < first + n; ++i) {
      put_row(0, "K" + std::to_string(i));
      rows.scrolling(m(), m().active_page(), 0, 1);
    }
  }
  // A live screen of rows "L0".."L24".
  host::PcScreen live() {
    for (int r = 0; r < host::PcScreen::kRows; ++r) put_row(r, "L" + std::to_string(r));
    return host::ReadScreen(m());
  }
  static std::string Row(const host::PcScreen& s, int r) {
    std::string t;
    for (int c = 0; c < s.columns; ++c) t += char(s.ch(r, c));
    return t.substr(0, t.find_last_not_of(' ') + 1);
  }
  static std::vector<std::string> Rows(const host::PcScreen& s) {
    std::vector<std::string> out;
    for (int r = 0; r < host::PcScreen::kRows; ++r) out.push_back(Row(s, r));
    return out;
  }
  static std::vector<std::string> Names(const char* prefix, int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back(prefix + std::to_string(i));
    return out;
  }

  harness::Harness h_;
};

TEST_F(ScrollbackTest, AViewShowsTheRowsSoFarBackThenTheTopOfTheLiveScreen) {
  host::Scrollback rows;
  go_by(rows, 30);
  host::PcScreen screen = live();
  ASSERT_EQ(rows.size(), 30u);
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    size_t back;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {0, Names("L", 0, 24)},                 // the live screen
      {1, join({"K29"}, Names("L", 0, 23))},  // one row up
      {24, join(Names("K", 6, 29), {"L0"})},  // the live screen's top row last
      {25, Names("K", 5, 29)},                // only kept rows
      {30, Names("K", 0, 24)},                // the oldest at the top
      {1000, Names("K", 0, 24)},              // no further than the oldest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("back " + std::to_string(c.back));
    host::PcScreen view = host::ScrollbackView(rows, screen, c.back);
    EXPECT_EQ(Rows(view), c.rows);
    EXPECT_EQ(view.columns, 80);
  }
  // Looking back shows no cursor; the live screen keeps its own.
  screen.cursor_visible = true;
  EXPECT_FALSE(host::ScrollbackView(rows, screen, 3).cursor_visible);
  EXPECT_TRUE(host::ScrollbackView(rows, screen, 0).cursor_visible);
}

TEST_F(ScrollbackTest, OnlyRowsLeavingTheTopOfTheShownPageAreKeptUpToTheBound) {
  host::Scrollback rows(4);
  put_row(0, "TOP");
  EXPECT_FALSE(rows.scrolling(m(), m().active_page(), 1, 1));  // a window below the top
  EXPECT_FALSE(rows.scrolling(m(), uint8_t(m().active_page() + 1), 0, 1));  // another page
  EXPECT_EQ(rows.size(), 0u);
  // Two rows at once: the page's first two.
  put_row(1, "SECOND");
  rows.scrolling(m(), m().active_page(), 0, 2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rows.row(1)), 1), "S");
  // Full at four: said once, the later rows left out.
  go_by(rows, 2);
  EXPECT_FALSE(rows.full());
  put_row(0, "LATE");
  EXPECT_TRUE(rows.scrolling(m(), m().active_page(), 0, 1));
  EXPECT_FALSE(rows.scrolling(m(), m().active_page(), 0, 1));
  EXPECT_EQ(rows.size(), 4u);
  rows.clear();
  EXPECT_EQ(rows.size(), 0u);
  EXPECT_FALSE(rows.full());
}

TEST_F(ScrollbackTest, RowsOfFortyColumnsInAnEightyColumnViewAndTheOtherWay) {
  host::Scrollback rows;
  m().bios().set_mode(1);  // 40 columns
  go_by(rows, 1);
  m().bios().set_mode(3);
  host::PcScreen wide = live();
  host::PcScreen view = host::ScrollbackView(rows, wide, 1);
  EXPECT_EQ(Row(view, 0), "K0");
  for (int c = 40; c < 80; ++c) EXPECT_EQ(view.attr(0, c), 0x07) << c;  // blank beyond its own
  // An 80-column row in a 40-column view: cut at 40.
  host::Scrollback more;
  put_row(0, std::string(70, 'W'));
  more.scrolling(m(), m().active_page(), 0, 1);
  m().bios().set_mode(1);
  host::PcScreen narrow = live();
  view = host::ScrollbackView(more, narrow, 1);
  EXPECT_EQ(view.columns, 40);
  EXPECT_EQ(Row(view, 0), std::string(40, 'W'));
  EXPECT_EQ(Row(view, 1), "L0");
}

TEST(ScrollPosition, StaysOnTheSameRowsAsMoreGoByAndFollowsTheScreenAtTheBottom) {
  struct Step {
    const char* what;
    int scroll;   // rows moved (0: only looked at)
    size_t kept;  // rows kept by then
    bool moved;
    size_t back;
  };
  const Step steps[] = {
      {"live, nothing kept: nowhere to go", 3, 0, false, 0},
      {"live as rows go by", 0, 10, false, 0},
      {"three up", 3, 10, true, 3},
      {"five more go by: the same rows in view", 0, 15, false, 8},
      {"down past the bottom: live", -100, 15, true, 0},
      {"live again as rows go by", 0, 20, false, 0},
      {"up past the oldest: the oldest", 100, 20, true, 20},
      {"no further up", 3, 20, false, 20},
      {"a new piece's rows, fewer: within them", 0, 4, false, 4},
      {"cleared: live", 0, 0, false, 0},
  };
  host::ScrollPosition p;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.scroll != 0) {
      EXPECT_EQ(p.scroll(s.scroll, s.kept), s.moved);
    }
    EXPECT_EQ(p.back(s.kept), s.back);
    EXPECT_EQ(p.live(), s.back == 0);
  }
}

}  // namespace
