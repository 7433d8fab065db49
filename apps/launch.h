// The one place that wires a host to a machine: parses the host options,
// builds the machine's devices (display, keyboard, speaker, clock, redirected
// streams, pictures and recordings) and runs a program on it.
#pragma once

#include <functional>
#include <string>

#include "host/cli/options.h"
#include "platform/machine.h"

namespace apps {

// A program's name and what its --help says besides the host options.
using ProgramInfo = host::ProgramHelp;

// Runs `program` on a machine built from the host command line; returns the
// process exit status (2 for a bad command line).
int Launch(int argc, char** argv, const ProgramInfo& info,
           const std::function<int(platform::Machine&)>& program);

}  // namespace apps
