// Numbers and text: the leading-number reader, the 16-bit rounding and the text
// operations.
#include <cmath>
#include <cstdlib>
#include <string>

#include "console/console.h"

namespace console {

namespace {

bool Skipped(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int DigitValue(char c, int base) {
  int d;
  if (c >= '0' && c <= '9')
    d = c - '0';
  else if (c >= 'A' && c <= 'F')
    d = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f')
    d = c - 'a' + 10;
  else
    return -1;
  return d < base ? d : -1;
}

}  // namespace

double LeadingNumber(const Text& text, const Loc& where) {
  size_t i = 0;
  const size_t n = text.size();
  auto skip = [&] {
    while (i < n && Skipped(text[i])) ++i;
  };
  auto at = [&](size_t k) { return k < n ? text[k] : '\0'; };
  skip();
  if (at(i) == '&') {
    // &H hexadecimal, &O or & octal: unsigned, then 16- or 32-bit two's complement.
    ++i;
    int base = 8;
    char c = at(i);
    if (c == 'H' || c == 'h') {
      base = 16;
      ++i;
    } else if (c == 'O' || c == 'o') {
      ++i;
    }
    uint64_t v = 0;
    for (int d; i < n && (d = DigitValue(text[i], base)) >= 0; ++i) {
      v = v * uint64_t(base) + uint64_t(d);
      if (v > 0xFFFFFFFFu) Fail(ErrorNumber::overflow, where);
    }
    if (v <= 0xFFFF) return double(int16_t(uint16_t(v)));
    return double(int32_t(uint32_t(v)));
  }

  // Decimal: sign, digits with at most one point, then E or D, sign and digits;
  // blanks, tabs, CR and LF skipped everywhere.
  bool minus = false;
  if (at(i) == '+' || at(i) == '-') {
    minus = at(i) == '-';
    ++i;
  }
  const size_t mantissa = i;
  bool digits = false, point = false;
  uint64_t whole = 0;  // the digits before the point, while they are few
  int whole_digits = 0;
  for (;; ++i) {
    skip();
    char c = at(i);
    if (c >= '0' && c <= '9') {
      digits = true;
      if (!point && whole_digits < 18) {
        whole = whole * 10 + uint64_t(c - '0');
        ++whole_digits;
      } else if (!point) {
        whole_digits = 99;  // too long for the integer path
      }
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return 0;
  const size_t mantissa_end = i;
  bool exp_digits = false, exp_minus = false;
  long exponent = 0;
  char c = at(i);
  if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    ++i;
    skip();
    if (at(i) == '+' || at(i) == '-') {
      exp_minus = at(i) == '-';
      ++i;
    }
    for (;; ++i) {
      skip();
      char e = at(i);
      if (e < '0' || e > '9') break;
      exp_digits = true;
      if (exponent < 100000) exponent = exponent * 10 + (e - '0');
    }
  }
  if (!point && !exp_digits && whole_digits <= 15) {
    // An integer that a double holds exactly: no conversion needed.
    return minus ? -double(whole) : double(whole);
  }
  std::string number = minus ? "-" : "";
  for (size_t k = mantissa; k < mantissa_end; ++k)
    if (!Skipped(text[k])) number.push_back(text[k]);
  if (exp_digits) number += (exp_minus ? "e-" : "e") + std::to_string(exponent);
  double v = std::strtod(number.c_str(), nullptr);
  if (std::isinf(v)) Fail(ErrorNumber::overflow, where);
  return v;
}

int16_t ToInteger(double value, const Loc& where) {
  double r = std::nearbyint(value);  // the default rounding: nearest, halves to even
  if (!(r >= -32768.0 && r <= 32767.0)) Fail(ErrorNumber::overflow, where);
  return int16_t(r);
}

// ---------------------------------------------------------------------------
// Text.

int Compare(const Text& a, const Text& b) {
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

Text Mid(const Text& s, int p, const Loc& where) {
  if (p < 1) Fail(ErrorNumber::illegal_function_call, where);
  if (size_t(p) > s.size()) return Text();
  return s.substr(size_t(p) - 1);
}

Text Mid(const Text& s, int p, int n, const Loc& where) {
  if (p < 1 || n < 0) Fail(ErrorNumber::illegal_function_call, where);
  if (size_t(p) > s.size()) return Text();
  return s.substr(size_t(p) - 1, size_t(n));
}

Text Left(const Text& s, int n, const Loc& where) {
  if (n < 0) Fail(ErrorNumber::illegal_function_call, where);
  return s.substr(0, size_t(n));
}

Text Right(const Text& s, int n, const Loc& where) {
  if (n < 0) Fail(ErrorNumber::illegal_function_call, where);
  if (size_t(n) >= s.size()) return s;
  return s.substr(s.size() - size_t(n));
}

int Instr(const Text& s, const Text& t) {
  if (s.empty()) return 0;
  size_t k = s.find(t);
  return k == Text::npos ? 0 : int(k) + 1;
}

Text LTrim(const Text& s) {
  size_t k = s.find_first_not_of(' ');
  return k == Text::npos ? Text() : s.substr(k);
}

Text RTrim(const Text& s) {
  size_t k = s.find_last_not_of(' ');
  return k == Text::npos ? Text() : s.substr(0, k + 1);
}

Text Blanks(int n, const Loc& where) {
  if (n < 0 || n > kMaxText) Fail(ErrorNumber::illegal_function_call, where);
  return Text(size_t(n), ' ');
}

Text Join(const Text& a, const Text& b, const Loc& where) {
  if (a.size() + b.size() > size_t(kMaxText)) Fail(ErrorNumber::illegal_function_call, where);
  return a + b;
}

}  // namespace console
