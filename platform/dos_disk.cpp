#include "platform/dos_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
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

// Packs a host modification time as the DOS directory entry holds it, in local time.
void DosStamp(time_t mtime, uint16_t& dos_time, uint16_t& dos_date) {
  tm t{};
  localtime_r(&mtime, &t);
  if (t.tm_year < 80) {
    dos_time = 0;
    dos_date = (1 << 5) | 1;  // 1 January 1980
    return;
  }
  int year = std::min(t.tm_year - 80, 127);
  dos_date = uint16_t((year << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
  dos_time = uint16_t((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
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
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.host_name < b.host_name; });

  std::set<std::string> taken;
  for (auto& e : entries) {
    if (IsValidDosName(e.host_name)) {
      e.dos_name = UpperDos(e.host_name);
      taken.insert(e.dos_name);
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
  return entries;
}

DosDisk::DosDisk(std::string root, std::vector<std::string> more) {
  roots_.push_back(std::move(root));
  for (auto& r : more) roots_.push_back(std::move(r));
  roots_.resize(std::min<size_t>(roots_.size(), kLastDrive - kFirstDrive + 1));
}

uint16_t DosDisk::walk(std::string_view path, std::string& host_dir, std::string& last) const {
  const std::string* root = &roots_[0];
  if (path.size() >= 2 && path[1] == ':') {
    char drive = path[0];
    if (drive >= 'a' && drive <= 'z') drive = char(drive - 'a' + 'A');
    if (drive < kFirstDrive || size_t(drive - kFirstDrive) >= roots_.size()) {
      return dos_error::invalid_drive;
    }
    root = &roots_[size_t(drive - kFirstDrive)];
    path.remove_prefix(2);
  }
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
  // The folders from the root (the host folder) down.
  std::vector<std::string> host_parts;
  auto join = [&] {
    std::string p = *root;
    for (const auto& h : host_parts) p += "/" + h;
    return p;
  };
  for (const auto& part : parts) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!host_parts.empty()) host_parts.pop_back();
      continue;
    }
    std::string want = UpperDos(part);
    // DOS cuts a long component down to 8.3.
    std::string fcb = ToFcbName(want);
    bool found = false;
    if (fcb.find('?') == std::string::npos) {
      for (bool fresh : {false, true}) {
        for (const auto& e : entries(join(), fresh)) {
          if ((e.attributes & dos_attr::directory) && ToFcbName(e.dos_name) == fcb) {
            host_parts.push_back(e.host_name);
            found = true;
            break;
          }
        }
        if (found) break;
      }
    }
    if (!found) return dos_error::path_not_found;
  }
  host_dir = join();
  return 0;
}

DosDisk::Found DosDisk::find_file(std::string_view dos_path) const {
  Found f;
  std::string dir, last;
  f.error = walk(dos_path, dir, last);
  if (f.error) return f;
  std::string want = UpperDos(last);
  std::string fcb = ToFcbName(want);
  f.error = dos_error::file_not_found;
  if (last.empty() || want == "." || want == ".." || fcb.find('?') != std::string::npos) return f;
  for (bool fresh : {false, true}) {
    for (const auto& e : entries(dir, fresh)) {
      if (ToFcbName(e.dos_name) != fcb) continue;
      // The name from the listing; size, time and kind as the file is now.
      std::string path = dir + "/" + e.host_name;
      struct stat st {};
      if (stat(path.c_str(), &st) != 0) {
        if (fresh) return f;
        break;  // gone since the listing: look again
      }
      f.error = 0;
      f.host_path = path;
      f.entry = e;
      f.entry.attributes = uint8_t(e.attributes & dos_attr::hidden);
      if (S_ISDIR(st.st_mode)) {
        f.entry.attributes |= dos_attr::directory;
        f.entry.size = 0;
      } else {
        f.entry.attributes |= dos_attr::archive;
        f.entry.size = uint64_t(st.st_size);
      }
      DosStamp(st.st_mtime, f.entry.dos_time, f.entry.dos_date);
      return f;
    }
  }
  return f;
}

const std::vector<DirEntry>& DosDisk::entries(const std::string& host_dir, bool fresh) const {
  struct stat st {};
  Listing& l = listings_[host_dir];
  if (stat(host_dir.c_str(), &st) != 0) {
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
    // Only names and kinds are looked up here; find_file reads a file's stamps itself.
    l.entries = ListDosDirectory(host_dir, false);
  }
  return l.entries;
}

uint16_t DosDisk::find_pattern(std::string_view dos_pattern, std::string& host_dir,
                               std::string& fcb_pattern) const {
  std::string last;
  uint16_t error = walk(dos_pattern, host_dir, last);
  if (error) return error;
  if (last.empty()) last = "*.*";
  fcb_pattern = ToFcbName(last);
  return 0;
}

}  // namespace platform
