#include "host/sdl_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#ifndef FENWAX_SDL_MODULE_DIR_FROM_BIN
#define FENWAX_SDL_MODULE_DIR_FROM_BIN "../lib/fenwax"
#endif

namespace host {

namespace fs = std::filesystem;

std::vector<std::string> SdlModulePlaces(const std::string& exe) {
  fs::path dir = fs::path(exe).parent_path();
  return {(dir / kSdlModuleFile).lexically_normal().string(),
          (dir / FENWAX_SDL_MODULE_DIR_FROM_BIN / kSdlModuleFile).lexically_normal().string()};
}

const SdlModule* SdlModule::Open(const std::string& path, std::string& error) {
  // Local: the module's symbols serve only the module; now: a library it
  // needs that is missing is found here, not at the first call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror() names the file that failed: the module, or a library it needs.
    const char* said = dlerror();
    std::string why = said ? said : "cannot be opened";
    if (why.rfind(path + ": ", 0) == 0) why.erase(0, path.size() + 2);
    error = "cannot load the window and sound module " + path + ": " + why;
    return nullptr;
  }
  using Entry = const SdlModuleTable* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, kSdlModuleEntry));
  const SdlModuleTable* table = entry ? entry() : nullptr;
  if (!table) {
    dlclose(handle);
    error = "cannot load the window and sound module " + path + ": not a module of this fenwax";
    return nullptr;
  }
  // Never closed: SDL's threads and exit handlers are the module's code.
  return new SdlModule(path, table);
}

const SdlModule* SdlModule::Get(std::string& error) {
  static std::once_flag once;
  static const SdlModule* module = nullptr;
  static std::string failure;
  std::call_once(once, [] {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
      failure = "cannot load the window and sound module: the program's own path is unknown (" +
                ec.message() + ")";
      return;
    }
    std::vector<std::string> places = SdlModulePlaces(exe.string());
    for (const std::string& place : places) {
      if (access(place.c_str(), F_OK) != 0) continue;
      module = Open(place, failure);  // the first one there is the one
      return;
    }
    failure = "cannot load the window and sound module: no " + std::string(kSdlModuleFile) +
              " in " + fs::path(places[0]).parent_path().string() + " nor in " +
              fs::path(places[1]).parent_path().string();
  });
  if (!module) error = failure;
  return module;
}

}  // namespace host
