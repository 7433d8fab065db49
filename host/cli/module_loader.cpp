#include "host/cli/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#ifndef FENWAX_MODULE_DIR_FROM_BIN
#define FENWAX_MODULE_DIR_FROM_BIN "../lib/fenwax"
#endif

namespace host {

namespace fs = std::filesystem;

std::vector<std::string> ModulePlaces(const std::string& exe, const std::string& file) {
  fs::path dir = fs::path(exe).parent_path();
  return {(dir / file).lexically_normal().string(),
          (dir / FENWAX_MODULE_DIR_FROM_BIN / file).lexically_normal().string()};
}

const void* OpenModule(const std::string& path, const char* entry, const char* what,
                       std::string& error) {
  const std::string cannot = std::string("cannot load the ") + what + " module ";
  // Local: the module's symbols serve only the module; now: a library it
  // needs that is missing is found here, not at the first call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror() names the file that failed: the module, or a library it needs.
    const char* said = dlerror();
    std::string why = said ? said : "cannot be opened";
    if (why.rfind(path + ": ", 0) == 0) why.erase(0, path.size() + 2);
    error = cannot + path + ": " + why;
    return nullptr;
  }
  using Entry = const void* (*)();
  auto call = reinterpret_cast<Entry>(dlsym(handle, entry));
  const void* table = call ? call() : nullptr;
  if (!table) {
    dlclose(handle);
    error = cannot + path + ": not a module of this fenwax";
    return nullptr;
  }
  // Never closed: a module's threads and exit handlers are its code.
  return table;
}

const void* FindModule(const char* file, const char* entry, const char* what, std::string& path,
                       std::string& error) {
  const std::string cannot = std::string("cannot load the ") + what + " module";
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) {
    error = cannot + ": the program's own path is unknown (" + ec.message() + ")";
    return nullptr;
  }
  std::vector<std::string> places = ModulePlaces(exe.string(), file);
  for (const std::string& place : places) {
    if (access(place.c_str(), F_OK) != 0) continue;
    path = place;
    return OpenModule(place, entry, what, error);  // the first one there is the one
  }
  error = cannot + ": no " + file + " in " + fs::path(places[0]).parent_path().string() +
          " nor in " + fs::path(places[1]).parent_path().string();
  return nullptr;
}

}  // namespace host
