// The DOS disk of the stand-in: drives C:, D:, ... are what the host hands it
// (a host folder, an archive; in tests a drive in memory), each behind the
// `Drive` interface. Every drive is read-only. DOS names are 8.3 and upper
// case; host names are matched without regard to case, and a host name that
// is no 8.3 name is seen under a stable alias NAME~N.EXT.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

namespace dos_attr {
constexpr uint8_t read_only = 0x01;
constexpr uint8_t hidden = 0x02;
constexpr uint8_t system = 0x04;
constexpr uint8_t volume = 0x08;
constexpr uint8_t directory = 0x10;
constexpr uint8_t archive = 0x20;
}  // namespace dos_attr

namespace dos_error {
constexpr uint16_t file_not_found = 0x02;
constexpr uint16_t path_not_found = 0x03;
constexpr uint16_t too_many_open_files = 0x04;
constexpr uint16_t access_denied = 0x05;
constexpr uint16_t invalid_handle = 0x06;
constexpr uint16_t invalid_drive = 0x0F;
constexpr uint16_t no_more_files = 0x12;
constexpr uint16_t read_fault = 0x1E;
}  // namespace dos_error

// One entry of a host folder as DOS sees it.
struct DirEntry {
  std::string host_name;  // as the host spells it
  std::string dos_name;   // "NAME.EXT", upper case; the alias for a name that is no 8.3 name
  uint8_t attributes = 0;
  uint64_t size = 0;
  uint16_t dos_time = 0;  // bits 15-11 hours, 10-5 minutes, 4-0 seconds / 2
  uint16_t dos_date = 0;  // bits 15-9 year - 1980, 8-5 month, 4-0 day
};

// A character DOS allows in a file name (lower case letters count: DOS upper-cases them).
bool IsDosNameChar(uint8_t c);
// 1-8 name characters, optionally "." and 1-3 more; case does not matter.
bool IsValidDosName(std::string_view name);
std::string UpperDos(std::string_view s);
// The 11-character form of a name or pattern (name padded to 8, extension to 3;
// a "*" fills the rest of its part with "?"), upper case.
std::string ToFcbName(std::string_view name);
// A DOS name against an 11-character pattern ("?" matches any character or blank).
bool FcbMatch(const std::string& fcb_pattern, std::string_view dos_name);

// Packs a host modification time as the DOS directory entry holds it, in local
// time (1 January 1980 for anything earlier).
void DosStamp(int64_t mtime, uint16_t& dos_time, uint16_t& dos_date);

// Sorts the entries of one folder in host-name order and gives each its DOS
// name: its own when it is an 8.3 name, else the stable alias NAME~N.EXT.
void AssignDosNames(std::vector<DirEntry>& entries);

// The entries of one folder with their DOS names, and the entry of each DOS
// name found through a hash table of the names' 11-character forms.
class DirIndex {
 public:
  DirIndex() = default;
  // Gives the entries their DOS names (AssignDosNames) and indexes them; with
  // `named` they have theirs already, in host-name order.
  explicit DirIndex(std::vector<DirEntry> entries, bool named = false);
  const std::vector<DirEntry>& entries() const { return entries_; }
  // The entry whose DOS name has the 11-character form `fcb`, or null.
  const DirEntry* find(const std::string& fcb) const;
  // The entry the host calls `host_name`, or null.
  const DirEntry* find_host(const std::string& host_name) const;

 private:
  std::vector<DirEntry> entries_;  // in host-name order
  std::unordered_map<std::string, size_t> by_fcb_;
};

// A file of a drive opened for reading.
class DriveFile {
 public:
  virtual ~DriveFile() = default;
  virtual uint64_t size() const = 0;
  // Reads up to `n` bytes into `to`: how many, 0 at the end, or -1 when the
  // drive cannot read on (DOS reports a read fault).
  virtual int64_t read(uint8_t* to, size_t n) = 0;
  // The whole file, when the drive holds it in memory (an archive's entry).
  virtual bool in_memory(std::string_view& bytes) const {
    (void)bytes;
    return false;
  }
};

