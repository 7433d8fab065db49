/*
 * Turns the plain values and C strings that cross the module boundary back into the PC's drive and
 * file classes. PackDrive() takes a new pack from the module's table, opens the archive with it
 * and returns the Drive around it. The Drive answers folder questions from indexes it fills on
 * first use, and its open() wraps the module's file in a PackFile that reads from the module's
 * memory. A failed load or open comes back as null with the reason in `error`.
 */
#include "host/pack_module.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "host/module_loader.h"

namespace host {

namespace {

constexpr const char* kWhat = "art pack";

// An entry of the module's as the PC's file.
class PackFile : public platform::DriveFile {
 public:
  explicit PackFile(std::unique_ptr<ModulePackFile> file) : file_(std::move(file)) {}
  uint64_t size() const override { return file_->size(); }
  // pos_ never passes bytes(), so the subtraction cannot wrap. With 10 bytes held of a failed file
  // of 15, reads of 8 give 8, then 2, then -1. A read of zero bytes on a failed file gives -1 at
  // any position.
  int64_t read(uint8_t* to, size_t n) override {
    size_t take = std::min(n, file_->bytes() - pos_);
    if (take == 0) return file_->failed() ? -1 : 0;
    std::memcpy(to, file_->data() + pos_, take);
    pos_ += take;
    return int64_t(take);
  }
  // The view is not a copy: it ends with this object, which owns the module's file.
  bool in_memory(std::string_view& bytes) const override {
    bytes = std::string_view(reinterpret_cast<const char*>(file_->data()), file_->bytes());
    return true;
  }

 private:
  std::unique_ptr<ModulePackFile> file_;
  size_t pos_ = 0;
};

// The module's pack as the PC's drive. Its listing never changes: each folder
// is copied once, when first asked for.
class Drive : public platform::Drive {
 public:
  Drive(std::unique_ptr<ModulePack> pack, std::function<void(const std::string&)> notice)
      : pack_(std::move(pack)), notice_(std::move(notice)) {}
  // What the module says, to the notice of the drive `context`.
  static void Notice(void* context, const char* line) {
    // `context` is the address of notice_ that open_pack() handed over, so the type in this cast
    // must match that member's.
    auto* notice = static_cast<std::function<void(const std::string&)>*>(context);
    if (*notice) (*notice)(line);
  }
  // The module is given the address of notice_, so the Drive must not be moved or copied once this
  // has run.
  bool open_pack(const std::string& path) {
    return pack_->open(path.c_str(), &Notice, &notice_);
  }
  const char* error() const { return pack_->error(); }

  const std::vector<platform::DirEntry>& names(const std::string& folder, bool) override {
    return index(folder).entries();
  }
  const platform::DirEntry* find(const std::string& folder, const std::string& fcb,
                                 bool) override {
    return index(folder).find(fcb);
  }
  std::vector<platform::DirEntry> list(const std::string& folder) override {
    return names(folder, false);
  }
  bool stat(const std::string& path, platform::DirEntry& entry) override {
    return stat_from_names(path, entry);
  }
  std::unique_ptr<platform::DriveFile> open(const std::string& path, uint16_t& error) override {
    std::unique_ptr<ModulePackFile> file(pack_->open_file(path.c_str(), &error));
    if (!file) return nullptr;
    return std::make_unique<PackFile>(std::move(file));
  }
  std::string host_path(const std::string&) const override { return {}; }

 private:
  const platform::DirIndex& index(const std::string& folder) {
    // One lookup both finds and inserts. A folder without entries is stored too and not asked for
    // again. Map nodes stay in place as others are added, so references given out by names() and
    // pointers from find() survive later calls.
    auto [it, fresh] = folders_.try_emplace(folder);
    if (fresh) {
      size_t n = pack_->count(folder.c_str());
      std::vector<platform::DirEntry> entries;
      entries.reserve(n);
      for (size_t i = 0; i < n; ++i) {
        ModulePackEntry m = pack_->entry(folder.c_str(), i);
        platform::DirEntry e;
        e.host_name = m.host_name;
        e.dos_name = m.dos_name;
        e.attributes = m.attributes;
        e.size = m.size;
        e.dos_time = m.dos_time;
        e.dos_date = m.dos_date;
        entries.push_back(std::move(e));
      }
      it->second = platform::DirIndex(std::move(entries), true);  // named by the module
    }
    return it->second;
  }

  std::unique_ptr<ModulePack> pack_;
  std::function<void(const std::string&)> notice_;  // kept where the module can reach it
  std::map<std::string, platform::DirIndex> folders_;
};

}  // namespace

const PackModuleTable* OpenPackModule(const std::string& path, std::string& error) {
  return static_cast<const PackModuleTable*>(OpenModule(path, kPackModuleEntry, kWhat, error));
}

const PackModuleTable* PackModule(std::string& error) {
  static std::once_flag once;
  static const PackModuleTable* module = nullptr;
  static std::string failure;
  // The load is tried once for the whole run, with other threads waiting for it. A failure is kept
  // in `failure`, so later calls return null with the same reason instead of trying again.
  std::call_once(once, [] {
    std::string path;
    module = static_cast<const PackModuleTable*>(
        FindModule(kPackModuleFile, kPackModuleEntry, kWhat, path, failure));
  });
  if (!module) error = failure;
  return module;
}

std::unique_ptr<platform::Drive> PackDrive(const PackModuleTable& module, const std::string& path,
                                           std::string& error,
                                           std::function<void(const std::string&)> notice) {
  auto drive = std::make_unique<Drive>(std::unique_ptr<ModulePack>(module.new_pack()),
                                       std::move(notice));
  if (!drive->open_pack(path)) {
    // The text belongs to the pack, so it is copied into `error` before the return destroys the
    // drive and the pack with it.
    error = drive->error();
    return nullptr;
  }
  return drive;
}

}  // namespace host
