// screenshow: the slide show. It shows the pages of its table one after
// another straight in text video memory, each until a key is pressed, and
// leaves the last one on the screen.
#pragma once

#include <cstdint>

#include "platform/machine.h"
#include "screenshow/pages.h"

namespace screenshow {

// The program's state for one run: the video segment and the two buffers the
// decoders fill for every page.
class Show {
 public:
  explicit Show(platform::Machine& m) : m_(m) {}

  // The main sequence: the memory check, then every page of `table` up to its
  // end entry, one per key, then the cursor to row 23 column 0 and the end.
  [[noreturn]] void Main(const ScreenPage* table);

  uint16_t video_segment() const { return video_segment_; }
  // How often the program has read the CGA status port 3DAh.
  unsigned status_reads() const { return status_reads_; }

 private:
  void DetectVideo();
  void PlaceCursor(uint8_t row, uint8_t col);
  uint8_t ReadStatus();  // port 3DAh
  void WaitRetrace();
  unsigned GetKey();
  void ShowPage(ScreenPage page, TextBuffer& text);
  void PaintPage(int row, int col, const TextBuffer& text);
  [[noreturn]] void AbnormalEnd();

  platform::Machine& m_;
  uint16_t video_segment_ = 0;
  TextBuffer text_{};
  AttributeBuffer attrs_{};
  unsigned status_reads_ = 0;
};

// The memory the program needs from DOS: its code and data, the page data,
// the two buffers and a stack of 4096 bytes.
uint32_t MemoryNeeded();

// Runs screenshow on `m` with the pages of `table` (the shipped ones unless
// given); returns the exit status.
int RunScreenshow(platform::Machine& m, const ScreenPage* table = PageTable);

}  // namespace screenshow
