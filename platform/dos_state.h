// The state of the stand-in's DOS: its open file handles and directory searches.
// Only platform/ sources use it (it is a member of the Machine).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices.h"
#include "platform/dos_disk.h"

namespace platform {

// One open DOS file handle.
struct OpenFile {
  enum class Kind : uint8_t {
    closed = 0,
    console = 1,
    redirect_in = 2,
    redirect_out = 3,
    file = 4
  };
  Kind kind = Kind::closed;
  std::unique_ptr<DriveFile> file;    // the file on its drive
  uint8_t drive = 0;                  // its drive: 3 C:, 4 D:, ... (A: = 1)
  uint64_t size = 0;                  // bytes in the file
  uint64_t consumed = 0;              // bytes the program has read
  Cycles opened_at = 0;               // for serial-line pacing
  std::unique_ptr<uint8_t[]> buffer;  // host read-ahead, made at the first read
  size_t buffer_pos = 0;
  size_t buffer_len = 0;      // bytes of `buffer` read from the host
  bool reading_told = false;  // the observers heard of its first read
};

// The state of the stand-in's DOS: the open handles, the disk transfer address,
// the break flag, a scan code still to give, the program's memory handed out,
// the disk and the directory searches in progress.
struct DosState {
  // Drives C:, D:, ... are `drives` (not owned).
  explicit DosState(const std::vector<Drive*>& drives);
  DosState(const DosState&) = delete;
  DosState& operator=(const DosState&) = delete;

  bool break_flag = false;
  uint32_t dta = 0;
  int pending_scan = -1;  // the scan code an extended key gives at the next 08h/06h/07h
  uint32_t alloc_next = 0;
  std::vector<OpenFile> files;
  DosDisk disk;
  struct Search {
    std::string fcb;         // the 11-character pattern
    uint8_t attributes = 0;  // the attributes asked for
    uint8_t drive = 0;       // the drive searched: 3 C:, 4 D:, ... (A: = 1)
    std::vector<DirEntry> matches;
    size_t next = 0;
  };
  std::map<uint32_t, Search> searches;
  uint32_t next_search_id = 1;
};

}  // namespace platform
