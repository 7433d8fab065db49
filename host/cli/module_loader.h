// The program's own modules (fenwax-sdl.so, fenwax-pack.so): shared objects
// of ours opened with dlopen only when a run needs what they hold, found
// relative to the running executable. Each exports one symbol whose name
// carries its interface's version and returns the module's table.
#pragma once

#include <string>
#include <vector>

namespace host {

// Where a program at `exe` looks for the module file `file`, in order: beside
// it (the build tree), then in the folder the install puts modules in,
// relative to the program (e.g. ../lib/fenwax).
std::vector<std::string> ModulePlaces(const std::string& exe, const std::string& file);

// The table the module at `path` gives through its symbol `entry`, or null
// with one line in `error` starting "cannot load the `what` module". A loaded
// module is never closed.
const void* OpenModule(const std::string& path, const char* entry, const char* what,
                       std::string& error);

// The module `file` of the running program, looked for at ModulePlaces(); the
// first one there is the one opened. Null with one line in `error` when there
// is none or it cannot be loaded; `path` gets where it was found.
const void* FindModule(const char* file, const char* entry, const char* what, std::string& path,
                       std::string& error);

}  // namespace host
