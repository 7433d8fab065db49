/*
 * Turns DOS paths and search patterns into entries on the drives, and gives the files of a folder
 * distinct 8.3 names. A lookup starts in DosDisk::walk, which picks the drive and resolves the
 * folders one by one through Drive::find; find_file and find_pattern then treat the last
 * component. Names are compared in the blank-padded form that ToFcbName makes, so both sides of a
 * comparison must have that form. DirIndex holds the sorted, named entries of one folder;
 * MemoryDrive builds it on demand and drops it when the folder changes. Entry pointers lead into
 * such a listing and last no longer than it does.
 */
#include "platform/dos_disk.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_set>
#include <utility>

namespace platform {

bool IsDosNameChar(uint8_t c) {
  // High bytes pass whatever the code page; UpperDos leaves them unchanged, as it maps only a to
  // z.
  if (c >= 0x80) return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  if (c >= '0' && c <= '9') return true;
  // Dot, blank, "*" and "?" are absent, so a host name with a blank, such as "MY ART.ANS", is no
  // 8.3 name and gets an alias.
  static constexpr std::string_view kOthers = "!#$%&'()-@^_`{}~";
  return kOthers.find(char(c)) != std::string_view::npos;
}

bool IsValidDosName(std::string_view name) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  // A dot must be followed by an extension: "NAME." fails here, while ".ANS" has already failed
  // for its empty base.
  if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
  for (char c : base)
    if (!IsDosNameChar(uint8_t(c))) return false;
  // A second dot ends up in `ext` and is refused as a character, so "A.B.C" is not valid.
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
  // A leading dot starts no extension: ".profile" is all stem and gives "PROFIL" with an empty
  // extension. Setting `dot` to the size also keeps the extension loop below from running.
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
  // A name without one allowed character still needs a stem to put before the "~".
  if (stem.empty()) stem.push_back('_');
}

}  // namespace

