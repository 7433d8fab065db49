#include "host/pack/archive_drive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace host {

using platform::DirEntry;
namespace dos_attr = platform::dos_attr;
namespace dos_error = platform::dos_error;

struct ArchiveDrive::Reader {
  archive* a = nullptr;
  int open_status = ARCHIVE_FATAL;
  ~Reader() {
    if (a) archive_read_free(a);
  }
};

namespace {

constexpr size_t kBlockBytes = 64 * 1024;

// Text from the archive for a message line: its control characters (a new
// line, an escape that a terminal would obey) shown as "?".
std::string Printable(std::string s) {
  for (char& c : s)
    if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F) c = '?';
  return s;
}

std::string ErrorOf(archive* a) {
  const char* s = archive_error_string(a);
  return s && *s ? Printable(s) : "unknown error";
}

// The entry's path as folders and a name: "./", "/" and empty parts left out,
// ".." taken back (never above the root).
std::vector<std::string> PathParts(const char* pathname) {
  std::vector<std::string> parts;
  std::string_view p(pathname);
  size_t pos = 0;
  while (pos <= p.size()) {
    size_t end = std::min(p.find('/', pos), p.size());
    std::string part(p.substr(pos, end - pos));
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(part));
  }
  return parts;
}

// Whether a failure is an encryption libarchive cannot undo without a
// password (an encrypted 7z or rar header says so only in its message).
bool Encrypted(archive* a) {
  if (archive_read_has_encrypted_entries(a) > 0) return true;
  std::string why = ErrorOf(a);
  for (char& c : why) c = char(std::tolower(static_cast<unsigned char>(c)));
  return why.find("encrypt") != std::string::npos || why.find("passphrase") != std::string::npos;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// An entry read into memory: the bytes that decompressed; when the rest did not,
// a read past them fails.
class MemoryFile : public platform::DriveFile {
 public:
  MemoryFile(std::string bytes, uint64_t size, bool failed)
      : bytes_(std::move(bytes)), size_(size), failed_(failed) {}
  uint64_t size() const override { return size_; }
  int64_t read(uint8_t* to, size_t n) override {
    size_t take = std::min(n, bytes_.size() - pos_);
    if (take == 0) return failed_ ? -1 : 0;
    std::memcpy(to, bytes_.data() + pos_, take);
    pos_ += take;
    return int64_t(take);
  }
  bool in_memory(std::string_view& bytes) const override {
    bytes = bytes_;
    return true;
  }

 private:
  std::string bytes_;
  uint64_t size_;
  bool failed_;
  size_t pos_ = 0;
};

}  // namespace

std::unique_ptr<ArchiveDrive::Reader> ArchiveDrive::start() const {
  auto r = std::make_unique<Reader>();
  r->a = archive_read_new();
  if (!r->a) return nullptr;
  // The packs' formats and compressions; not all of libarchive's: an mtree
  // "archive" is a text file naming host files, and some filters run programs.
  for (auto filter : {archive_read_support_filter_gzip, archive_read_support_filter_bzip2,
                      archive_read_support_filter_xz, archive_read_support_filter_lzma,
                      archive_read_support_filter_lzip, archive_read_support_filter_zstd,
                      archive_read_support_filter_lz4, archive_read_support_filter_compress})
    filter(r->a);
  for (auto format : {archive_read_support_format_zip, archive_read_support_format_7zip,
                      archive_read_support_format_rar, archive_read_support_format_rar5,
                      archive_read_support_format_lha, archive_read_support_format_tar,
                      archive_read_support_format_cab, archive_read_support_format_cpio,
                      archive_read_support_format_iso9660})
    format(r->a);
  r->open_status = path_.empty() ? archive_read_open_memory(r->a, memory_.data(), memory_.size())
                                 : archive_read_open_filename(r->a, path_.c_str(), kBlockBytes);
  return r;
}

std::unique_ptr<ArchiveDrive> ArchiveDrive::Open(const std::string& path, std::string& error) {
  std::unique_ptr<ArchiveDrive> d(new ArchiveDrive);
  d->path_ = path;
  if (!d->read_listing(path, error)) return nullptr;
  return d;
}

std::unique_ptr<ArchiveDrive> ArchiveDrive::FromBytes(std::string bytes, const std::string& name,
                                                      std::string& error) {
  std::unique_ptr<ArchiveDrive> d(new ArchiveDrive);
  d->memory_ = std::move(bytes);
  if (!d->read_listing(name, error)) return nullptr;
  return d;
}

