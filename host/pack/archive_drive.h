// An art pack as the PC's drive: an archive (zip, 7z, rar, lha, tar and their
// compressions, through libarchive) seen as a read-only DOS folder tree. Its
// listing is read once, when it is opened; an entry is read into memory when
// the PC opens it. Names are DOS names as in a host folder (8.3 names upper
// case, the same stable aliases for the others).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_disk.h"

namespace host {

// The largest entry the PC may open; a larger one gives the DOS access error
// on open and nothing of it is read.
constexpr uint64_t kMaxArchiveEntryBytes = uint64_t(64) << 20;

class ArchiveDrive : public platform::Drive {
 public:
  // The archive in the host file `path`. Null with one line in `error` (naming
  // `path` and why) when it cannot be opened, is not an archive, is damaged or
  // asks for a password.
  static std::unique_ptr<ArchiveDrive> Open(const std::string& path, std::string& error);
  // The archive whose bytes are `bytes` (named `name` in messages).
  static std::unique_ptr<ArchiveDrive> FromBytes(std::string bytes, const std::string& name,
                                                 std::string& error);

  const std::vector<platform::DirEntry>& names(const std::string& folder, bool fresh) override;
  std::vector<platform::DirEntry> list(const std::string& folder) override;
  bool stat(const std::string& path, platform::DirEntry& entry) override;
  std::unique_ptr<platform::DriveFile> open(const std::string& path, uint16_t& error) override;
  std::string host_path(const std::string& path) const override;
  ~ArchiveDrive() override;

 private:
  ArchiveDrive() = default;
  bool read_listing(const std::string& name, std::string& error);
  // A reader of the archive from its start; null when it cannot be opened.
  struct Reader;
  std::unique_ptr<Reader> start() const;

  struct File {
    size_t index = 0;  // the entry's place in the archive
    bool size_known = false;
  };
  std::string path_;    // the host file, or empty
  std::string memory_;  // the archive's bytes, when it came from memory
  std::map<std::string, std::vector<platform::DirEntry>> folders_;  // by path ("" the root)
  std::map<std::string, File> files_;                               // by path
  // The reader of the last entry opened, kept for the next one further on: a
  // folder's files opened in archive order decompress the archive once.
  std::unique_ptr<Reader> reader_;
  size_t next_index_ = 0;  // the entry reader_ reads next
};

}  // namespace host
