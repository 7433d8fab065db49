#include "host/core/host_folder_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace host {

using platform::DirEntry;
namespace dos_attr = platform::dos_attr;
namespace dos_error = platform::dos_error;

std::vector<DirEntry> ListDosDirectory(const std::string& host_dir, bool stamps) {
  std::vector<DirEntry> entries;
  DIR* d = opendir(host_dir.c_str());
  if (!d) return entries;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry;
    entry.host_name = name;
    // A plain file or folder named as such in the folder needs no look of its own
    // when only the kind is wanted; a link or an unknown kind is followed.
    if (!stamps && e->d_type == DT_DIR) {
      entry.attributes = dos_attr::directory;
    } else if (!stamps && e->d_type == DT_REG) {
      entry.attributes = dos_attr::archive;
    } else {
      struct stat st {};
      // Relative to the open folder: no walk of the whole path for every entry.
      if (fstatat(dirfd(d), e->d_name, &st, 0) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        entry.attributes = dos_attr::directory;
      } else if (S_ISREG(st.st_mode)) {
        entry.attributes = dos_attr::archive;
        if (stamps) entry.size = uint64_t(st.st_size);
      } else {
        continue;
      }
      if (stamps) platform::DosStamp(st.st_mtime, entry.dos_time, entry.dos_date);
    }
    if (name[0] == '.') entry.attributes |= dos_attr::hidden;
    entries.push_back(std::move(entry));
  }
  closedir(d);
  platform::AssignDosNames(entries);
  return entries;
}

const platform::DirIndex& FolderListings::names(const std::string& host_dir, bool fresh) {
  static const platform::DirIndex kNone;
  struct stat st {};
  if (::stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kNone;
  Listing& l = listings_[{uint64_t(st.st_dev), uint64_t(st.st_ino)}];
  bool same = l.mtime_s == st.st_mtim.tv_sec && l.mtime_ns == st.st_mtim.tv_nsec &&
              l.ctime_s == st.st_ctim.tv_sec && l.ctime_ns == st.st_ctim.tv_nsec;
  if (!same || fresh) {
    l.mtime_s = st.st_mtim.tv_sec;
    l.mtime_ns = st.st_mtim.tv_nsec;
    l.ctime_s = st.st_ctim.tv_sec;
    l.ctime_ns = st.st_ctim.tv_nsec;
    // Only names and kinds are looked up here; a drive's stat() reads a file's stamps itself.
    l.index = platform::DirIndex(ListDosDirectory(host_dir, false));
  }
  return l.index;
}

namespace {

// The host file closed last, kept open: a program that opens a file to see
// that it is there and then again to read it (as the players do) opens the
// host file once.
struct ClosedFile {
  std::string path;
  int fd = -1;
  ~ClosedFile() { forget(); }
  void forget() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    path.clear();
  }
  // The file kept for `path`, from its start, when it is still the file of a
  // name (not removed or replaced since); -1 when there is none.
  int take(const std::string& p) {
    if (fd < 0 || path != p) return -1;
    int f = fd;
    fd = -1;
    path.clear();
    struct stat st {};
    if (fstat(f, &st) != 0 || st.st_nlink == 0 || lseek(f, 0, SEEK_SET) != 0) {
      ::close(f);
      return -1;
    }
    return f;
  }
};

// A host file opened for reading.
class HostFile : public platform::DriveFile {
 public:
  HostFile(int fd, uint64_t size, std::string path, std::shared_ptr<ClosedFile> closed)
      : fd_(fd), size_(size), path_(std::move(path)), closed_(std::move(closed)) {}
  ~HostFile() override {
    closed_->forget();
    closed_->fd = fd_;
    closed_->path = std::move(path_);
  }
  uint64_t size() const override { return size_; }
  int64_t read(uint8_t* to, size_t n) override {
    ssize_t r = ::read(fd_, to, n);
    return r < 0 ? -1 : int64_t(r);
  }

 private:
  int fd_;
  uint64_t size_;
  std::string path_;
  std::shared_ptr<ClosedFile> closed_;
};

class HostFolder : public platform::Drive {
 public:
  HostFolder(std::string root, FolderListings* listings)
      : root_(std::move(root)), listings_(listings ? listings : &own_) {}

  // Opening a file costs a stat of its folder, not one of every file in it.
  const std::vector<DirEntry>& names(const std::string& folder, bool fresh) override {
    return listings_->names(host_path(folder), fresh).entries();
  }

  const DirEntry* find(const std::string& folder, const std::string& fcb, bool fresh) override {
    return listings_->names(host_path(folder), fresh).find(fcb);
  }

  std::vector<DirEntry> list(const std::string& folder) override {
    return ListDosDirectory(host_path(folder));
  }

  bool stat(const std::string& path, DirEntry& entry) override {
    struct stat st {};
    if (::stat(host_path(path).c_str(), &st) != 0) return false;
    entry.attributes = uint8_t(entry.attributes & dos_attr::hidden);
    if (S_ISDIR(st.st_mode)) {
      entry.attributes |= dos_attr::directory;
      entry.size = 0;
    } else {
      entry.attributes |= dos_attr::archive;
      entry.size = uint64_t(st.st_size);
    }
    platform::DosStamp(st.st_mtime, entry.dos_time, entry.dos_date);
    return true;
  }

  std::unique_ptr<platform::DriveFile> open(const std::string& path, uint16_t& error) override {
    std::string host = host_path(path);
    int fd = closed_->take(host);
    if (fd < 0) fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = errno == ENOENT ? dos_error::file_not_found : dos_error::access_denied;
      return nullptr;
    }
    struct stat st {};
    fstat(fd, &st);
    if (S_ISDIR(st.st_mode)) {  // a folder now: no file to read
      ::close(fd);
      error = dos_error::access_denied;
      return nullptr;
    }
    return std::make_unique<HostFile>(fd, uint64_t(st.st_size), std::move(host), closed_);
  }

  std::string host_path(const std::string& path) const override {
    return path.empty() ? root_ : root_ + "/" + path;
  }

 private:
  std::string root_;
  FolderListings own_;
  FolderListings* listings_;
  std::shared_ptr<ClosedFile> closed_ = std::make_shared<ClosedFile>();
};

}  // namespace

std::unique_ptr<platform::Drive> HostFolderDrive(std::string host_dir, FolderListings* listings) {
  return std::make_unique<HostFolder>(std::move(host_dir), listings);
}

HostDrives::HostDrives(const std::vector<std::string>& folders, FolderListings* listings) {
  for (const auto& f : folders) add(f, listings);
}

void HostDrives::add(std::string host_dir, FolderListings* listings) {
  owned_.push_back(HostFolderDrive(std::move(host_dir), listings));
  drives_.push_back(owned_.back().get());
}

}  // namespace host
