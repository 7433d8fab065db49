// The BIOS of the stand-in: INT 10h video, INT 16h keyboard, INT 1Ah clock.
#include "platform/bios.h"

#include <algorithm>

#include "platform/ports.h"

namespace platform {

namespace {

// Carries out the video, keyboard and clock services by reading and writing the machine's own
// memory: mode, cursor and page state live in the BIOS data area, characters and attributes in
// video memory. Calls begin with enter(), poll() or begin_blocking() before they touch that state.
// The mode table supplies what set_mode() stores, and later calls find their cells through
// page_addr(). Text output runs from console_out() to teletype(), which hands the bottom-row line
// feed to scroll_page(), the routine scroll_up() also uses.
struct ModeLayout {
  uint8_t columns;
  uint16_t page_size;
  uint8_t pages;
  bool graphics;
  uint8_t crt_mode;  // the value the BIOS writes to port 3D8h
};

// Modes 0-7: 40x25 grey and colour, 80x25 grey and colour, 320x200 4 colours
// (and burst off), 640x200 2 colours, 80x25 monochrome.
constexpr ModeLayout kModes[8] = {
    {40, 0x0800, 8, false, 0x2C}, {40, 0x0800, 8, false, 0x28}, {80, 0x1000, 4, false, 0x2D},
    {80, 0x1000, 4, false, 0x29}, {40, 0x4000, 1, true, 0x2A},  {40, 0x4000, 1, true, 0x2E},
    {80, 0x4000, 1, true, 0x1E},  {80, 0x1000, 1, false, 0x29},
};

constexpr uint8_t kRows = 25;

const ModeLayout& LayoutOf(uint8_t mode) {
  // A mode above 7 takes the layout of mode 3, which keeps the index inside the table.
  return kModes[mode < 8 ? mode : 3];
}

}  // namespace

uint32_t Bios::page_addr(uint8_t page) const {
  const ModeLayout& s = LayoutOf(video_mode());
  if (page >= s.pages) page = 0;
  const uint16_t segment = adapter_ == Adapter::mono ? kMonoSegment : kColorSegment;
  return linear(segment, 0) + uint32_t(page) * mem_.r16(bda::addr(bda::page_size));
}

bool Bios::graphics_mode() const {
  return LayoutOf(video_mode()).graphics;
}

uint8_t Bios::pages() const {
  return LayoutOf(video_mode()).pages;
}

CursorInfo Bios::cursor(uint8_t page) const {
  uint16_t pos = mem_.r16(bda::addr(bda::cursor_of(page)));
  return {uint8_t(pos >> 8), uint8_t(pos), mem_.r16(bda::addr(bda::cursor_shape))};
}

void Bios::scroll_page(uint8_t page, uint8_t lines, uint8_t fill_attr, uint8_t top, uint8_t left,
                       uint8_t bottom, uint8_t right) {
  uint8_t cols = columns();
  bottom = std::min<uint8_t>(bottom, kRows - 1);
  right = std::min<uint8_t>(right, uint8_t(cols - 1));
  if (top > bottom || left > right) return;
  unsigned height = bottom - top + 1;
  if (lines == 0 || lines > height) lines = uint8_t(height);
  if (lines < height && left == 0 && right == cols - 1) scrolling(page, top, bottom, lines);
  uint32_t base = page_addr(page);
  uint8_t fill_ch = graphics_mode() ? 0x00 : 0x20;
  auto cell = [&](unsigned r, unsigned c) { return base + 2 * (r * cols + c); };
  for (unsigned r = top; r <= bottom; ++r) {
    unsigned from = r + lines;
    for (unsigned c = left; c <= right; ++c) {
      if (from <= bottom) {
        mem_.w16(cell(r, c), mem_.r16(cell(from, c)));
      } else {
        mem_.w8(cell(r, c), fill_ch);
        mem_.w8(cell(r, c) + 1, fill_attr);
      }
    }
  }
}

// INT 10h AH=00h
void Bios::set_mode(uint8_t mode) {
  scheduler_.enter_call();
  bool mono = adapter_ == Adapter::mono;
  if (mono ? mode != 7 : mode > 6) return;
  const ModeLayout& s = kModes[mode];
  mem_.w8(bda::addr(bda::video_mode), mode);
  mem_.w16(bda::addr(bda::columns), s.columns);
  mem_.w16(bda::addr(bda::page_size), s.page_size);
  mem_.w16(bda::addr(bda::page_start), 0);
  for (uint8_t p = 0; p < 8; ++p) mem_.w16(bda::addr(bda::cursor_of(p)), 0);
  mem_.w16(bda::addr(bda::cursor_shape), mono ? 0x0B0C : 0x0607);
  mem_.w8(bda::addr(bda::active_page), 0);
  mem_.w16(bda::addr(bda::crtc_port), mono ? port::mono_crtc_index : port::crtc_index);
  mem_.w8(bda::addr(bda::crt_mode_reg), s.crt_mode);
  mem_.w8(bda::addr(bda::crt_palette), mode == 6 ? 0x3F : 0x30);
  mem_.w8(bda::addr(bda::rows_minus_1), kRows - 1);
  // Clear the regen buffer: 16 KiB on colour, 4 KiB on mono.
  uint32_t base = linear(mono ? kMonoSegment : kColorSegment, 0);
  uint32_t bytes = mono ? 0x1000 : 0x4000;
  uint16_t blank = s.graphics ? 0x0000 : 0x0720;
  uint8_t* regen = mem_.data() + base;
  for (uint32_t i = 0; i < bytes; i += 2) {
    regen[i] = uint8_t(blank);
    regen[i + 1] = uint8_t(blank >> 8);
  }
}

// INT 10h AH=01h
void Bios::set_cursor_shape(uint8_t start, uint8_t end) {
  scheduler_.enter_call();
  mem_.w16(bda::addr(bda::cursor_shape), uint16_t((start << 8) | end));
}

// INT 10h AH=02h with the housekeeping that is due (the inline call does the rest).
void Bios::set_cursor_slow(uint8_t page, uint8_t row, uint8_t col) {
  scheduler_.enter_call();
  mem_.w16(bda::addr(bda::cursor_of(page)), uint16_t((row << 8) | col));
}

// INT 10h AH=03h
CursorInfo Bios::read_cursor(uint8_t page) {
  scheduler_.enter_call();
  return cursor(page);
}

// INT 10h AH=05h
void Bios::select_page(uint8_t page) {
  scheduler_.enter_call();
  if (page >= pages()) return;
  mem_.w8(bda::addr(bda::active_page), page);
  mem_.w16(bda::addr(bda::page_start), uint16_t(page * mem_.r16(bda::addr(bda::page_size))));
}

// INT 10h AH=06h
void Bios::scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                     uint8_t right) {
  scheduler_.enter_call();
  scroll_page(active_page(), lines, attr, top, left, bottom, right);
}

