// An art pack as the PC's drive: an archive (zip, 7z, rar, lha, tar and their
// compressions, through libarchive) seen as a read-only DOS folder tree. Its
// listing is read once, when it is opened; an entry is read into memory when
// the PC opens it. Names are DOS names as in a host folder (8.3 names upper
// case, the same stable aliases for the others).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_disk.h"

struct archive;

namespace host {

// The largest entry the PC may open; a larger one gives the DOS access error
// on open and nothing of it is read.
constexpr uint64_t kMaxArchiveEntryBytes = uint64_t(64) << 20;
// The most entries a pack may hold: headers read, and files and folders as
// DOS sees them (a FAT folder holds no more). A pack with more is refused.
constexpr size_t kMaxPackEntries = 65536;
// The deepest folder an entry may lie in: a DOS path holds 64 bytes, so no
// DOS path reaches further. An entry deeper, or whose path is longer than
// kMaxPackPathBytes, is left out (said once).
constexpr size_t kMaxPackDepth = 32;
constexpr size_t kMaxPackPathBytes = 1024;
// What entries read on the way to the one opened may keep in memory, for the
// PC to open later without reading the archive from its start again.
constexpr uint64_t kPackReadAheadBytes = uint64_t(32) << 20;

// A line for the user about a pack that is read anyway (entries left out, an
// entry that cannot be read), naming the pack.
using PackNotice = std::function<void(const std::string&)>;

class ArchiveDrive : public platform::Drive {
 public:
  // The archive in the host file `path`, opened now and kept open: a file put
  // in its place later is not read. Null with one line in `error` (naming
  // `path` and why) when it cannot be opened, is not an archive, is damaged,
  // asks for a password for every file or holds too many entries.
  static std::unique_ptr<ArchiveDrive> Open(const std::string& path, std::string& error,
                                            PackNotice notice = {});
  // The archive whose bytes are `bytes` (named `name` in messages).
  static std::unique_ptr<ArchiveDrive> FromBytes(std::string bytes, const std::string& name,
                                                 std::string& error, PackNotice notice = {});

  const std::vector<platform::DirEntry>& names(const std::string& folder, bool fresh) override;
  std::vector<platform::DirEntry> list(const std::string& folder) override;
  bool stat(const std::string& path, platform::DirEntry& entry) override;
  std::unique_ptr<platform::DriveFile> open(const std::string& path, uint16_t& error) override;
  std::string host_path(const std::string& path) const override;
  ~ArchiveDrive() override;

 private:
  ArchiveDrive() = default;
  bool read_listing(std::string& error);
  // A reader of the archive from its start; null when it cannot be opened.
  struct Reader;
  std::unique_ptr<Reader> start() const;
  // Whether the host file is still the one the listing was read from.
  bool unchanged() const;

  struct File {
    size_t index = 0;            // the entry's place in the archive
    uint32_t rank = UINT32_MAX;  // its bytes' place in the DOS order of the whole tree
    uint32_t data = 0;           // the file whose bytes it has (itself, or what it links to)
    uint64_t size = 0;
    int64_t data_at = -1;  // a zip's: where its data starts in the archive
    bool size_known = false;
    bool encrypted = false;
    bool told = false;     // its encryption said
    bool damaged = false;  // it failed to decompress: not read on the way to another
  };
  // A folder: its entries in DOS order, and for each the folder or file it is.
  struct Folder {
    std::vector<platform::DirEntry> entries;
    std::vector<uint32_t> targets;
  };
  // The folder at `path`, or null.
  const Folder* folder_at(const std::string& path) const;
  // An entry's bytes, read from the reader standing at its data.
  struct Bytes {
    std::string bytes;
    bool failed = false;
    bool too_big = false;
  };
  static Bytes read_data(struct archive* a);
  // Reads a zip's file `f` from its own local header, without passing any
  // other; false when that cannot be done or gives other than the listing said.
  bool read_direct(const File& f, Bytes& b);
  // Whether `size` bytes of the file of `rank`, read on the way to another,
  // may be kept: the room holds them, or is made by dropping files the PC
  // will want later than that one.
  bool room_for(uint32_t rank, uint64_t size);
  // How far from the file the PC is expected to open next.
  uint32_t distance(uint32_t rank) const;

  std::string name_;  // the pack in messages
  int fd_ = -1;       // the host file, or -1
  uint64_t fd_size_ = 0;
  uint64_t dev_ = 0, ino_ = 0;
  int64_t mtime_s_ = 0, mtime_ns_ = 0;
  std::string memory_;  // the archive's bytes, when it came from memory
  PackNotice notice_;
  std::vector<Folder> folders_;  // [0] the root
  std::vector<File> files_;
  std::vector<uint32_t> file_at_;  // by archive index: the file whose bytes are there, or none
  // The reader of the last entry opened, kept for the next one further on: a
  // folder's files opened in archive order decompress the archive once.
  std::unique_ptr<Reader> reader_;
  size_t next_index_ = 0;  // the entry reader_ reads next
  // Files read on the way to another, by rank, and the bytes they hold.
  std::map<uint32_t, Bytes> ahead_;
  uint64_t ahead_bytes_ = 0;
  uint32_t ranks_ = 0;      // the files listed
  uint32_t next_rank_ = 0;  // the rank after the file last opened
};

}  // namespace host
