#include "platform/dos_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <utility>

namespace platform {

bool IsDosNameChar(uint8_t c) {
  if (c >= 0x80) return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  if (c >= '0' && c <= '9') return true;
  static constexpr std::string_view kOthers = "!#$%&'()-@^_`{}~";
  return kOthers.find(char(c)) != std::string_view::npos;
}

bool IsValidDosName(std::string_view name) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
  for (char c : base)
    if (!IsDosNameChar(uint8_t(c))) return false;
  for (char c : ext)
    if (!IsDosNameChar(uint8_t(c))) return false;
  return true;
}

std::string UpperDos(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

namespace {

void FillFcbPart(std::string_view part, size_t width, std::string& out) {
  size_t n = 0;
  for (char c : part) {
    if (n == width) break;
    if (c == '*') {
      while (n < width) {
        out.push_back('?');
        ++n;
      }
      break;
    }
    out.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
    ++n;
  }
  while (n++ < width) out.push_back(' ');
}

// The DOS 8.3 name of the alias stem and extension: first 6 allowed characters of
// the name, first 3 of its last extension.
void AliasParts(const std::string& host, std::string& stem, std::string& ext) {
  size_t dot = host.rfind('.');
  if (dot == 0 || dot == std::string::npos) dot = host.size();
  stem.clear();
  ext.clear();
  for (size_t i = 0; i < dot && stem.size() < 6; ++i) {
    uint8_t c = uint8_t(host[i]);
    if (IsDosNameChar(c)) stem.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : char(c));
  }
  for (size_t i = dot + 1; i < host.size() && ext.size() < 3; ++i) {
    uint8_t c = uint8_t(host[i]);
    if (IsDosNameChar(c)) ext.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : char(c));
  }
  if (stem.empty()) stem.push_back('_');
}

}  // namespace

void DosStamp(int64_t mtime, uint16_t& dos_time, uint16_t& dos_date) {
  tm t{};
  time_t host_time = time_t(mtime);
  localtime_r(&host_time, &t);
  if (t.tm_year < 80) {
    dos_time = 0;
    dos_date = (1 << 5) | 1;  // 1 January 1980
    return;
  }
  int year = std::min(t.tm_year - 80, 127);
  dos_date = uint16_t((year << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
  dos_time = uint16_t((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}

std::string ToFcbName(std::string_view name) {
  std::string out;
  out.reserve(11);
  size_t dot = name.find('.');
  FillFcbPart(name.substr(0, dot), 8, out);
  FillFcbPart(dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1), 3, out);
  return out;
}

bool FcbMatch(const std::string& fcb_pattern, std::string_view dos_name) {
  std::string name = ToFcbName(dos_name);
  for (size_t i = 0; i < 11; ++i) {
    if (fcb_pattern[i] != '?' && fcb_pattern[i] != name[i]) return false;
  }
  return true;
}

void AssignDosNames(std::vector<DirEntry>& entries) {
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.host_name < b.host_name; });

  std::set<std::string> taken;
  for (auto& e : entries) {
    // Of names that differ only in case ("Red.ans", "RED.ANS"), the first keeps
    // its name; the others get aliases, so that each DOS name is one entry's.
    if (IsValidDosName(e.host_name) && taken.insert(UpperDos(e.host_name)).second) {
      e.dos_name = UpperDos(e.host_name);
    }
  }
  // The numeric tail counts the names of one basis and extension, as DOS made them:
  // "BLOCKT~1.DIZ", "BLOCKT~1.ASC" and "BLOCKT~1.ANS" live side by side.
  std::map<std::pair<std::string, std::string>, unsigned> last_n;  // by stem and extension
  for (auto& e : entries) {
    if (!e.dos_name.empty()) continue;
    std::string stem, ext;
    AliasParts(e.host_name, stem, ext);
    unsigned& n = last_n[{stem, ext}];
    std::string alias;
    do {
      ++n;
      std::string tail = std::to_string(n);
      alias.assign(stem, 0, std::min(stem.size(), 7 - tail.size()));
      alias.push_back('~');
      alias.append(tail);
      if (!ext.empty()) {
        alias.push_back('.');
        alias.append(ext);
      }
    } while (taken.count(alias) != 0);
    taken.insert(alias);
    e.dos_name = alias;
  }
}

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
      if (stamps) DosStamp(st.st_mtime, entry.dos_time, entry.dos_date);
    }
    if (name[0] == '.') entry.attributes |= dos_attr::hidden;
    entries.push_back(std::move(entry));
  }
  closedir(d);
  AssignDosNames(entries);
  return entries;
}

namespace {

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// A host file opened for reading.
class HostFile : public DriveFile {
 public:
  HostFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~HostFile() override { ::close(fd_); }
  uint64_t size() const override { return size_; }
  int64_t read(uint8_t* to, size_t n) override {
    ssize_t r = ::read(fd_, to, n);
    return r < 0 ? -1 : int64_t(r);
  }

 private:
  int fd_;
  uint64_t size_;
};

class HostFolder : public Drive {
 public:
  explicit HostFolder(std::string root) : root_(std::move(root)) {}

