// Host folders as the PC's drives. A folder is listed (names and kinds) once
// and listed again only when it changed; the listings are kept in one
// `FolderListings` that the drives of a run and the host's mapping of its
// command line share, found by the folder's identity whatever path names it,
// so that a run lists each folder once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_disk.h"

namespace host {

// The entries of a host folder ("." and ".." left out) in host-name order, with
// their DOS names. Names starting with "." are hidden. Without `stamps` only names
// and kinds are read (size, time and date stay 0), from the folder itself where the
// host gives the kind there, with no look at each file.
std::vector<platform::DirEntry> ListDosDirectory(const std::string& host_dir, bool stamps = true);

class FolderListings {
 public:
  // The names and kinds of the host folder `host_dir`, with their DOS names;
  // empty when it cannot be read. Listed again when the folder changed (an
  // entry added, removed or renamed) or when `fresh` (a folder's time may not
  // move for an entry added within its resolution). The listing stays valid
  // until the next call for the same folder.
  const platform::DirIndex& names(const std::string& host_dir, bool fresh);

 private:
  struct Listing {
    int64_t mtime_s = 0, mtime_ns = 0, ctime_s = 0, ctime_ns = 0;
    platform::DirIndex index;
  };
  std::map<std::pair<uint64_t, uint64_t>, Listing> listings_;  // by device and inode
};

// The host folder `host_dir` as a drive, its listings kept in `listings` (not
// owned; it outlives the drive), or in listings of its own when null.
std::unique_ptr<platform::Drive> HostFolderDrive(std::string host_dir,
                                                 FolderListings* listings = nullptr);

// The host folders of drives C:, D:, ... opened as drives, for a machine's devices.
class HostDrives {
 public:
  HostDrives() = default;
  // `folders` are the host folders of C:, D:, ... in that order.
  explicit HostDrives(const std::vector<std::string>& folders, FolderListings* listings = nullptr);
  // Appends the host folder `host_dir` as the next drive.
  void add(std::string host_dir, FolderListings* listings = nullptr);
  // The drives, for platform::Devices::drives.
  const std::vector<platform::Drive*>& drives() const { return drives_; }

 private:
  std::vector<std::unique_ptr<platform::Drive>> owned_;
  std::vector<platform::Drive*> drives_;
};

}  // namespace host