void DosStamp(int64_t mtime, uint16_t& dos_time, uint16_t& dos_date) {
  tm t{};
  time_t host_time = time_t(mtime);
  localtime_r(&host_time, &t);
  // tm_year counts from 1900, so 80 is 1980, the first year the date word can hold.
  if (t.tm_year < 80) {
    dos_time = 0;
    dos_date = (1 << 5) | 1;  // 1 January 1980
    return;
  }
  // The year has seven bits, so it stops at 127, which is 2107; a larger one would spill out of
  // the word.
  int year = std::min(t.tm_year - 80, 127);
  dos_date = uint16_t((year << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
  // Seconds are halved to fit five bits: 13:45:31 packs as 13, 45 and 15, or 0x6DAF, and reads
  // back as 13:45:30.
  dos_time = uint16_t((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}

std::string ToFcbName(std::string_view name) {
  std::string out;
  out.reserve(11);
  // The split is at the first dot, unlike in AliasParts. "READ.ME" becomes "READ", four blanks,
  // "ME" and one blank.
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
  // The sort makes the aliases independent of the order in which the host listed the files, and
  // DirIndex::find_host searches by this order.
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.host_name < b.host_name; });

  // Room for every name from the start. (Sized by the constructor, not by
  // reserve(), whose bucket count clang computes with a call to libm's ceil.)
  std::unordered_set<std::string> taken(entries.size());
  // Valid names are all claimed before any alias is made, so a real "BLOCKT~1.DIZ" keeps its name
  // and the aliases step around it.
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
    // An empty `dos_name` marks an entry still to be named, so entries must come in with that
    // field empty.
    if (!e.dos_name.empty()) continue;
    std::string stem, ext;
    AliasParts(e.host_name, stem, ext);
    // A reference, so the count carries on for the next entry with the same stem and extension.
    unsigned& n = last_n[{stem, ext}];
    std::string alias;
    do {
      ++n;
      std::string tail = std::to_string(n);
      // Stem, "~" and number share eight characters, so the stem shrinks as the number grows:
      // "BLOCKT~9" is followed by "BLOCK~10".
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

// The table is sized from `entries_`, which is declared first and so already filled; the parameter
// has been moved from. If two entries share an 11-character form, try_emplace keeps the first.
DirIndex::DirIndex(std::vector<DirEntry> entries, bool named)
    : entries_(std::move(entries)), by_fcb_(entries_.size()) {
  if (!named) AssignDosNames(entries_);
  for (size_t i = 0; i < entries_.size(); ++i)
    by_fcb_.try_emplace(ToFcbName(entries_[i].dos_name), i);
}

const DirEntry* DirIndex::find(const std::string& fcb) const {
  auto it = by_fcb_.find(fcb);
  return it == by_fcb_.end() ? nullptr : &entries_[it->second];
}

const DirEntry* DirIndex::find_host(const std::string& host_name) const {
  auto it = std::lower_bound(
      entries_.begin(), entries_.end(), host_name,
      [](const DirEntry& e, const std::string& name) { return e.host_name < name; });
  // lower_bound may stop at the next greater name, so the name itself is checked.
  return it != entries_.end() && it->host_name == host_name ? &*it : nullptr;
}

namespace {

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// A file of a drive in memory, read from its own copy of the bytes.
class MemoryFile : public DriveFile {
 public:
  // The bytes are shared with the drive, so an open file reads on unchanged after put() replaces
  // or remove() drops its path.
  explicit MemoryFile(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}
  uint64_t size() const override { return bytes_->size(); }
  int64_t read(uint8_t* to, size_t n) override {
    // `pos_` never passes the size, so the subtraction cannot wrap; at the end `k` is 0, which
    // reports end of file.
    size_t k = std::min(n, bytes_->size() - pos_);
    std::memcpy(to, bytes_->data() + pos_, k);
    pos_ += k;
    return int64_t(k);
  }

 private:
  std::shared_ptr<const std::string> bytes_;
  size_t pos_ = 0;
};

}  // namespace

const DirEntry* Drive::find(const std::string& folder, const std::string& fcb, bool fresh) {
  for (const auto& e : names(folder, fresh)) {
    if (ToFcbName(e.dos_name) == fcb) return &e;
  }
  return nullptr;
}

// Splits "ART/OLD/A.TXT" into the folder "ART/OLD" and the name "A.TXT". Without `make`, an
// unknown folder gives null. The pointer stays good while other folders are added, since map nodes
// do not move.
MemoryDrive::Folder* MemoryDrive::folder_of(const std::string& path, std::string& name, bool make) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (make && !folder.empty()) make_folder(folder);
  auto it = folders_.find(folder);
  return it == folders_.end() ? nullptr : &it->second;
}

void MemoryDrive::make_folder(const std::string& path) {
  if (path.empty() || folders_.count(path)) return;
  std::string name;
  // This recurses through folder_of for the folders above, one component shorter each time, until
  // it meets a folder that exists or the root.
  Folder* parent = folder_of(path, name, true);
  DirEntry e;
  e.host_name = name;
  e.attributes = uint8_t(dos_attr::directory | (name[0] == '.' ? dos_attr::hidden : 0));
  // Host time 0 lies before 1980, so folders are stamped 1 January 1980.
  DosStamp(0, e.dos_time, e.dos_date);
  parent->entries[name] = e;
  // The old index lacks the new entry. Dropping it also ends the life of entry pointers handed out
  // from it.
  parent->index.reset();
  folders_[path];
}

void MemoryDrive::put(const std::string& path, std::string bytes, int64_t mtime) {
  std::string name;
  Folder* folder = folder_of(path, name, true);
  DirEntry e;
  e.host_name = name;
  e.attributes = uint8_t(dos_attr::archive | (name[0] == '.' ? dos_attr::hidden : 0));
  e.size = bytes.size();
  DosStamp(mtime, e.dos_time, e.dos_date);
  folder->entries[name] = e;
  folder->index.reset();
  files_[path] = std::make_shared<const std::string>(std::move(bytes));
}

void MemoryDrive::remove(const std::string& path) {
  std::string name;
  Folder* folder = folder_of(path, name, false);
  if (!folder || !folder->entries.count(name)) return;
  auto sub = folders_.find(path);
  if (sub != folders_.end()) {
    // A folder that still holds entries is left in place, without any report to the caller.
    if (!sub->second.entries.empty()) return;
    folders_.erase(sub);
  }
  files_.erase(path);
  folder->entries.erase(name);
  folder->index.reset();
}

const DirIndex& MemoryDrive::index(const std::string& folder) {
  // An unknown folder answers with this shared empty index, so callers get an empty listing and no
  // error.
  static const DirIndex kNone;
  auto it = folders_.find(folder);
  if (it == folders_.end()) return kNone;
  Folder& f = it->second;
  if (!f.index) {
    std::vector<DirEntry> entries;
    // The stored entries have no DOS names; only these copies get them, so aliases are worked out
    // anew after each change and may shift.
    for (const auto& [name, e] : f.entries) entries.push_back(e);
    f.index = std::make_unique<DirIndex>(std::move(entries));
  }
  return *f.index;
}

// `fresh` needs no handling, as every change to a folder has already dropped its index.
const std::vector<DirEntry>& MemoryDrive::names(const std::string& folder, bool) {
  return index(folder).entries();
}

const DirEntry* MemoryDrive::find(const std::string& folder, const std::string& fcb, bool) {
  return index(folder).find(fcb);
}

std::vector<DirEntry> MemoryDrive::list(const std::string& folder) {
  return names(folder, false);
}

bool MemoryDrive::stat(const std::string& path, DirEntry& entry) {
  return stat_from_names(path, entry);
}

std::unique_ptr<DriveFile> MemoryDrive::open(const std::string& path, uint16_t& error) {
  auto it = files_.find(path);
  if (it == files_.end()) {
    // Opening a folder is denied, while an unknown path is not found; `error` is left alone on
    // success.
    error = folders_.count(path) ? dos_error::access_denied : dos_error::file_not_found;
    return nullptr;
  }
  return std::make_unique<MemoryFile>(it->second);
}

std::string MemoryDrive::host_path(const std::string&) const {
  return {};
}

bool Drive::stat_from_names(const std::string& path, DirEntry& entry) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (const auto& e : names(folder, false)) {
    // The comparison is exact, case included, since `path` is in the drive's own names and not in
    // DOS names.
    if (e.host_name != name) continue;
    entry = e;
    return true;
  }
  return false;
}

DosDisk::DosDisk(std::vector<Drive*> drives) : drives_(std::move(drives)) {
  if (drives_.size() > size_t(kLastDrive - kFirstDrive + 1)) {
    drives_.resize(size_t(kLastDrive - kFirstDrive + 1));
  }
  // After this there is at least one drive, which walk() relies on when a path names none.
  if (drives_.empty()) {
    empty_ = std::make_unique<MemoryDrive>();
    drives_.push_back(empty_.get());
  }
}

uint16_t DosDisk::walk(std::string_view path, size_t& drive, std::string& folder,
                       std::string& last) const {
  drive = 0;
  if (path.size() >= 2 && path[1] == ':') {
    char letter = path[0];
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
    // A: and B: fall below kFirstDrive and are refused like a letter past the last drive.
    if (letter < kFirstDrive || size_t(letter - kFirstDrive) >= drives_.size()) {
      return dos_error::invalid_drive;
    }
    drive = size_t(letter - kFirstDrive);
    path.remove_prefix(2);
  }
  Drive& d = *drives_[drive];
  std::vector<std::string> parts;
  size_t pos = 0;
  // With `<=`, a path ending in a separator yields an empty last part, and an empty path yields
  // one empty part, so parts.back() below is valid.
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
    // The empty part before a leading separator is skipped too, so "\ART\X" and "ART\X" both start
    // at the root.
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root ".." stays at the root.
      if (!names.empty()) names.pop_back();
      continue;
    }
    // DOS cuts a long component down to 8.3.
    std::string fcb = ToFcbName(UpperDos(part));
    bool found = false;
    // Wildcards are allowed only in the last component; in a folder name they give path_not_found.
    if (fcb.find('?') == std::string::npos) {
      // Each DOS name is one entry's: a file of the name is no folder of it.
      for (bool fresh : {false, true}) {
        const DirEntry* e = d.find(join(), fcb, fresh);
        if (e && (e->attributes & dos_attr::directory)) {
          names.push_back(e->host_name);
          found = true;
          break;
        }
      }
    }
    if (!found) return dos_error::path_not_found;
  }
  folder = join();
  return 0;
}

