// The low-level routines of fenwax that reach the BIOS and DOS directly: tick
// delays, the file-existence test, the directory search with its private find
// record, and the backspace and erase routines of the screen. Arguments by
// reference, as the routines are called.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine.h"

namespace toolkit {

class Toolkit {
 public:
  // Takes its private buffers (name buffer, find record) from the program's memory.
  explicit Toolkit(platform::Machine& m);

  // Waits until the tick count has changed n x 18 times (a 32-bit count); 0 returns at once.
  void DelaySeconds(uint16_t& n);
  // Waits until the tick count's low word has changed n times; 0 returns at once.
  void DelayTicks(uint16_t& n);
  // Opens `name` (at most 79 bytes, up to a zero byte) for reading and closes it again.
  void FileExists(const std::string& name, bool& result);

  // Moves the BIOS cursor one cell back (wrapping to the row above), blanks it with
  // teletype and gives the 1-based position of the blanked cell.
  void Backspace(int& row, int& col);
  // Blanks from the cursor through the last column with the attribute under the cursor.
  void ClearEol();
  // Blanks from column 1 through the cursor cell; the cursor is restored.
  void ClearBol();
  // Blanks columns from..to (1-based) of the cursor row; the cursor is restored.
  void ClearColumns(int& from, int& to);

  // DOS find first (INT 21h AH=4Eh) into the private record; result 0 or the DOS error.
  void FindFirst(const std::string& pattern, int& attributes, int& result);
  void FindNext(int& result);
  // Copies the found name over the front of `buffer` (at least 12 bytes); length -1 if shorter.
  void FoundName(std::string& buffer, int& length);
  void FoundAttr(int& attr);
  void FoundSize(uint16_t& low, uint16_t& high);
  void FoundSize(uint32_t& size);
  void FoundTime(int& hours, int& minutes, int& seconds);
  void FoundDate(int& month, int& day, int& year);

 private:
  platform::Machine& m_;
  uint32_t name_buffer_ = 0;  // 80 bytes: a name with its zero byte
  uint32_t find_record_ = 0;  // 43 bytes: the private disk transfer area
};

}  // namespace toolkit
