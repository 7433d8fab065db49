// Doubles rounded to whole numbers by the rules the programs use, without the
// maths library: a run then maps only the C library. Exact for every double
// (the same results as lround, llround, nearbyint in the default rounding
// mode, and floor).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace platform {

// Nearest whole number, halves away from zero (lround). A value out of the
// range of int64_t, or NaN, gives INT64_MIN, as the x86 conversion does.
inline int64_t RoundHalfAway(double x) {
  if (!(x >= -0x1p63 && x < 0x1p63)) return std::numeric_limits<int64_t>::min();
  auto whole = int64_t(x);          // towards zero; exact in this range
  double part = x - double(whole);  // exact: the two are within one of each other
  if (part >= 0.5) return whole + 1;
  if (part <= -0.5) return whole - 1;
  return whole;
}

// Nearest whole number, halves to even (nearbyint in the default rounding
// mode); the sign of a zero result is the sign of the value.
inline double RoundHalfEven(double x) {
  constexpr double kNoFraction = 0x1p52;  // from here on every double is whole
  double size = std::fabs(x);
  if (!(size < kNoFraction)) return x;            // whole already, infinite or NaN
  double r = (size + kNoFraction) - kNoFraction;  // the adder rounds halves to even
  return std::copysign(r, x);
}

// The greatest whole number not above the value (floor).
inline double RoundDown(double x) {
  if (!(std::fabs(x) < 0x1p52) || x == 0) return x;  // whole already (a zero keeps its sign)
  auto whole = double(int64_t(x));                   // towards zero; exact in this range
  return whole > x ? whole - 1 : whole;
}

}  // namespace platform
