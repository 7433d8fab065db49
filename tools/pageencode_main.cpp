// pageencode: reads the screen show's page sources, encodes and checks each
// page, and writes the C++ source of the page data and the page table.
//   pageencode [--sizes] OUT.cpp PAGE...
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/pagecoder.h"

// Returns 2 for wrong usage and 1 for a file or page that fails. The output is opened only after
// all pages have passed, so a bad page leaves an existing output file as it was.
int main(int argc, char** argv) {
  bool sizes = false;
  int i = 1;
  if (i < argc && std::strcmp(argv[i], "--sizes") == 0) {
    sizes = true;
    ++i;
  }
  // Only the output name is required; without pages the generated table holds just its end entry.
  if (argc - i < 1) {
    std::cerr << "usage: pageencode [--sizes] OUT.cpp PAGE...\n";
    return 2;
  }
  const char* out_path = argv[i++];
  std::vector<pagecoder::NamedPage> pages;
  size_t total = 0;
  for (; i < argc; ++i) {
    std::ifstream f(argv[i], std::ios::binary);
    if (!f) {
      std::cerr << "pageencode: cannot read " << argv[i] << "\n";
      return 1;
    }
    std::ostringstream text;
    text << f.rdbuf();
    std::string error;
    auto screen = pagecoder::ParsePageSource(text.str(), error);
    std::optional<std::vector<uint8_t>> bytes;
    // A failed parse leaves `bytes` empty as a failed encoding does, so one test reports either
    // error.
    if (screen) bytes = pagecoder::EncodePage(*screen, error);
    if (!bytes) {
      std::cerr << argv[i] << ": " << error << "\n";
      return 1;
    }
    auto check = pagecoder::CheckPage(*bytes);
    if (!check.ok()) {
      std::cerr << argv[i] << ": encoded page breaks a rule at byte " << check.offset << ": "
                << pagecoder::RuleText(check.rule) << "\n";
      return 1;
    }
    std::string name = argv[i];
    // Only the file name goes into the generated comments, which keeps them the same wherever the
    // sources lie.
    if (auto slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);
    if (sizes) std::cout << name << ": " << bytes->size() << " bytes\n";
    total += bytes->size();
    // The bytes are moved out here, so their size has to be read before this.
    pages.push_back({name, std::move(*bytes)});
  }
  if (sizes) std::cout << "total: " << total << " bytes in " << pages.size() << " pages\n";
  std::string source = pagecoder::GeneratePageData(pages);
  std::ofstream out(out_path, std::ios::binary);
  out << source;
  // A failed open leaves the stream in a failed state, which this test catches as well.
  if (!out) {
    std::cerr << "pageencode: cannot write " << out_path << "\n";
    return 1;
  }
  return 0;
}
