// The roundings against the maths library's own, over the values where
// such code goes wrong: halves, the largest doubles below a half, the edges
// of exact fractions and of the 64-bit range, signed zeros, infinities, NaN.
#include "platform/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

std::vector<double> Cases() {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> v = {0.0,
                           1.0,
                           0.5,
                           1.5,
                           2.5,
                           3.5,
                           0.49999999999999994,  // below a half, though 0.5 + x rounds to 1
                           std::nextafter(0.5, 1.0),
                           std::nextafter(1.5, 1.0),
                           std::nextafter(2.5, 3.0),
                           1.0 / 3,
                           2.0 / 3,
                           0.1,
                           1193181.6666666667 / 1000,
                           32767.5,
                           32768.5,
                           65535.49,
                           0x1p51 + 0.5,  // the last binade with halves
                           0x1p52 - 0.5,
                           0x1p52,
                           0x1p52 + 1,
                           0x1p53 + 2,
                           0x1p62,
                           std::nextafter(0x1p63, 0.0),
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::min(),
                           1e300,
                           inf};
  size_t n = v.size();
  for (size_t i = 0; i < n; ++i) v.push_back(-v[i]);
  return v;
}

TEST(Rounding, HalvesToEvenAsNearbyint) {
  for (double x : Cases()) {
    double want = std::nearbyint(x);
    double got = platform::RoundHalfEven(x);
    EXPECT_EQ(got, want) << x;
    EXPECT_EQ(std::signbit(got), std::signbit(want)) << x;
  }
  EXPECT_TRUE(std::isnan(platform::RoundHalfEven(std::nan(""))));
}

TEST(Rounding, DownAsFloor) {
  for (double x : Cases()) {
    double want = std::floor(x);
    double got = platform::RoundDown(x);
    EXPECT_EQ(got, want) << x;
    EXPECT_EQ(std::signbit(got), std::signbit(want)) << x;
  }
  EXPECT_TRUE(std::isnan(platform::RoundDown(std::nan(""))));
}

TEST(Rounding, HalvesAwayFromZeroAsLround) {
  for (double x : Cases()) {
    if (!(std::fabs(x) < 0x1p63)) continue;  // out of range: the library's value is unspecified
    EXPECT_EQ(platform::RoundHalfAway(x), std::llround(x)) << x;
    EXPECT_EQ(platform::RoundHalfAway(x), std::lround(x)) << x;
  }
  EXPECT_EQ(platform::RoundHalfAway(-0x1p63), std::numeric_limits<int64_t>::min());
  // Out of range and NaN give what the x86 conversion gives.
  for (double x : {0x1p63, 1e300, -1e300, std::numeric_limits<double>::infinity(), std::nan("")})
    EXPECT_EQ(platform::RoundHalfAway(x), std::numeric_limits<int64_t>::min()) << x;
}

}  // namespace