// INT 10h AH=08h
CharAttr Bios::read_char_attr(uint8_t page) {
  scheduler_.enter_call();
  CursorInfo c = cursor(page);
  uint32_t a = page_addr(page) + 2 * (c.row * columns() + c.col);
  return {mem_.r8(a), mem_.r8(a + 1)};
}

// INT 10h AH=09h
void Bios::write_char_attr(uint8_t ch, uint8_t page, uint8_t attr, uint16_t count) {
  scheduler_.enter_call();
  CursorInfo c = cursor(page);
  uint32_t cells = uint32_t(kRows) * columns();
  uint32_t at = uint32_t(c.row) * columns() + c.col;
  uint32_t base = page_addr(page);
  for (uint32_t i = 0; i < count && at + i < cells; ++i) {
    mem_.w8(base + 2 * (at + i), ch);
    mem_.w8(base + 2 * (at + i) + 1, attr);
  }
}

// INT 10h AH=0Bh
void Bios::set_palette(uint8_t id, uint8_t value) {
  scheduler_.enter_call();
  uint8_t cs = mem_.r8(bda::addr(bda::crt_palette));
  if (id == 0) {
    cs = uint8_t((cs & 0xE0) | (value & 0x1F));
  } else if (id == 1) {
    cs = uint8_t((cs & ~0x20) | ((value & 1) << 5));
  } else {
    return;
  }
  mem_.w8(bda::addr(bda::crt_palette), cs);
}

