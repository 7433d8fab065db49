// Art packs for the tests, written with libarchive from a few small files: a
// zip, a tar.gz or a 7z, optionally with writer options (an encrypted zip).
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <locale.h>

#include <ctime>
#include <string>
#include <tuple>
#include <vector>

namespace pack_test {

struct PackFile {
  std::string path;  // "/"-separated; ending in "/" for a folder
  std::string bytes;
};

// 4 March 2021, 05:06:08 local time: a stamp every format keeps whole.
inline time_t FixedTime() {
  std::tm t{};
  t.tm_year = 2021 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 4;
  t.tm_hour = 5;
  t.tm_min = 6;
  t.tm_sec = 8;
  t.tm_isdst = -1;
  return mktime(&t);
}

// A hard link of a tar: `path` names the file `target` holds.
struct PackLink {
  std::string path;
  std::string target;
};

// The archive's bytes. `kind`: "zip", "tar.gz" or "7z". Names are UTF-8.
inline std::string MakePack(const std::string& kind, const std::vector<PackFile>& files,
                            const std::string& options = "", const char* passphrase = nullptr,
                            const std::vector<PackLink>& links = {}) {
  // Names written as UTF-8 whatever the test's locale.
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  locale_t previous = utf8 ? uselocale(utf8) : locale_t(0);
  std::string out;
  archive* a = archive_write_new();
  if (kind == "zip") {
    archive_write_set_format_zip(a);
  } else if (kind == "7z") {
    archive_write_set_format_7zip(a);
  } else {
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
  }
  archive_write_set_bytes_in_last_block(a, 1);
  if (passphrase) archive_write_set_passphrase(a, passphrase);
  if (!options.empty()) {
    EXPECT_EQ(archive_write_set_options(a, options.c_str()), ARCHIVE_OK);
  }
  auto append = [](archive*, void* to, const void* buf, size_t n) -> la_ssize_t {
    static_cast<std::string*>(to)->append(static_cast<const char*>(buf), n);
    return la_ssize_t(n);
  };
  EXPECT_EQ(archive_write_open(a, &out, nullptr, append, nullptr), ARCHIVE_OK)
      << archive_error_string(a);
  for (const PackFile& f : files) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, f.path.c_str());
    bool folder = !f.path.empty() && f.path.back() == '/';
    archive_entry_set_filetype(e, folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(e, folder ? 0755 : 0644);
    archive_entry_set_mtime(e, FixedTime(), 0);
    if (!folder) archive_entry_set_size(e, la_int64_t(f.bytes.size()));
    EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
    if (!folder && !f.bytes.empty()) {
      EXPECT_EQ(archive_write_data(a, f.bytes.data(), f.bytes.size()), la_ssize_t(f.bytes.size()));
    }
    archive_entry_free(e);
  }
  for (const PackLink& l : links) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, l.path.c_str());
    archive_entry_set_hardlink(e, l.target.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_mtime(e, FixedTime(), 0);
    archive_entry_set_size(e, 0);
    EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
    archive_entry_free(e);
  }
  EXPECT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
  archive_write_free(a);
  if (utf8) {
    uselocale(previous);
    freelocale(utf8);
  }
  return out;
}

// A zip whose entry `name` says it is encrypted (general purpose flag bit 0
// in its local and central headers), its bytes as they were.
inline std::string MarkEncrypted(std::string zip, const std::string& name) {
  for (const auto& [signature, name_at, flags_at] :
       {std::tuple<std::string, size_t, size_t>{std::string("PK\x03\x04", 4), 30, 6},
        std::tuple<std::string, size_t, size_t>{std::string("PK\x01\x02", 4), 46, 8}}) {
    for (size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 1)) {
      if (zip.compare(at + name_at, name.size(), name) != 0) continue;
      zip[at + flags_at] = char(zip[at + flags_at] | 1);
      break;
    }
  }
  return zip;
}

}  // namespace pack_test
