// The host's option parser on any command line: the input is the arguments
// after the program name, separated by 00h bytes. It takes them or says why
// not, in one line (unless an argument itself holds a line break); the words
// it leaves to the PC form a tail as the PSP holds it (each after a blank).
// The help text is made once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/common.h"
#include "host/cli/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool help_made = [] {
    host::ProgramHelp fenwax;
    fenwax.name = "fenwax";
    fenwax.description = "plays ANSI art";
    fenwax.tail_usage = "FILE...";
    return !host::HostOptionsHelp(fenwax).empty();
  }();
  fuzz::Check(help_made, "an empty help text");
  std::vector<std::string> args{"fenwax"};
  std::string arg;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(arg);
      arg.clear();
    } else {
      arg.push_back(char(data[i]));
    }
  }
  if (size > 0) args.push_back(arg);
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  host::HostOptions options;
  std::string error;
  if (!host::ParseHostOptions(int(args.size()), argv.data(), options, error)) {
    const bool breaks = std::find(data, data + size, uint8_t('\n')) != data + size;
    fuzz::Check(!error.empty() && (breaks || error.find('\n') == std::string::npos),
                "the parser refused a command line without a reason of one line");
    return 0;
  }
  fuzz::Check(options.command_tail.empty() || options.command_tail[0] == ' ',
              "a tail that does not start with a blank");
  return 0;
}
