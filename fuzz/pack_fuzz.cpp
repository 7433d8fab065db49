// The art pack reader on any bytes: the input is the archive. Its listing is
// read or refused with one line naming it; every folder of a pack it reads is
// walked (no deeper, no longer and no more entries than the reader allows),
// each folder's DOS names are unique, and each file is opened and read to its
// end or its fault, never past the entry limit; then again in the reverse
// order, as bytes kept on the way are given.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz/common.h"
#include "host/pack/archive_drive.h"

namespace {

using fuzz::Check;

void Walk(host::ArchiveDrive& drive, const std::string& folder, size_t depth,
          std::vector<std::string>& files, size_t& entries) {
  Check(depth <= host::kMaxPackDepth, "folders nested no deeper than the reader's limit");
  std::set<std::string> names;
  for (const platform::DirEntry& e : drive.list(folder)) {
    Check(!e.dos_name.empty() && e.dos_name.size() <= 12, "a DOS name of 1 to 12 characters");
    Check(names.insert(e.dos_name).second, "each DOS name of a folder is one entry's");
    Check(e.host_name.find('/') == std::string::npos, "an entry name without a folder in it");
    Check(++entries <= host::kMaxPackEntries, "no more entries than the reader's limit");
    std::string path = folder.empty() ? e.host_name : folder + "/" + e.host_name;
    Check(path.size() <= host::kMaxPackPathBytes, "no path longer than the reader's limit");
    if (e.attributes & platform::dos_attr::directory) {
      Walk(drive, path, depth + 1, files, entries);
      continue;
    }
    files.push_back(path);
  }
}

// The file's bytes when it reads to its end; "\0fault" when it does not open
// or meets a fault.
std::string Read(host::ArchiveDrive& drive, const std::string& path) {
  uint16_t error = 0;
  auto file = drive.open(path, error);
  if (!file) {
    Check(error != 0, "a file not opened gives a DOS error");
    return std::string("\0fault", 6);
  }
  std::string bytes;
  uint8_t buf[4096];
  int64_t n;
  while ((n = file->read(buf, sizeof buf)) > 0)
    bytes.append(reinterpret_cast<char*>(buf), size_t(n));
  Check(bytes.size() <= host::kMaxArchiveEntryBytes, "nothing read past the entry limit");
  Check(bytes.size() <= file->size(), "no more bytes than the file's size");
  return n < 0 ? std::string("\0fault", 6) : bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto drive = host::ArchiveDrive::FromBytes(std::string(reinterpret_cast<const char*>(data), size),
                                             "pack.zip", error);
  if (!drive) {
    Check(error.rfind("pack.zip ", 0) == 0, "a refusal names the pack");
    Check(error.find('\n') == std::string::npos, "a refusal is one line");
    return 0;
  }
  std::vector<std::string> files;
  size_t entries = 0;
  Walk(*drive, "", 0, files, entries);
  std::vector<std::string> first;
  for (const std::string& path : files) first.push_back(Read(*drive, path));
  for (size_t i = files.size(); i-- > 0;) {
    std::string again = Read(*drive, files[i]);
    if (again.rfind(std::string("\0fault", 6), 0) != 0 &&
        first[i].rfind(std::string("\0fault", 6), 0) != 0)
      Check(again == first[i], "a file read again, in another order, gives the same bytes");
  }
  return 0;
}