// What one drive holds: a host folder or an archive. A path is the drive's own
// names of its folders and file joined by "/" from its root ("" is the root).
class Drive {
 public:
  virtual ~Drive() = default;
  // The entries of a folder with their DOS names and kinds, in host-name order,
  // for looking names up (sizes and stamps may be 0). `fresh`: the folder may
  // have changed since it was last listed; look again.
  virtual const std::vector<DirEntry>& names(const std::string& folder, bool fresh) = 0;
  // The entry of `folder` whose DOS name has the 11-character form `fcb`, from
  // its names (null when there is none). This looks through the names one by
  // one; a drive that keeps an index answers from it.
  virtual const DirEntry* find(const std::string& folder, const std::string& fcb, bool fresh);
  // The entries of a folder with their sizes, times and dates, for a search.
  virtual std::vector<DirEntry> list(const std::string& folder) = 0;
  // The entry at `path` as it is now (kind, size, time, date); false when it is gone.
  virtual bool stat(const std::string& path, DirEntry& entry) = 0;
  // Opens the file at `path`; null with the DOS error code in `error`.
  virtual std::unique_ptr<DriveFile> open(const std::string& path, uint16_t& error) = 0;
  // The host file behind `path`, when there is one.
  virtual std::string host_path(const std::string& path) const = 0;

 protected:
  // stat() for a drive whose listing does not change while it is open (an
  // archive): the entry as its folder's names give it.
  bool stat_from_names(const std::string& path, DirEntry& entry);
};

// A drive whose files are held in memory: for tests of the DOS and wherever
// the files come from no host folder. Paths are the drive's own names joined
// by "/"; a folder is made for each one a file is put in.
class MemoryDrive : public Drive {
 public:
  MemoryDrive() { folders_.try_emplace(""); }
  // Puts the file `path` with `bytes`, modified at `mtime` (host seconds), on
  // the drive, in place of any file of that path.
  void put(const std::string& path, std::string bytes, int64_t mtime = 0);
  // Makes the folder `path` (and those it is in).
  void make_folder(const std::string& path);
  // Takes the file or the empty folder `path` off the drive.
  void remove(const std::string& path);

  const std::vector<DirEntry>& names(const std::string& folder, bool fresh) override;
  const DirEntry* find(const std::string& folder, const std::string& fcb, bool fresh) override;
  std::vector<DirEntry> list(const std::string& folder) override;
  bool stat(const std::string& path, DirEntry& entry) override;
  std::unique_ptr<DriveFile> open(const std::string& path, uint16_t& error) override;
  std::string host_path(const std::string& path) const override;

 private:
  struct Folder {
    std::map<std::string, DirEntry> entries;  // by host name
    std::unique_ptr<DirIndex> index;          // made when asked for, after a change
  };
  const DirIndex& index(const std::string& folder);
  Folder* folder_of(const std::string& path, std::string& name, bool make);
  std::map<std::string, Folder> folders_;                            // by path, "" the root
  std::map<std::string, std::shared_ptr<const std::string>> files_;  // by path
};

class DosDisk {
 public:
  // Drives C:, D:, ... are `drives` in that order (not owned; they outlive the
  // disk), at most C: to Z:; without any, C: is an empty drive.
  explicit DosDisk(std::vector<Drive*> drives);

  static constexpr char kFirstDrive = 'C';
  static constexpr char kLastDrive = 'Z';

  struct Found {
    uint16_t error = 0;      // 0, or the DOS error code
    Drive* drive = nullptr;  // the drive of the file or folder
    std::string path;        // its path on the drive
    DirEntry entry;
    uint8_t drive_number = 0;  // 1 A:, 2 B:, 3 C:, ...
  };
  // A DOS path of a file ("C:\ART\FILE.ANS", "D:FILE.ANS", "art/file.ans"): the
  // host entry it names. A path with no drive is on C:. With `now` the entry
  // as it is now (its drive's stat(); one gone since its folder was listed is
  // looked for in a fresh listing), else as its folder's listing gives it.
  Found find_file(std::string_view dos_path, bool now = true) const;
  struct Pattern {
    uint16_t error = 0;      // 0, or the DOS error code
    Drive* drive = nullptr;  // the drive searched
    std::string folder;      // the folder searched, on that drive
    std::string fcb;         // the 11-character pattern
    uint8_t drive_number = 0;
  };
  // A DOS search pattern: the folder it searches and its 11-character pattern.
  Pattern find_pattern(std::string_view dos_pattern) const;

 private:
  // Splits off the drive and walks the folders; `last` gets the final component.
  uint16_t walk(std::string_view dos_path, size_t& drive, std::string& folder,
                std::string& last) const;

  std::unique_ptr<Drive> empty_;  // C: when no drive was given
  std::vector<Drive*> drives_;    // C:, D:, ...
};

}  // namespace platform
