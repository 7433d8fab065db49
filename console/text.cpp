// Numbers and text: the leading-number reader, the 16-bit rounding and the text
// operations.
#include <cmath>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "platform/rounding.h"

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

// The reader of a number's text: blanks, tabs, CR and LF are skipped everywhere.
class NumberReader {
 public:
  NumberReader(const Text& text, const Loc& where) : text_(text), where_(where) {}

  double Read() {
    Skip();
    if (At() == '&') {
      ++i_;
      return Radix();
    }
    return Decimal();
  }

 private:
  char At() const { return i_ < text_.size() ? text_[i_] : '\0'; }
  void Skip() {
    while (i_ < text_.size() && Skipped(text_[i_])) ++i_;
  }
  // A sign, if any: true for minus.
  bool Sign() {
    if (At() != '+' && At() != '-') return false;
    return text_[i_++] == '-';
  }

  // &H hexadecimal, &O or & octal: unsigned, then 16- or 32-bit two's complement.
  double Radix() {
    int base = 8;
    const char c = At();
    if (c == 'H' || c == 'h') {
      base = 16;
      ++i_;
    } else if (c == 'O' || c == 'o') {
      ++i_;
    }
    uint64_t v = 0;
    for (int d; i_ < text_.size() && (d = DigitValue(text_[i_], base)) >= 0; ++i_) {
      v = v * uint64_t(base) + uint64_t(d);
      if (v > 0xFFFFFFFFu) Fail(ErrorNumber::overflow, where_);
    }
    if (v <= 0xFFFF) return double(int16_t(uint16_t(v)));
    return double(int32_t(uint32_t(v)));
  }

  // Decimal: sign, digits with at most one point, then E or D, sign and digits.
  double Decimal() {
    const bool minus = Sign();
    const size_t mantissa = i_;
    if (!Mantissa()) return 0;
    const size_t mantissa_end = i_;
    Exponent();
    if (!point_ && !exp_digits_ && whole_digits_ <= 15) {
      // An integer that a double holds exactly: no conversion needed.
      return minus ? -double(whole_) : double(whole_);
    }
    std::string number = minus ? "-" : "";
    for (size_t k = mantissa; k < mantissa_end; ++k)
      if (!Skipped(text_[k])) number.push_back(text_[k]);
    if (exp_digits_) number += (exp_minus_ ? "e-" : "e") + std::to_string(exponent_);
    double v = std::strtod(number.c_str(), nullptr);
    if (std::isinf(v)) Fail(ErrorNumber::overflow, where_);
    return v;
  }
  // The digits and the point; false when there is no digit.
  bool Mantissa() {
    bool digits = false;
    for (;; ++i_) {
      Skip();
      const char c = At();
      if (c >= '0' && c <= '9') {
        digits = true;
        if (!point_ && whole_digits_ < 18) {
          whole_ = whole_ * 10 + uint64_t(c - '0');
          ++whole_digits_;
        } else if (!point_) {
          whole_digits_ = 99;  // too long for the integer path
        }
      } else if (c == '.' && !point_) {
        point_ = true;
      } else {
        return digits;
      }
    }
  }
  void Exponent() {
    const char c = At();
    if (c != 'E' && c != 'e' && c != 'D' && c != 'd') return;
    ++i_;
    Skip();
    exp_minus_ = Sign();
    for (;; ++i_) {
      Skip();
      const char e = At();
      if (e < '0' || e > '9') break;
      exp_digits_ = true;
      if (exponent_ < 100000) exponent_ = exponent_ * 10 + (e - '0');
    }
  }

  const Text& text_;
  const Loc& where_;
  size_t i_ = 0;
  bool point_ = false;
  uint64_t whole_ = 0;  // the digits before the point, while they are few
  int whole_digits_ = 0;
  bool exp_digits_ = false, exp_minus_ = false;
  long exponent_ = 0;
};

}  // namespace

double LeadingNumber(const Text& text, const Loc& where) {
  return NumberReader(text, where).Read();
}

int16_t ToInteger(double value, const Loc& where) {
  double r = platform::RoundHalfEven(value);  // the default rounding: nearest, halves to even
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
