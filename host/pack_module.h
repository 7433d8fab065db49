// Art packs (archives read through libarchive, host/pack/) live in a module of
// their own, fenwax-pack.so, that a program loads only when --dir names an
// archive: libarchive and what it brings (libxml2, ICU, nettle, the
// compressors) stay out of every other run. This is all that passes between
// the programs and the module: a drive behind an interface of plain values,
// and PackDrive() below that gives the PC that drive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/dos_disk.h"

namespace host {

// One entry of a folder of the pack; its strings are the pack's, kept while
// the pack is open.
struct ModulePackEntry {
  const char* host_name = "";
  const char* dos_name = "";
  uint8_t attributes = 0;
  uint64_t size = 0;
  uint16_t dos_time = 0;
  uint16_t dos_date = 0;
};

// An entry of the pack read into memory (possibly short of its size, when
// the rest did not decompress: reading past the bytes is a read fault).
class ModulePackFile {
 public:
  virtual ~ModulePackFile() = default;
  virtual uint64_t size() const = 0;
  virtual const uint8_t* data() const = 0;
  virtual size_t bytes() const = 0;  // how many there are at data()
  virtual bool failed() const = 0;   // true when fewer than size() could be read
};

// A line about a pack that is read anyway (entries left out, an entry that
// cannot be read), given to `context`.
using PackModuleNotice = void (*)(void* context, const char* line);

// An archive opened as a drive; paths as platform::Drive's.
class ModulePack {
 public:
  virtual ~ModulePack() = default;
  // Opens the archive in the host file `path` and reads its listing; false
  // (see error()) when it cannot be opened, is not an archive, is damaged,
  // asks for a password or holds too many entries. `notice` (when not null)
  // hears of what is read anyway, now and as files are opened.
  virtual bool open(const char* path, PackModuleNotice notice, void* context) = 0;
  // Why open() failed, one line naming the file.
  virtual const char* error() const = 0;
  // The number of entries of `folder` (0 for none), in host-name order.
  virtual size_t count(const char* folder) const = 0;
  // The entry `i` of `folder`, i < count(folder).
  virtual ModulePackEntry entry(const char* folder, size_t i) const = 0;
  // Opens the file at `path`; null with the DOS error code in `error`.
  virtual ModulePackFile* open_file(const char* path, uint16_t* error) = 0;
};

// What the module gives: the one symbol it exports, kPackModuleEntry, returns
// this table (the symbol's name carries the interface's version).
struct PackModuleTable {
  ModulePack* (*new_pack)();
};
inline constexpr const char* kPackModuleEntry = "fenwax_pack_module_2";
inline constexpr const char* kPackModuleFile = "fenwax-pack.so";

// The pack module of the running program, found as the window and sound
// module is (ModulePlaces()), loaded on the first call and kept; null with the
// reason in `error` (one line) when it cannot be loaded.
const PackModuleTable* PackModule(std::string& error);
// The module at `path` (tests).
const PackModuleTable* OpenPackModule(const std::string& path, std::string& error);

// The archive at `path` as a drive of the PC, read through the module
// `module`; null with one line in `error` when it cannot be opened. `notice`
// hears the lines about what is read anyway.
std::unique_ptr<platform::Drive> PackDrive(const PackModuleTable& module, const std::string& path,
                                           std::string& error,
                                           std::function<void(const std::string&)> notice = {});

}  // namespace host
