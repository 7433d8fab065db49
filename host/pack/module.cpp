// The module's one exported symbol: the table of what it makes, the archive
// drive behind the plain interface of host/pack_module.h.
#include <string>

#include "host/pack/archive_drive.h"
#include "host/pack_module.h"

namespace {

// Holds the drive's file together with a view of its bytes. The view points into memory that file_
// owns, so data() is good only while this object lives.
class File : public host::ModulePackFile {
 public:
  explicit File(std::unique_ptr<platform::DriveFile> file) : file_(std::move(file)) {
    file_->in_memory(bytes_);  // the archive's entries are always in memory
    uint8_t probe;
    // Only a file with fewer bytes than its size is asked, by a read of zero bytes whose negative
    // result is kept as the failure.
    failed_ = file_->size() > bytes_.size() && file_->read(&probe, 0) < 0;
  }
  uint64_t size() const override { return file_->size(); }
  const uint8_t* data() const override { return reinterpret_cast<const uint8_t*>(bytes_.data()); }
  size_t bytes() const override { return bytes_.size(); }
  bool failed() const override { return failed_; }

 private:
  std::unique_ptr<platform::DriveFile> file_;
  std::string_view bytes_;
  bool failed_ = false;
};

class Pack : public host::ModulePack {
 public:
  // The lambda keeps the bare `context` pointer, which must therefore outlive drive_. A null
  // `notice` leaves `say` empty.
  bool open(const char* path, host::PackModuleNotice notice, void* context) override {
    host::PackNotice say;
    if (notice) say = [notice, context](const std::string& line) { notice(context, line.c_str()); };
    drive_ = host::ArchiveDrive::Open(path, error_, std::move(say));
    return drive_ != nullptr;
  }
  const char* error() const override { return error_.c_str(); }
  size_t count(const char* folder) const override { return drive_->names(folder, false).size(); }
  // The C strings point into the listing that names() returns by reference; taking them from the
  // copy that list() returns would leave them dangling. `i` is not checked here.
  host::ModulePackEntry entry(const char* folder, size_t i) const override {
    const platform::DirEntry& e = drive_->names(folder, false)[i];
    return {e.host_name.c_str(), e.dos_name.c_str(), e.attributes, e.size, e.dos_time, e.dos_date};
  }
  // Ownership passes to the caller as a raw pointer, to be deleted through ModulePackFile's
  // virtual destructor.
  host::ModulePackFile* open_file(const char* path, uint16_t* error) override {
    std::unique_ptr<platform::DriveFile> file = drive_->open(path, *error);
    return file ? new File(std::move(file)) : nullptr;
  }

 private:
  std::unique_ptr<host::ArchiveDrive> drive_;
  std::string error_;
};

host::ModulePack* NewPack() {
  return new Pack;
}

constexpr host::PackModuleTable kTable = {&NewPack};

}  // namespace

// Its name is host::kPackModuleEntry.
extern "C" __attribute__((visibility("default"))) const host::PackModuleTable*
fenwax_pack_module_2() {
  return &kTable;
}