bool ArchiveDrive::read_listing(const std::string& name, std::string& error) {
  std::unique_ptr<Reader> r = start();
  if (!r) {
    error = "cannot read " + name + ": out of memory";
    return false;
  }
  if (r->open_status != ARCHIVE_OK) {
    // The filters and the format are chosen as it opens: no format known is
    // libarchive's file-format error (EILSEQ on Linux); any other is damage.
    int e = archive_errno(r->a);
    bool known = e != EILSEQ;
    const char* what = !known            ? " is not an archive ("
                       : Encrypted(r->a) ? " asks for a password ("
                                         : " is damaged (";
    error = e == ENOENT || e == EACCES || e == EISDIR || e == EIO
                ? "cannot open " + name + ": " + std::strerror(e)
                : name + what + ErrorOf(r->a) + ")";
    return false;
  }
  // The folders by path, each with its entries by name.
  std::map<std::string, std::map<std::string, DirEntry>> tree;
  tree[""];
  auto add_folder = [&](const std::vector<std::string>& parts, size_t depth, int64_t mtime) {
    std::string folder;
    for (size_t i = 0; i < depth; ++i) {
      DirEntry& e = tree[folder][parts[i]];
      if (e.host_name.empty() || !(e.attributes & dos_attr::directory)) {
        files_.erase(Join(folder, parts[i]));
        e = DirEntry{};
        e.host_name = parts[i];
        e.attributes = dos_attr::directory;
        platform::DosStamp(0, e.dos_time, e.dos_date);
      }
      if (i + 1 == depth && mtime != 0) platform::DosStamp(mtime, e.dos_time, e.dos_date);
      folder = Join(folder, parts[i]);
      tree[folder];
    }
  };
  archive_entry* entry = nullptr;
  for (size_t index = 0;; ++index) {
    int status = archive_read_next_header(r->a, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      error = name + (Encrypted(r->a) ? " asks for a password (" : " is damaged (") +
              ErrorOf(r->a) + ")";
      return false;
    }
    const char* pathname = archive_entry_pathname(entry);
    if (!pathname) pathname = archive_entry_pathname_utf8(entry);
    if (!pathname) continue;
    std::vector<std::string> parts = PathParts(pathname);
    if (parts.empty()) continue;
    mode_t type = archive_entry_filetype(entry);
    int64_t mtime = archive_entry_mtime_is_set(entry) ? int64_t(archive_entry_mtime(entry)) : 0;
    if (type == AE_IFDIR) {
      add_folder(parts, parts.size(), mtime);
      continue;
    }
    if (type != AE_IFREG || archive_entry_hardlink(entry)) continue;
    if (archive_entry_is_encrypted(entry)) {
      error = name + " asks for a password (" + Printable(pathname) + " is encrypted)";
      return false;
    }
    add_folder(parts, parts.size() - 1, 0);
    std::string folder;
    for (size_t i = 0; i + 1 < parts.size(); ++i) folder = Join(folder, parts[i]);
    DirEntry& e = tree[folder][parts.back()];
    if (e.attributes & dos_attr::directory) continue;  // a folder of that name holds entries
    e = DirEntry{};
    e.host_name = parts.back();
    e.attributes = dos_attr::archive;
    File& f = files_[Join(folder, parts.back())];
    f.index = index;
    f.size_known = archive_entry_size_is_set(entry) != 0;
    e.size = f.size_known ? uint64_t(std::max<int64_t>(archive_entry_size(entry), 0)) : 0;
    platform::DosStamp(mtime, e.dos_time, e.dos_date);
  }
  for (auto& [folder, entries] : tree) {
    std::vector<DirEntry>& list = folders_[folder];
    for (auto& [n, e] : entries) {
      if (e.host_name[0] == '.') e.attributes |= dos_attr::hidden;
      list.push_back(std::move(e));
    }
    platform::AssignDosNames(list);
  }
  return true;
}

const std::vector<DirEntry>& ArchiveDrive::names(const std::string& folder, bool) {
  static const std::vector<DirEntry> kNone;
  auto it = folders_.find(folder);
  return it == folders_.end() ? kNone : it->second;
}

std::vector<DirEntry> ArchiveDrive::list(const std::string& folder) {
  return names(folder, false);
}

bool ArchiveDrive::stat(const std::string& path, DirEntry& entry) {
  // The listing is the archive as it was opened: nothing changes.
  return stat_from_names(path, entry);
}

std::unique_ptr<platform::DriveFile> ArchiveDrive::open(const std::string& path, uint16_t& error) {
  auto it = files_.find(path);
  DirEntry listed;
  if (it == files_.end() || !stat(path, listed)) {
    error = dos_error::file_not_found;
    return nullptr;
  }
  const File& f = it->second;
  if (f.size_known && listed.size > kMaxArchiveEntryBytes) {
    error = dos_error::access_denied;
    return nullptr;
  }
  if (!reader_ || next_index_ > f.index) {
    reader_ = start();
    next_index_ = 0;
  }
  Reader* r = reader_.get();
  archive_entry* entry = nullptr;
  bool at_entry = r && r->open_status == ARCHIVE_OK;
  for (; at_entry && next_index_ <= f.index; ++next_index_) {
    int status = archive_read_next_header(r->a, &entry);
    at_entry = status == ARCHIVE_OK || status == ARCHIVE_WARN;
  }
  std::string bytes;
  if (f.size_known) bytes.reserve(size_t(listed.size));
  bool failed = !at_entry;
  while (!failed) {
    char block[kBlockBytes];
    la_ssize_t n = archive_read_data(r->a, block, sizeof block);
    if (n < 0) {
      failed = true;
      break;
    }
    if (n == 0) break;
    if (bytes.size() + size_t(n) > kMaxArchiveEntryBytes) {
      error = dos_error::access_denied;  // more than it said, or it said nothing
      reader_.reset();
      return nullptr;
    }
    bytes.append(block, size_t(n));
  }
  // A file that stopped short keeps its size beyond the bytes read, so that
  // reading on meets the fault rather than an end.
  uint64_t size = bytes.size();
  if (failed) {
    size = std::max<uint64_t>(listed.size, bytes.size() + 1);
    reader_.reset();  // nothing further on is trusted to it
  }
  return std::make_unique<MemoryFile>(std::move(bytes), size, failed);
}

ArchiveDrive::~ArchiveDrive() = default;

std::string ArchiveDrive::host_path(const std::string&) const {
  return {};
}

}  // namespace host
