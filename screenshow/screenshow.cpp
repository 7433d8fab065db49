#include "screenshow/screenshow.h"

#include "platform/ports.h"

namespace screenshow {

namespace {

constexpr uint8_t kVerticalRetrace = 0x08;  // bit 3: the beam is in vertical retrace
constexpr uint8_t kMonoMode = 7;            // BIOS mode of the monochrome adapter
constexpr uint8_t kMonoAttribute = 0x07;    // light grey on black
constexpr uint32_t kStackBytes = 4096;
constexpr uint32_t kCodeBytes = 6 * 1024;  // the program's code and fixed data
constexpr uint16_t kStderr = 2;            // DOS handle of the standard error device
constexpr uint8_t kAbnormalStatus = 3;
constexpr char kAbnormalMessage[] = "Abnormal program termination\r\n";

}  // namespace

uint32_t MemoryNeeded() {
  return kCodeBytes + PageDataBytes + uint32_t(sizeof(TextBuffer)) +
         uint32_t(sizeof(AttributeBuffer)) + kStackBytes;
}

void Show::Main(const ScreenPage* table) {
  if (m_.dos().memory_bytes() < MemoryNeeded()) AbnormalEnd();
  DetectVideo();
  for (int i = 0;; ++i) {
    ScreenPage page = table[i];
    if (page[0] == 0x00 && page[1] == 0x00) break;
    ShowPage(page, text_);
    m_.mark_moment();
    // An extended key comes as 00h and then its scan code: one key, one page.
    if (GetKey() == 0) GetKey();
  }
  PlaceCursor(23, 0);
  m_.dos().exit(0);
}

void Show::DetectVideo() {
  uint8_t mode = m_.peek8(platform::bda::addr(platform::bda::video_mode));
  video_segment_ = mode == kMonoMode ? platform::kMonoSegment : platform::kColorSegment;
}

void Show::PlaceCursor(uint8_t row, uint8_t col) {
  m_.bios().set_cursor(0, row, col);  // INT 10h AH=02h, page 0
}

uint8_t Show::ReadStatus() {
  ++status_reads_;
  return m_.in(platform::port::status);  // the CGA status register
}

void Show::WaitRetrace() {
  // Wait for the start of a vertical retrace, then for its end: the copy
  // begins as the beam starts a new frame.
  while (!(ReadStatus() & kVerticalRetrace)) {
  }
  while (ReadStatus() & kVerticalRetrace) {
  }
}

unsigned Show::GetKey() {
  return m_.dos().char_input_no_echo();  // INT 21h AH=08h
}

void Show::ShowPage(ScreenPage page, TextBuffer& text) {
  uint16_t n = DecodeText(page, text);
  if (video_segment_ == platform::kMonoSegment)
    attrs_.fill(kMonoAttribute);  // the attribute section is not read
  else
    DecodeAttributes(page + n, attrs_);
  PaintPage(0, 0, text);
}

void Show::PaintPage(int row, int col, const TextBuffer& text) {
  // Row 25 is one below the screen: the cursor is out of sight while the page is up.
  PlaceCursor(25, 0);
  int start = row * kColumns + col;
  if (text[0] == 0x00) return;
  if (video_segment_ == platform::kColorSegment) WaitRetrace();
  for (int i = 0; text[size_t(i)] != 0x00 && i < kCells; ++i) {
    uint16_t word = uint16_t(attrs_[size_t(i)] << 8 | text[size_t(i)]);
    m_.poke16(platform::linear(video_segment_, uint16_t(2 * (start + i))), word);
  }
}

void Show::AbnormalEnd() {
  // Too little memory for the program's own buffers: the message goes out from
  // the 128 bytes at PSP:0080h, the default disk transfer area every program has.
  constexpr uint16_t length = uint16_t(sizeof kAbnormalMessage - 1);
  uint32_t buf = m_.dos().psp() + 0x80;
  for (uint16_t i = 0; i < length; ++i) m_.poke8(buf + i, uint8_t(kAbnormalMessage[i]));
  m_.dos().write(kStderr, buf, length);
  m_.dos().exit(kAbnormalStatus);
}

int RunScreenshow(platform::Machine& m, const ScreenPage* table) {
  Show show(m);
  return m.run([&] { show.Main(table); });
}

}  // namespace screenshow
