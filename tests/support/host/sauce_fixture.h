// SAUCE records made in the tests, field by field.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/media/sauce.h"

namespace saucetest {

struct Rec {
  std::string title = "Honey Blunt";
  std::string author = "MSd";
  std::string group = "Soap";
  std::string date = "19961126";
  std::string version = "00";
  uint8_t data_type = 1;  // character
  uint8_t file_type = 1;  // ANSi
  uint8_t comments = 0;
  uint8_t flags = 0;
  char pad = ' ';  // what fills the text fields
};

inline std::string Field(const std::string& s, size_t n, char pad) {
  std::string f = s.substr(0, n);
  f.resize(n, pad);
  return f;
}

// The 128 bytes of a record.
inline std::string Record(const Rec& r) {
  std::string b = "SAUCE" + r.version + Field(r.title, 35, r.pad) + Field(r.author, 20, r.pad) +
                  Field(r.group, 20, r.pad) + Field(r.date, 8, ' ');
  b += std::string("\x10\x27\0\0", 4);  // a file size of 10000 that nothing believes
  b += char(r.data_type);
  b += char(r.file_type);
  b += std::string("\x50\0\x19\0\0\0\0\0", 8);  // 80 x 25
  b += char(r.comments);
  b += char(r.flags);
  b += Field("IBM VGA", 22, '\0');
  EXPECT_EQ(b.size(), host::kSauceRecordBytes);
  return b;
}

inline std::string Comments(const std::vector<std::string>& lines) {
  std::string b = "COMNT";
  for (const auto& l : lines) b += Field(l, 64, ' ');
  return b;
}

}  // namespace saucetest