  // Listed again only when the folder itself changed (an entry added, removed
  // or renamed), so that opening a file costs a stat of its folder, not one of
  // every file in it. A name that is not in the listing is looked for once
  // more in a fresh one: a folder's time may not move for an entry added
  // within its resolution.
  const std::vector<DirEntry>& names(const std::string& folder, bool fresh) override {
    std::string host_dir = host_path(folder);
    struct stat st {};
    Listing& l = listings_[host_dir];
    if (::stat(host_dir.c_str(), &st) != 0) {
      l = Listing{};
      return l.entries;
    }
    bool same = l.dev == uint64_t(st.st_dev) && l.ino == uint64_t(st.st_ino) &&
                l.mtime_s == st.st_mtim.tv_sec && l.mtime_ns == st.st_mtim.tv_nsec &&
                l.ctime_s == st.st_ctim.tv_sec && l.ctime_ns == st.st_ctim.tv_nsec;
    if (!same || fresh) {
      l.dev = uint64_t(st.st_dev);
      l.ino = uint64_t(st.st_ino);
      l.mtime_s = st.st_mtim.tv_sec;
      l.mtime_ns = st.st_mtim.tv_nsec;
      l.ctime_s = st.st_ctim.tv_sec;
      l.ctime_ns = st.st_ctim.tv_nsec;
      // Only names and kinds are looked up here; stat() reads a file's stamps itself.
      l.entries = ListDosDirectory(host_dir, false);
    }
    return l.entries;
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
    DosStamp(st.st_mtime, entry.dos_time, entry.dos_date);
    return true;
  }

  std::unique_ptr<DriveFile> open(const std::string& path, uint16_t& error) override {
    int fd = ::open(host_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = errno == ENOENT ? dos_error::file_not_found : dos_error::access_denied;
      return nullptr;
    }
    struct stat st {};
    fstat(fd, &st);
    return std::make_unique<HostFile>(fd, uint64_t(st.st_size));
  }

  std::string host_path(const std::string& path) const override {
    return path.empty() ? root_ : root_ + "/" + path;
  }

 private:
  struct Listing {
    uint64_t dev = 0, ino = 0;
    int64_t mtime_s = 0, mtime_ns = 0, ctime_s = 0, ctime_ns = 0;
    std::vector<DirEntry> entries;
  };
  std::string root_;
  std::map<std::string, Listing> listings_;
};

}  // namespace

bool Drive::stat_from_names(const std::string& path, DirEntry& entry) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (const auto& e : names(folder, false)) {
    if (e.host_name != name) continue;
    entry = e;
    return true;
  }
  return false;
}

std::unique_ptr<Drive> HostFolderDrive(std::string host_dir) {
  return std::make_unique<HostFolder>(std::move(host_dir));
}

DosDisk::DosDisk(std::string root, std::vector<std::string> more) {
  owned_.push_back(HostFolderDrive(std::move(root)));
  drives_.push_back(owned_.back().get());
  for (auto& r : more) {
    if (drives_.size() == size_t(kLastDrive - kFirstDrive + 1)) break;
    owned_.push_back(HostFolderDrive(std::move(r)));
    drives_.push_back(owned_.back().get());
  }
}

DosDisk::DosDisk(Drive* c_drive, std::vector<std::string> more) : DosDisk(".", std::move(more)) {
  drives_[0] = c_drive;
}

uint16_t DosDisk::walk(std::string_view path, size_t& drive, std::string& folder,
                       std::string& last) const {
  drive = 0;
  if (path.size() >= 2 && path[1] == ':') {
    char letter = path[0];
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
    if (letter < kFirstDrive || size_t(letter - kFirstDrive) >= drives_.size()) {
      return dos_error::invalid_drive;
    }
    drive = size_t(letter - kFirstDrive);
    path.remove_prefix(2);
  }
  Drive& d = *drives_[drive];
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find_first_of("\\/", pos);
    if (end == std::string_view::npos) end = path.size();
    parts.emplace_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  last = parts.back();
  parts.pop_back();
  // The folders from the root down, in the drive's own names.
  std::vector<std::string> names;
  auto join = [&] {
    std::string p;
    for (const auto& n : names) p = JoinPath(p, n);
    return p;
  };
  for (const auto& part : parts) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!names.empty()) names.pop_back();
      continue;
    }
    // DOS cuts a long component down to 8.3.
    std::string fcb = ToFcbName(UpperDos(part));
    bool found = false;
    if (fcb.find('?') == std::string::npos) {
      for (bool fresh : {false, true}) {
        for (const auto& e : d.names(join(), fresh)) {
          if ((e.attributes & dos_attr::directory) && ToFcbName(e.dos_name) == fcb) {
            names.push_back(e.host_name);
            found = true;
            break;
          }
        }
        if (found) break;
      }
    }
    if (!found) return dos_error::path_not_found;
  }
  folder = join();
  return 0;
}

DosDisk::Found DosDisk::find_file(std::string_view dos_path) const {
  Found f;
  size_t drive = 0;
  std::string folder, last;
  f.error = walk(dos_path, drive, folder, last);
  if (f.error) return f;
  std::string want = UpperDos(last);
  std::string fcb = ToFcbName(want);
  f.error = dos_error::file_not_found;
  if (last.empty() || want == "." || want == ".." || fcb.find('?') != std::string::npos) return f;
  Drive& d = *drives_[drive];
  for (bool fresh : {false, true}) {
    for (const auto& e : d.names(folder, fresh)) {
      if (ToFcbName(e.dos_name) != fcb) continue;
      // The name from the listing; size, time and kind as the file is now.
      std::string path = JoinPath(folder, e.host_name);
      DirEntry now = e;
      if (!d.stat(path, now)) {
        if (fresh) return f;
        break;  // gone since the listing: look again
      }
      f.error = 0;
      f.drive = &d;
      f.path = path;
      f.entry = now;
      f.drive_number = uint8_t(drive + 3);
      return f;
    }
  }
  return f;
}

DosDisk::Pattern DosDisk::find_pattern(std::string_view dos_pattern) const {
  Pattern p;
  size_t drive = 0;
  std::string last;
  p.error = walk(dos_pattern, drive, p.folder, last);
  if (p.error) return p;
  if (last.empty()) last = "*.*";
  p.drive = drives_[drive];
  p.fcb = ToFcbName(last);
  p.drive_number = uint8_t(drive + 3);
  return p;
}

}  // namespace platform