// INT 10h AH=0Eh
void Bios::teletype(uint8_t ch, uint8_t page, uint8_t colour) {
  scheduler_.enter_call();
  if (page >= pages()) page = 0;
  CursorInfo c = cursor(page);
  uint8_t row = c.row, col = c.col;
  uint8_t cols = columns();
  uint32_t base = page_addr(page);
  bool graphics = graphics_mode();
  bool line_feed = false;
  switch (ch) {
    case 0x07:  // BEL: no sound from the stand-in's BIOS
      return;
    case 0x08:
      if (col > 0) --col;
      break;
    case 0x0D:
      col = 0;
      break;
    case 0x0A:
      line_feed = true;
      break;
    default: {
      uint32_t a = base + 2 * (row * cols + col);
      mem_.w8(a, ch);
      if (graphics) mem_.w8(a + 1, colour);
      if (++col >= cols) {
        col = 0;
        line_feed = true;
      }
      break;
    }
  }
  if (line_feed) {
    if (row < kRows - 1) {
      ++row;
    } else {
      // The new bottom row takes the attribute found at the cursor's cell.
      uint8_t fill = graphics ? 0 : mem_.r8(base + 2 * (row * cols + col) + 1);
      scroll_page(page, 1, fill, 0, 0, kRows - 1, uint8_t(cols - 1));
    }
  }
  mem_.w16(bda::addr(bda::cursor_of(page)), uint16_t((row << 8) | col));
}

// INT 10h AH=0Fh
ModeInfo Bios::get_mode() {
  scheduler_.enter_call();
  return {video_mode(), columns(), active_page()};
}

// INT 16h AH=00h
KeyPress Bios::read_key() {
  scheduler_.begin_blocking();
  while (!keyboard_.waiting()) {
    scheduler_.idle_wait(poll_kind::keys, true);
    scheduler_.mark_seen();
  }
  scheduler_.end_blocking();
  return keyboard_.pop();
}

// INT 16h AH=01h: the full poll (the inline one handles a poll that cannot wait).
std::optional<KeyPress> Bios::peek_key_slow() {
  scheduler_.poll(poll_kind::keys);
  if (!keyboard_.waiting()) return std::nullopt;
  return keyboard_.front();
}

// INT 1Ah AH=00h
TickCount Bios::read_ticks() {
  scheduler_.poll(poll_kind::clock);
  TickCount t;
  t.ticks = mem_.r32(bda::addr(bda::ticks));
  t.midnight = mem_.r8(bda::addr(bda::midnight)) != 0;
  mem_.w8(bda::addr(bda::midnight), 0);
  return t;
}

// INT 08h
void Bios::timer_tick() {
  uint32_t ticks = mem_.r32(bda::addr(bda::ticks)) + 1;
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    mem_.w8(bda::addr(bda::midnight), 1);
  }
  mem_.w32(bda::addr(bda::ticks), ticks);
}

void Bios::count_ticks(uint64_t n) {
  if (n == 0) return;
  // The first as the BIOS counts it (a count beyond the day's starts over at 0),
  // the rest from a count within the day.
  timer_tick();
  const uint64_t ticks = mem_.r32(bda::addr(bda::ticks)) + (n - 1);
  if (ticks >= kTicksPerDay) mem_.w8(bda::addr(bda::midnight), 1);
  mem_.w32(bda::addr(bda::ticks), uint32_t(ticks % kTicksPerDay));
}

}  // namespace platform
