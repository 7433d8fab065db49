/*
 * Loads the window and sound module through the shared module loader and wraps the function table
 * it returns in an SdlModule, whose window() and audio() then make the objects.
 */
#include "host/window/sdl_module.h"

#include <mutex>

#include "host/cli/module_loader.h"

namespace host {

std::vector<std::string> SdlModulePlaces(const std::string& exe) {
  return ModulePlaces(exe, kSdlModuleFile);
}

const SdlModule* SdlModule::Open(const std::string& path, std::string& error) {
  auto table = static_cast<const SdlModuleTable*>(
      OpenModule(path, kSdlModuleEntry, "window and sound", error));
  return table ? new SdlModule(path, table) : nullptr;
}

const SdlModule* SdlModule::Get(std::string& error) {
  static std::once_flag once;
  static const SdlModule* module = nullptr;
  static std::string failure;
  // One search serves every thread, and its failure text is kept, so later calls report the same
  // reason.
  std::call_once(once, [] {
    std::string path;
    auto table = static_cast<const SdlModuleTable*>(
        FindModule(kSdlModuleFile, kSdlModuleEntry, "window and sound", path, failure));
    if (table) module = new SdlModule(path, table);
  });
  if (!module) error = failure;
  return module;
}

}  // namespace host