DosDisk::Found DosDisk::find_file(std::string_view dos_path, bool now) const {
  Found f;
  size_t drive = 0;
  std::string folder, last;
  f.error = walk(dos_path, drive, folder, last);
  if (f.error) return f;
  std::string want = UpperDos(last);
  std::string fcb = ToFcbName(want);
  // Set ahead for the early returns below and cleared once an entry is found. Folders are found as
  // well, so a caller that wants a file must look at the attributes.
  f.error = dos_error::file_not_found;
  if (last.empty() || want == "." || want == ".." || fcb.find('?') != std::string::npos) return f;
  Drive& d = *drives_[drive];
  for (bool fresh : {false, true}) {
    const DirEntry* e = d.find(folder, fcb, fresh);
    if (!e) continue;  // not in the listing: look again in a fresh one
    // The name from the listing; size, time and kind as the file is now.
    std::string path = JoinPath(folder, e->host_name);
    DirEntry entry = *e;
    if (now && !d.stat(path, entry)) {
      if (fresh) return f;
      continue;  // gone since the listing: look again
    }
    f.error = 0;
    f.drive = &d;
    f.path = path;
    f.entry = entry;
    // Index 0 is C:, which DOS numbers 3.
    f.drive_number = uint8_t(drive + 3);
    return f;
  }
  return f;
}

DosDisk::Pattern DosDisk::find_pattern(std::string_view dos_pattern) const {
  Pattern p;
  size_t drive = 0;
  std::string last;
  p.error = walk(dos_pattern, drive, p.folder, last);
  if (p.error) return p;
  // "C:\ART\" thus searches the whole folder. "*.*" becomes eleven "?", whereas "*" alone leaves
  // the extension blank and matches only names without one.
  if (last.empty()) last = "*.*";
  p.drive = drives_[drive];
  p.fcb = ToFcbName(last);
  p.drive_number = uint8_t(drive + 3);
  return p;
}

}  // namespace platform
