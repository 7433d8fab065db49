// The devices through which the PC stand-in meets the host: where its screen
// shows, where its keys come from, where its speaker sounds, the host's own
// time, and the files its standard streams are redirected to. host/ implements
// them; tests use recording doubles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Machine;

// Machine time in cycles of the PIT input clock, 1,193,182 a second.
using Cycles = uint64_t;
constexpr uint64_t kPitHz = 1193182;
constexpr Cycles kTickCycles = 65536;  // one BIOS tick at the default divisor: 54.925 ms
constexpr Cycles kNever = UINT64_MAX;
constexpr uint32_t kTicksPerDay = 0x1800B0;  // 1,573,040

struct KeyPress {
  uint8_t ascii = 0;  // 00h for an extended key
  uint8_t scan = 0;   // the PC scan code
};

// Shows the PC screen. present() reads video memory, the BIOS data area and
// the adapter state of the machine. It is called before a wait when the program
// has worked since the last frame, and while the program works at most 60 times
// a second: of the host's time on the real clock, of machine time on the fast
// clock (and then only when it has worked since the last frame).
class Display {
 public:
  virtual ~Display() = default;
  virtual void present(const Machine& m) = 0;
  // The program has ended; `m` holds the final screen.
  virtual void finish(const Machine& m) { present(m); }
};

// The PC keyboard.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Appends the keys that are due at machine time `now`, oldest first.
  virtual void collect(Cycles now, std::vector<KeyPress>& out) = 0;
  // The machine time at which the next known key becomes due; kNever when none is known.
  virtual Cycles next_due() const = 0;
  // True when keys can arrive from the host at any moment (a live keyboard).
  virtual bool live() const = 0;
  // True when no key will ever come again.
  virtual bool ended() const = 0;
};

// Hears the PC speaker: timer channel 2 gated to the speaker through port 61h.
class SpeakerSink {
 public:
  virtual ~SpeakerSink() = default;
  // From machine time `at` on the speaker sounds a square wave of
  // kPitHz / divisor Hz (on) or is silent (off). Divisor 0 stands for 65536.
  virtual void speaker(Cycles at, bool on, uint32_t divisor) = 0;
  // The program has ended at machine time `at`.
  virtual void finish(Cycles at) { (void)at; }
};

// The host's steady clock, for the real machine clock.
class HostClock {
 public:
  virtual ~HostClock() = default;
  virtual uint64_t now_ns() = 0;
  // Sleeps until now_ns() >= t_ns, or less when the host has input for the keyboard.
  virtual void wait_until_ns(uint64_t t_ns) = 0;
};

// A redirected standard output of the PC (DOS handle 1).
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(const uint8_t* data, size_t n) = 0;
};

// A redirected standard input of the PC (DOS handle 0).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next byte; false at the end.
  virtual bool read(uint8_t& byte) = 0;
};

// A file the program opened.
struct OpenedFile {
  std::string dos_name;    // its entry's DOS name
  std::string host_path;   // the host file behind it; empty for an archive's entry
  std::string_view bytes;  // the whole file when its drive holds it in memory (an archive's entry)
  bool in_memory = false;  // `bytes` holds the file
  std::string own_name;    // its entry's own name: the host's long name, the archive entry's
  std::string place;       // its drive and path there: one string for one file
  uint16_t handle = 0;     // its DOS handle while it stays open
};

// Takes pictures, dumps and the like at the moments a program marks (a file
// has finished playing, a page has been painted) and at the end; hears of the
// files the program opens.
class Observer {
 public:
  virtual ~Observer() = default;
  virtual void moment(const Machine& m) = 0;
  // The program has ended; `moments` says how many moments were marked.
  virtual void finish(const Machine& m, unsigned moments) {
    if (moments == 0) moment(m);
  }
  // The program has opened a file (INT 21h AH=3Dh succeeded).
  virtual void file_opened(const Machine& m, const OpenedFile& file) { (void)m, (void)file; }
  // The program reads the file it opened as `handle` for the first time (a
  // file only opened and closed again, as a test of its existence, is not).
  virtual void file_reading(const Machine& m, uint16_t handle) { (void)m, (void)handle; }
  // Rows `top`..`bottom` of text page `page` are about to move up by `lines`
  // (a BIOS scroll, or the program's own move of video memory): the top
  // `lines` rows leave the screen. Video memory still holds them.
  virtual void scrolling(const Machine& m, uint8_t page, uint8_t top, uint8_t bottom,
                         uint8_t lines) {
    (void)m, (void)page, (void)top, (void)bottom, (void)lines;
  }
};

}  // namespace platform
