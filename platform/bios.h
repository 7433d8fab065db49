// The BIOS of the PC stand-in: INT 10h video, INT 16h keyboard and INT 1Ah
// clock, each call named after its interrupt function, with the registers it
// gives back. The BIOS keeps its variables in the data area (platform/bda.h).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/devices.h"
#include "platform/keyboard_buffer.h"
#include "platform/memory.h"
#include "platform/scheduler.h"

namespace platform {

// The video adapter: CGA-class colour or monochrome.
enum class Adapter : uint8_t { color = 0, mono = 1 };

struct CursorInfo {
  uint8_t row = 0;     // DH, 0-based
  uint8_t col = 0;     // DL, 0-based
  uint16_t shape = 0;  // CX: CH start line, CL end line
};

struct ModeInfo {
  uint8_t mode = 0;     // AL
  uint8_t columns = 0;  // AH
  uint8_t page = 0;     // BH
};

struct CharAttr {
  uint8_t ch = 0;    // AL
  uint8_t attr = 0;  // AH
};

struct TickCount {
  uint32_t ticks = 0;     // CX:DX
  bool midnight = false;  // AL != 0: midnight passed since the last read (the flag is cleared)
};

// BIOS services: INT 10h video, INT 16h keyboard, INT 1Ah clock; INT 08h, the tick.
class Bios {
 public:
  // The BIOS of `adapter` over PC memory `mem`; its calls enter `scheduler`.
  // `observers` hear of scrolls, told that it is `machine` that scrolls.
  Bios(const Machine& machine, Memory& mem, Scheduler& scheduler, KeyboardBuffer& keyboard,
       const std::vector<Observer*>& observers, Adapter adapter)
      : machine_(machine),
        mem_(mem),
        scheduler_(scheduler),
        keyboard_(keyboard),
        observers_(observers),
        adapter_(adapter) {}
  Bios(const Bios&) = delete;
  Bios& operator=(const Bios&) = delete;
  void set_mode(uint8_t mode);                              // INT 10h AH=00h
  void set_cursor_shape(uint8_t start, uint8_t end);        // INT 10h AH=01h
  void set_cursor(uint8_t page, uint8_t row, uint8_t col);  // INT 10h AH=02h
  CursorInfo read_cursor(uint8_t page);                     // INT 10h AH=03h
  void select_page(uint8_t page);                           // INT 10h AH=05h
  // INT 10h AH=06h: scroll the window up by `lines` (0 blanks it), new rows in `attr`.
  void scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                 uint8_t right);
  CharAttr read_char_attr(uint8_t page);  // INT 10h AH=08h
  // INT 10h AH=09h: `count` copies from the cursor on; the cursor stays. In the
  // graphics modes `attr` is the colour.
  void write_char_attr(uint8_t ch, uint8_t page, uint8_t attr, uint16_t count);
  // INT 10h AH=0Bh: id 0 sets background/border (BL), id 1 selects the palette (BL).
  void set_palette(uint8_t id, uint8_t value);
  // INT 10h AH=0Eh: teletype on `page`; `colour` is the foreground in graphics modes.
  void teletype(uint8_t ch, uint8_t page, uint8_t colour);
  ModeInfo get_mode();  // INT 10h AH=0Fh

  KeyPress read_key();                 // INT 16h AH=00h (waits)
  std::optional<KeyPress> peek_key();  // INT 16h AH=01h

  TickCount read_ticks();  // INT 1Ah AH=00h

  void timer_tick();  // INT 08h: counts the tick, rolls over at midnight
  // INT 08h `n` times over, as it leaves the tick count and the midnight flag.
  void count_ticks(uint64_t n);

  // Rows `top`..`bottom` of `page` are about to move up `lines` rows (1 or more;
  // a blanking of the window is no scroll): observers hear of it while video
  // memory still holds the rows that leave.
  void scrolling(uint8_t page, uint8_t top, uint8_t bottom, uint8_t lines) const {
    if (!observers_.empty()) [[unlikely]]
      for (Observer* o : observers_) o->scrolling(machine_, page, top, bottom, lines);
  }

 private:
  std::optional<KeyPress> peek_key_slow();
  void set_cursor_slow(uint8_t page, uint8_t row, uint8_t col);

  // The video state in the data area, and the helpers the video calls share.
  uint8_t video_mode() const { return mem_.r8(bda::addr(bda::video_mode)); }
  uint8_t columns() const { return mem_.r8(bda::addr(bda::columns)); }
  uint8_t active_page() const { return mem_.r8(bda::addr(bda::active_page)); }
  CursorInfo cursor(uint8_t page) const;
  uint32_t page_addr(uint8_t page) const;
  bool graphics_mode() const;
  uint8_t pages() const;
  void scroll_page(uint8_t page, uint8_t lines, uint8_t fill_attr, uint8_t top, uint8_t left,
                   uint8_t bottom, uint8_t right);

  const Machine& machine_;
  Memory& mem_;
  Scheduler& scheduler_;
  KeyboardBuffer& keyboard_;
  const std::vector<Observer*>& observers_;
  const Adapter adapter_;
};

// INT 10h AH=02h
inline void Bios::set_cursor(uint8_t page, uint8_t row, uint8_t col) {
  if (!scheduler_.enter_call_inline()) [[unlikely]] {
    set_cursor_slow(page, row, col);
    return;
  }
  Memory::store16(mem_.cursor_word(page), uint16_t(col | row << 8));  // column low, row high
}

// INT 16h AH=01h
inline std::optional<KeyPress> Bios::peek_key() {
  if (!scheduler_.quiet_key_poll()) return peek_key_slow();
  if (!keyboard_.waiting()) return std::nullopt;
  return keyboard_.front();
}

}  // namespace platform
