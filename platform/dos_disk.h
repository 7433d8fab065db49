// The DOS disk of the stand-in: drive C: is a host folder or what the host
// hands it (an archive), and D:, E:, ... may be further host folders, each the
// root of its drive (as a DOS emulator mounts a folder). Every drive is read-only. DOS names
// are 8.3 and upper case; host names are matched without regard to case, and a host name that is
// no 8.3 name is seen under a stable alias NAME~N.EXT.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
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

// The entries of a host folder ("." and ".." left out) in host-name order, with
// their DOS names. Names starting with "." are hidden. Without `stamps` only names
// and kinds are read (size, time and date stay 0), from the folder itself where the
// host gives the kind there, with no look at each file.
std::vector<DirEntry> ListDosDirectory(const std::string& host_dir, bool stamps = true);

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

// A host folder as a drive.
std::unique_ptr<Drive> HostFolderDrive(std::string host_dir);

class DosDisk {
 public:
  // `root` is drive C:; `more` are the folders of D:, E:, ... in that order.
  explicit DosDisk(std::string root, std::vector<std::string> more = {});
  // Drive C: is `c_drive` (not owned; it outlives the disk); D:, E:, ... are `more`.
  DosDisk(Drive* c_drive, std::vector<std::string> more);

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
  // host entry it names. A path with no drive is on C:.
  Found find_file(std::string_view dos_path) const;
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

  std::vector<std::unique_ptr<Drive>> owned_;
  std::vector<Drive*> drives_;  // C:, D:, ...
};

}  // namespace platform
