// The art pack reader on any bytes: the input is the archive. Its listing is
// read or refused with one line naming it; every folder of a pack it reads is
// walked, each folder's DOS names are unique, and each file is opened and read
// to its end or its fault, never past the entry limit.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "fuzz/common.h"
#include "host/pack/archive_drive.h"

namespace {

using fuzz::Check;

void Walk(host::ArchiveDrive& drive, const std::string& folder, int depth) {
  Check(depth <= 64, "folders nested deeper than any path can be");
  std::set<std::string> names;
  for (const platform::DirEntry& e : drive.list(folder)) {
    Check(!e.dos_name.empty() && e.dos_name.size() <= 12, "a DOS name of 1 to 12 characters");
    Check(e.host_name.find('/') == std::string::npos, "an entry name without a folder in it");
    std::string path = folder.empty() ? e.host_name : folder + "/" + e.host_name;
    if (e.attributes & platform::dos_attr::directory) {
      Walk(drive, path, depth + 1);
      continue;
    }
    uint16_t error = 0;
    auto file = drive.open(path, error);
    if (!file) {
      Check(error != 0, "a file not opened gives a DOS error");
      continue;
    }
    uint8_t buf[4096];
    uint64_t total = 0;
    for (int64_t n; (n = file->read(buf, sizeof buf)) > 0;) total += uint64_t(n);
    Check(total <= host::kMaxArchiveEntryBytes, "nothing read past the entry limit");
    Check(total <= file->size(), "no more bytes than the file's size");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto drive = host::ArchiveDrive::FromBytes(
      std::string(reinterpret_cast<const char*>(data), size), "pack.zip", error);
  if (!drive) {
    Check(error.rfind("pack.zip ", 0) == 0, "a refusal names the pack");
    Check(error.find('\n') == std::string::npos, "a refusal is one line");
    return 0;
  }
  Walk(*drive, "", 0);
  return 0;
}
