#include "host/pack/archive_drive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <utility>

namespace host {

using platform::DirEntry;
namespace dos_attr = platform::dos_attr;
namespace dos_error = platform::dos_error;

namespace {

constexpr size_t kBlockBytes = 64 * 1024;
constexpr uint32_t kNone = UINT32_MAX;

// The host file of a pack, read at its own offset (pread): each reader of it
// starts at the beginning and may seek, whatever another did.
struct Source {
  int fd = -1;
  int64_t base = 0;  // where the bytes read start in the file
  int64_t size = 0;  // how many there are from there
  int64_t pos = 0;
  std::vector<char> block = std::vector<char>(kBlockBytes);
};

la_ssize_t SourceRead(archive* a, void* data, const void** buf) {
  auto* s = static_cast<Source*>(data);
  ssize_t n;
  do n = ::pread(s->fd, s->block.data(), s->block.size(), s->base + s->pos);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    archive_set_error(a, errno, "%s", std::strerror(errno));
    return -1;
  }
  s->pos += n;
  *buf = s->block.data();
  return n;
}

la_int64_t SourceSkip(archive*, void* data, la_int64_t request) {
  auto* s = static_cast<Source*>(data);
  la_int64_t n = std::max<la_int64_t>(0, std::min<la_int64_t>(request, s->size - s->pos));
  s->pos += n;
  return n;
}

la_int64_t SourceSeek(archive*, void* data, la_int64_t offset, int whence) {
  auto* s = static_cast<Source*>(data);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->pos : s->size;
  if (offset < -base) return ARCHIVE_FATAL;
  s->pos = base + offset;
  return s->pos;
}

// Names as the archives hold them, whatever the program's locale: libarchive
// gives a name it cannot put in the locale's characters as none at all, and
// the C locale has none above ASCII. Host folders' names are UTF-8 bytes too.
class Utf8Names {
 public:
  Utf8Names() {
    static const locale_t utf8 = [] {
      for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
        if (locale_t l = newlocale(LC_CTYPE_MASK, name, locale_t(0))) return l;
      return locale_t(0);
    }();
    if (utf8) previous_ = uselocale(utf8);
  }
  ~Utf8Names() {
    if (previous_) uselocale(previous_);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t previous_ = locale_t(0);
};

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
// ".." taken back (never above the root). False for a path longer or deeper
// than a pack's may be (nothing of it kept).
bool PathParts(std::string_view p, std::vector<std::string_view>& parts) {
  parts.clear();
  if (p.size() > kMaxPackPathBytes) return false;
  size_t pos = 0;
  while (pos <= p.size()) {
    size_t end = std::min(p.find('/', pos), p.size());
    std::string_view part = p.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  return parts.size() <= kMaxPackDepth + 1;
}

// Whether a failure is an encryption libarchive cannot undo without a
// password (an encrypted 7z or rar header says so only in its message).
bool Encrypted(archive* a) {
  if (archive_read_has_encrypted_entries(a) > 0) return true;
  std::string why = ErrorOf(a);
  for (char& c : why) c = char(std::tolower(static_cast<unsigned char>(c)));
  return why.find("encrypt") != std::string::npos || why.find("passphrase") != std::string::npos;
}

std::string Entries(size_t n) {
  return std::to_string(n) + (n == 1 ? " entry" : " entries");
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

struct ArchiveDrive::Reader {
  archive* a = nullptr;
  int open_status = ARCHIVE_FATAL;
  Source source;
  ~Reader() {
    if (a) archive_read_free(a);
  }
};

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
  if (fd_ < 0) {
    r->open_status = archive_read_open_memory(r->a, memory_.data(), memory_.size());
    return r;
  }
  r->source.fd = fd_;
  r->source.size = int64_t(fd_size_);
  archive_read_set_read_callback(r->a, SourceRead);
  archive_read_set_skip_callback(r->a, SourceSkip);
  archive_read_set_seek_callback(r->a, SourceSeek);
  archive_read_set_callback_data(r->a, &r->source);
  r->open_status = archive_read_open1(r->a);
  return r;
}

bool ArchiveDrive::unchanged() const {
  if (fd_ < 0) return true;
  struct stat st {};
  return ::fstat(fd_, &st) == 0 && uint64_t(st.st_size) == fd_size_ &&
         uint64_t(st.st_dev) == dev_ && uint64_t(st.st_ino) == ino_ &&
         st.st_mtim.tv_sec == mtime_s_ && st.st_mtim.tv_nsec == mtime_ns_;
}

std::unique_ptr<ArchiveDrive> ArchiveDrive::Open(const std::string& path, std::string& error,
                                                 PackNotice notice) {
  std::unique_ptr<ArchiveDrive> d(new ArchiveDrive);
  d->name_ = path;
  d->notice_ = std::move(notice);
  // Opened without waiting on what stands there (a FIFO), and only a file.
  d->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st {};
  if (d->fd_ < 0 || ::fstat(d->fd_, &st) != 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "cannot open " + path + ": " + std::strerror(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return nullptr;
  }
  d->fd_size_ = uint64_t(st.st_size);
  d->dev_ = uint64_t(st.st_dev);
  d->ino_ = uint64_t(st.st_ino);
  d->mtime_s_ = st.st_mtim.tv_sec;
  d->mtime_ns_ = st.st_mtim.tv_nsec;
  if (!d->read_listing(error)) return nullptr;
  return d;
}

std::unique_ptr<ArchiveDrive> ArchiveDrive::FromBytes(std::string bytes, const std::string& name,
                                                      std::string& error, PackNotice notice) {
  std::unique_ptr<ArchiveDrive> d(new ArchiveDrive);
  d->name_ = name;
  d->notice_ = std::move(notice);
  d->memory_ = std::move(bytes);
  if (!d->read_listing(error)) return nullptr;
  return d;
}

bool ArchiveDrive::read_listing(std::string& error) {
  const std::string& name = name_;
  Utf8Names utf8;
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
  // The folders as they are built: each with its entries by name, each entry
  // the folder or file it is.
  struct Item {
    DirEntry entry;
    uint32_t target = kNone;
  };
  // (A deque: a folder added leaves the others where they are.)
  std::deque<std::map<std::string, Item, std::less<>>> tree(1);
  size_t listed = 0;  // files and folders, as DOS sees them
  const std::string too_many = name + " holds more than " + std::to_string(kMaxPackEntries) +
                               " entries (the most a pack may hold)";
  // The folder `parts[0..depth)`, made where it is not yet; kNone past the cap.
  auto folder_of = [&](const std::vector<std::string_view>& parts, size_t depth,
                       int64_t mtime) -> uint32_t {
    uint32_t at = 0;
    for (size_t i = 0; i < depth; ++i) {
      auto it = tree[at].find(parts[i]);
      if (it == tree[at].end()) {
        if (++listed > kMaxPackEntries) return kNone;
        it = tree[at].emplace(std::string(parts[i]), Item{}).first;
      }
      Item& item = it->second;
      if (!(item.entry.attributes & dos_attr::directory)) {
        // A file of that name before: the folder takes its place.
        item.entry = DirEntry{};
        item.entry.host_name = std::string(parts[i]);
        item.entry.attributes = dos_attr::directory;
        platform::DosStamp(0, item.entry.dos_time, item.entry.dos_date);
        item.target = uint32_t(tree.size());
        tree.emplace_back();
      }
      if (i + 1 == depth && mtime != 0)
        platform::DosStamp(mtime, item.entry.dos_time, item.entry.dos_date);
      at = item.target;
    }
    return at;
  };
  size_t unnamed = 0, too_deep = 0, unlinked = 0;
  std::string first_unnamed, first_encrypted;
  std::vector<std::string_view> parts;
  // The file listed at `path` so far (what a hard link names), or kNone.
  std::vector<std::string_view> link_parts;
  auto file_at = [&](const char* path) -> uint32_t {
    if (!PathParts(path, link_parts) || link_parts.empty()) return kNone;
    uint32_t at = 0;
    for (size_t i = 0; i < link_parts.size(); ++i) {
      auto it = tree[at].find(link_parts[i]);
      if (it == tree[at].end()) return kNone;
      bool folder = it->second.entry.attributes & dos_attr::directory;
      if (folder != (i + 1 < link_parts.size())) return kNone;
      at = it->second.target;
    }
    return at;
  };
  archive_entry* entry = nullptr;
  bool zip = false;
  for (size_t index = 0;; ++index) {
    int status = archive_read_next_header(r->a, &entry);
    if (index == 0)
      zip = (archive_format(r->a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP &&
            archive_filter_count(r->a) == 1;
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      error = name + (Encrypted(r->a) ? " asks for a password (" : " is damaged (") +
              ErrorOf(r->a) + ")";
      return false;
    }
    if (index >= kMaxPackEntries) {
      error = too_many;
      return false;
    }
    file_at_.push_back(kNone);
    mode_t type = archive_entry_filetype(entry);
    const char* link = archive_entry_hardlink(entry);
    bool with_data = archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0;
    if (type != AE_IFDIR && type != AE_IFREG && !link) continue;  // links, devices
    const char* pathname = archive_entry_pathname(entry);
    if (!pathname) pathname = archive_entry_pathname_utf8(entry);
    if (!pathname) {
      if (unnamed++ == 0) first_unnamed = std::to_string(index + 1);
      continue;
    }
    // A folder is as deep as its path; a file lies in the folder above.
    if (!PathParts(pathname, parts) || (type == AE_IFDIR && parts.size() > kMaxPackDepth)) {
      ++too_deep;
      continue;
    }
    if (parts.empty()) continue;
    int64_t mtime = archive_entry_mtime_is_set(entry) ? int64_t(archive_entry_mtime(entry)) : 0;
    if (type == AE_IFDIR) {
      if (folder_of(parts, parts.size(), mtime) == kNone) {
        error = too_many;
        return false;
      }
      continue;
    }
    // A hard link without bytes of its own has those of the file it names,
    // an entry before it in the pack.
    uint32_t data = uint32_t(files_.size());
    if (link && !with_data) {
      uint32_t target = file_at(link);
      if (target == kNone) {
        ++unlinked;
        continue;
      }
      data = files_[target].data;
    }
    uint32_t at = folder_of(parts, parts.size() - 1, 0);
    if (at == kNone) {
      error = too_many;
      return false;
    }
    auto it = tree[at].find(parts.back());
    if (it == tree[at].end()) {
      if (++listed > kMaxPackEntries) {
        error = too_many;
        return false;
      }
      it = tree[at].emplace(std::string(parts.back()), Item{}).first;
    }
    Item& item = it->second;
    if (item.entry.attributes & dos_attr::directory)
      continue;  // a folder of that name holds entries
    item.entry = DirEntry{};
    item.entry.host_name = std::string(parts.back());
    item.entry.attributes = dos_attr::archive;
    item.target = uint32_t(files_.size());
    File& f = files_.emplace_back();
    f.index = index;
    f.data = data;
    if (data == item.target) {
      f.size_known = archive_entry_size_is_set(entry) != 0;
      f.encrypted = archive_entry_is_encrypted(entry) != 0;
      if (f.encrypted && first_encrypted.empty()) first_encrypted = pathname;
      f.size = f.size_known ? uint64_t(std::max<int64_t>(archive_entry_size(entry), 0)) : 0;
      file_at_[index] = item.target;
      // A zip's entry is read again from its own local header, found back
      // from where its data starts (the central directory gave the reader
      // that place): no other entry need be passed to reach it.
      if (zip && !f.encrypted) f.data_at = archive_filter_bytes(r->a, 0);
    } else {
      const File& t = files_[data];
      f.index = t.index;
      f.size_known = t.size_known;
      f.encrypted = t.encrypted;
      f.size = t.size;
    }
    item.entry.size = f.size;
    platform::DosStamp(mtime, item.entry.dos_time, item.entry.dos_date);
  }
  // A pack whose every file asks for a password cannot be read at all.
  if (!files_.empty() && !first_encrypted.empty() &&
      std::all_of(files_.begin(), files_.end(), [](const File& f) { return f.encrypted; })) {
    error = name + " asks for a password (" + Printable(first_encrypted) + " is encrypted)";
    return false;
  }
  // The folders in DOS order.
  folders_.resize(tree.size());
  for (size_t i = 0; i < tree.size(); ++i) {
    Folder& out = folders_[i];
    out.entries.reserve(tree[i].size());
    out.targets.reserve(tree[i].size());
    for (auto& [n, item] : tree[i]) {
      DirEntry& e = item.entry;
      if (e.host_name[0] == '.') e.attributes |= dos_attr::hidden;
      out.entries.push_back(std::move(e));
      out.targets.push_back(item.target);
    }
    // In host-name order already, as a std::map of the names keeps them.
    platform::AssignDosNames(out.entries);
    tree[i].clear();
  }
  // Each file's place in the order DOS lists the tree, the order a show opens
  // them in: a file's bytes have the place of the first file listed with
  // them; bytes no listed file has (an entry named again further on) none.
  auto number = [&](auto&& self, uint32_t folder) -> void {
    const Folder& f = folders_[folder];
    for (size_t i = 0; i < f.entries.size(); ++i) {
      if (f.entries[i].attributes & dos_attr::directory) {
        self(self, f.targets[i]);
        continue;
      }
      File& data = files_[files_[f.targets[i]].data];
      if (data.rank == kNone) data.rank = ranks_;
      ++ranks_;
    }
  };
  number(number, 0);
  if (notice_) {
    if (unnamed)
      notice_(name + ": " + Entries(unnamed) + " left out: a name that cannot be read (entry " +
              first_unnamed + ")");
    if (too_deep)
      notice_(name + ": " + Entries(too_deep) + " left out: deeper than " +
              std::to_string(kMaxPackDepth) + " folders or a path longer than " +
              std::to_string(kMaxPackPathBytes) + " bytes");
    if (unlinked)
      notice_(name + ": " + Entries(unlinked) + " left out: a link to no file of the pack");
  }
  return true;
}

const ArchiveDrive::Folder* ArchiveDrive::folder_at(const std::string& path) const {
  if (folders_.empty()) return nullptr;
  const Folder* at = &folders_[0];
  std::string_view rest = path;
  while (!rest.empty()) {
    size_t slash = std::min(rest.find('/'), rest.size());
    std::string_view part = rest.substr(0, slash);
    rest.remove_prefix(std::min(slash + 1, rest.size()));
    auto it = std::lower_bound(
        at->entries.begin(), at->entries.end(), part,
        [](const DirEntry& e, std::string_view n) { return std::string_view(e.host_name) < n; });
    if (it == at->entries.end() || it->host_name != part || !(it->attributes & dos_attr::directory))
      return nullptr;
    at = &folders_[at->targets[size_t(it - at->entries.begin())]];
  }
  return at;
}

const std::vector<DirEntry>& ArchiveDrive::names(const std::string& folder, bool) {
  static const std::vector<DirEntry> kNoEntries;
  const Folder* f = folder_at(folder);
  return f ? f->entries : kNoEntries;
}

std::vector<DirEntry> ArchiveDrive::list(const std::string& folder) {
  return names(folder, false);
}

bool ArchiveDrive::stat(const std::string& path, DirEntry& entry) {
  // The listing is the archive as it was opened: nothing changes.
  return stat_from_names(path, entry);
}

uint32_t ArchiveDrive::distance(uint32_t rank) const {
  return rank >= next_rank_ ? rank - next_rank_ : rank + ranks_ - next_rank_;
}

bool ArchiveDrive::room_for(uint32_t rank, uint64_t size) {
  if (size > kPackReadAheadBytes) return false;
  uint32_t d = distance(rank);
  // Room made by dropping what the PC will want later than this one.
  while (ahead_bytes_ + size > kPackReadAheadBytes) {
    auto worst = ahead_.lower_bound(next_rank_);
    worst = worst == ahead_.begin() ? std::prev(ahead_.end()) : std::prev(worst);
    if (distance(worst->first) <= d) return false;
    ahead_bytes_ -= worst->second.bytes.size();
    ahead_.erase(worst);
  }
  return true;
}

ArchiveDrive::Bytes ArchiveDrive::read_data(archive* a) {
  Bytes b;
  for (;;) {
    char block[kBlockBytes];
    la_ssize_t n = archive_read_data(a, block, sizeof block);
    if (n < 0) {
      b.failed = true;
      break;
    }
    if (n == 0) break;
    if (b.bytes.size() + size_t(n) > kMaxArchiveEntryBytes) {
      b.too_big = true;  // more than it said, or it said nothing
      break;
    }
    b.bytes.append(block, size_t(n));
  }
  return b;
}

bool ArchiveDrive::read_direct(const File& f, Bytes& b) {
  // The local header: "PK\3\4", 30 bytes, then the name and the extra field,
  // whose lengths (at 26 and 28) put the data where the listing found it.
  const uint64_t total = fd_ >= 0 ? fd_size_ : memory_.size();
  const uint64_t data_at = uint64_t(f.data_at);
  if (data_at < 30 || data_at > total) return false;
  // Looked for in the few bytes before the data first (a name and an extra
  // field are short), then as far back as their lengths may reach.
  int64_t header_at = -1;
  std::string before;
  for (uint64_t window : {uint64_t(30 + 1024), uint64_t(30 + 2 * 0xFFFF)}) {
    const uint64_t reach = std::min<uint64_t>(data_at, window);
    before.resize(reach);
    if (fd_ >= 0) {
      if (::pread(fd_, before.data(), reach, off_t(data_at - reach)) != ssize_t(reach))
        return false;
    } else {
      before.assign(memory_, data_at - reach, reach);
    }
    auto u16 = [&](size_t at) {
      return size_t(uint8_t(before[at])) | size_t(uint8_t(before[at + 1])) << 8;
    };
    for (size_t back = 30; back <= reach && header_at < 0; ++back) {
      size_t at = reach - back;
      if (before.compare(at, 4, "PK\x03\x04", 4) == 0 && 30 + u16(at + 26) + u16(at + 28) == back)
        header_at = int64_t(data_at - back);
    }
    if (header_at >= 0 || reach == data_at) break;
  }
  if (header_at < 0) return false;
  // A reader of that one entry, as a stream from its header.
  Reader one;
  one.a = archive_read_new();
  if (!one.a) return false;
  archive_read_support_format_zip_streamable(one.a);
  if (fd_ >= 0) {
    one.source.fd = fd_;
    one.source.base = header_at;
    one.source.size = int64_t(total) - header_at;
    archive_read_set_read_callback(one.a, SourceRead);
    archive_read_set_skip_callback(one.a, SourceSkip);
    archive_read_set_callback_data(one.a, &one.source);
    one.open_status = archive_read_open1(one.a);
  } else {
    one.open_status = archive_read_open_memory(one.a, memory_.data() + header_at,
                                               memory_.size() - size_t(header_at));
  }
  archive_entry* entry = nullptr;
  if (one.open_status != ARCHIVE_OK) return false;
  int status = archive_read_next_header(one.a, &entry);
  if ((status != ARCHIVE_OK && status != ARCHIVE_WARN) || archive_entry_is_encrypted(entry))
    return false;
  Bytes got = read_data(one.a);
  // Only what the listing said: else the way through the archive decides.
  if (got.failed || got.too_big || (f.size_known && got.bytes.size() != f.size)) return false;
  b = std::move(got);
  return true;
}

std::unique_ptr<platform::DriveFile> ArchiveDrive::open(const std::string& path, uint16_t& error) {
  size_t slash = path.rfind('/');
  const Folder* folder = folder_at(slash == std::string::npos ? "" : path.substr(0, slash));
  std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                     : std::string_view(path).substr(slash + 1);
  const DirEntry* listed = nullptr;
  uint32_t id = kNone;
  if (folder) {
    auto it = std::lower_bound(
        folder->entries.begin(), folder->entries.end(), name,
        [](const DirEntry& e, std::string_view n) { return std::string_view(e.host_name) < n; });
    if (it != folder->entries.end() && it->host_name == name &&
        !(it->attributes & dos_attr::directory)) {
      listed = &*it;
      id = folder->targets[size_t(it - folder->entries.begin())];
    }
  }
  if (!listed) {
    error = dos_error::file_not_found;
    return nullptr;
  }
  File& f = files_[files_[id].data];
  if (f.encrypted) {
    if (!files_[id].told && notice_)
      notice_(name_ + ": " + Printable(path) + " is encrypted and cannot be read");
    files_[id].told = true;
    error = dos_error::access_denied;
    return nullptr;
  }
  if (f.size_known && listed->size > kMaxArchiveEntryBytes) {
    error = dos_error::access_denied;
    return nullptr;
  }
  Utf8Names utf8;
  next_rank_ = f.rank + 1 >= ranks_ ? 0 : f.rank + 1;
  Bytes b;
  auto kept = ahead_.find(f.rank);
  if (kept != ahead_.end()) {
    b = std::move(kept->second);
    ahead_bytes_ -= b.bytes.size();
    ahead_.erase(kept);
  } else if (f.data_at >= 0 && unchanged() && read_direct(f, b)) {
    // Read where it lies.
  } else {
    // Read from the host file only as it was listed: another file in its
    // place (rewritten since) gives a read fault, never its bytes.
    b = Bytes{};
    for (bool again = true; again;) {
      again = false;
      bool same = unchanged();
      if (!same) reader_.reset();
      if (same && (!reader_ || next_index_ > f.index)) {
        reader_.reset();
        reader_ = start();
        next_index_ = 0;
      }
      archive_entry* entry = nullptr;
      bool at_entry = reader_ && reader_->open_status == ARCHIVE_OK;
      for (; at_entry && next_index_ <= f.index; ++next_index_) {
        int status = archive_read_next_header(reader_->a, &entry);
        at_entry = status == ARCHIVE_OK || status == ARCHIVE_WARN;
        if (!at_entry || next_index_ == f.index) continue;
        // A file passed on the way is kept for later, while there is room.
        uint32_t passed = next_index_ < file_at_.size() ? file_at_[next_index_] : kNone;
        if (passed == kNone) continue;
        File& p = files_[passed];
        const uint64_t declared =
            p.size_known ? uint64_t(std::max<la_int64_t>(archive_entry_size(entry), 0)) : 0;
        if (p.rank == kNone || p.encrypted || p.damaged || p.data_at >= 0 || ahead_.count(p.rank) ||
            !room_for(p.rank, declared))
          continue;
        Bytes on_the_way = read_data(reader_->a);
        if (on_the_way.failed) {
          // Passed again, unread, as before it was met: the way to the file
          // opened is only as damaged as skipping it finds.
          p.damaged = true;
          reader_.reset();
          again = true;
          break;
        }
        if (!on_the_way.too_big && room_for(p.rank, on_the_way.bytes.size())) {
          ahead_bytes_ += on_the_way.bytes.size();
          ahead_[p.rank] = std::move(on_the_way);
        }
      }
      if (again) continue;
      b.failed = !at_entry;
      if (at_entry) b = read_data(reader_->a);
      if (b.failed) reader_.reset();
    }
  }
  if (b.too_big) {
    error = dos_error::access_denied;
    reader_.reset();
    return nullptr;
  }
  // A file that stopped short keeps its size beyond the bytes read, so that
  // reading on meets the fault rather than an end.
  uint64_t size = b.bytes.size();
  if (b.failed) size = std::max<uint64_t>(listed->size, b.bytes.size() + 1);
  return std::make_unique<MemoryFile>(std::move(b.bytes), size, b.failed);
}

ArchiveDrive::~ArchiveDrive() {
  reader_.reset();
  if (fd_ >= 0) ::close(fd_);
}

std::string ArchiveDrive::host_path(const std::string&) const {
  return {};
}

}  // namespace host
