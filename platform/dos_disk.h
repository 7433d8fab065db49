// The DOS disk of the stand-in: drive C: is a host folder, and D:, E:, ... may be
// further host folders, each the root of its drive (as a DOS emulator mounts a
// folder). Every drive is read-only. DOS names are 8.3 and upper case; host names
// are matched without regard to case, and a host name that is no 8.3 name is seen
// under a stable alias NAME~N.EXT.
#pragma once

#include <cstdint>
#include <map>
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

// The entries of a host folder ("." and ".." left out) in host-name order, with
// their DOS names. Names starting with "." are hidden. Without `stamps` only names
// and kinds are read (size, time and date stay 0), from the folder itself where the
// host gives the kind there, with no look at each file.
std::vector<DirEntry> ListDosDirectory(const std::string& host_dir, bool stamps = true);

class DosDisk {
 public:
  // `root` is drive C:; `more` are the folders of D:, E:, ... in that order.
  explicit DosDisk(std::string root, std::vector<std::string> more = {});

  static constexpr char kFirstDrive = 'C';
  static constexpr char kLastDrive = 'Z';

  struct Found {
    uint16_t error = 0;     // 0, or the DOS error code
    std::string host_path;  // the host path of the file or folder
    DirEntry entry;
  };
  // A DOS path of a file ("C:\ART\FILE.ANS", "D:FILE.ANS", "art/file.ans"): the
  // host entry it names. A path with no drive is on C:.
  Found find_file(std::string_view dos_path) const;
  // A DOS search pattern: the host folder it searches and its 11-character pattern.
  // Returns 0 or the DOS error code.
  uint16_t find_pattern(std::string_view dos_pattern, std::string& host_dir,
                        std::string& fcb_pattern) const;

 private:
  // Splits off the drive and walks the folders; `last` gets the final component.
  uint16_t walk(std::string_view dos_path, std::string& host_dir, std::string& last) const;
  // The entries of a host folder for name look-ups: listed again only when the
  // folder itself changed (an entry added, removed or renamed), so that opening
  // a file costs a stat of its folder, not one of every file in it.
  // A name that is not in the listing is looked for once more in a fresh one
  // (`fresh`): a folder's time may not move for an entry added within its
  // resolution.
  const std::vector<DirEntry>& entries(const std::string& host_dir, bool fresh = false) const;

  struct Listing {
    uint64_t dev = 0, ino = 0;
    int64_t mtime_s = 0, mtime_ns = 0, ctime_s = 0, ctime_ns = 0;
    std::vector<DirEntry> entries;
  };
  std::vector<std::string> roots_;  // C:, D:, ...
  mutable std::map<std::string, Listing> listings_;
};

}  // namespace platform
