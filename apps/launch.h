// The one place that wires a host to a machine: parses the host options,
// builds the machine's devices (display, keyboard, speaker, clock, redirected
// streams, pictures and recordings) and runs a program on it.
#pragma once

#include <functional>
#include <string>

#include "platform/machine.h"

namespace apps {

struct ProgramInfo {
  std::string name;         // "fenwax"
  std::string dos_name;     // "FENWAX.EXE"
  std::string tail_usage;   // for --help
  std::string description;  // one line for --help
};

// Runs `program` on a machine built from the host command line; returns the
// process exit status (2 for a bad command line).
int Launch(int argc, char** argv, const ProgramInfo& info,
           const std::function<int(platform::Machine&)>& program);

}  // namespace apps
