// The host command line of both programs: options that start with "--" come
// first ("--" alone ends them); every other word goes into the DOS command
// tail, joined with blanks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/core/keyscript.h"
#include "platform/machine.h"

namespace host {

enum class DisplayKind : uint8_t { automatic = 0, terminal = 1, window = 2, none = 3 };
enum class ColorDepth : uint8_t { automatic = 0, ansi16 = 1, ansi256 = 2, truecolor = 3 };

struct HostOptions {
  DisplayKind display = DisplayKind::automatic;
  platform::Adapter adapter = platform::Adapter::color;
  platform::ClockKind clock = platform::ClockKind::real;
  std::optional<std::vector<ScriptedKey>> keys;  // --keys: a script instead of the host keyboard
  std::optional<std::string> stdin_path;         // --stdin: FILE or "-"
  std::optional<std::string> stdout_path;        // --stdout: FILE or "-"
  std::string audio = "auto";                    // auto, none, or FILE.wav
  std::string snapshot;                          // --snapshot=FILE.png
  std::string dump;                              // --dump=FILE
  std::string record;                            // --record=FILE.cast
  uint32_t baud = 0;
  ColorDepth colors = ColorDepth::automatic;
  bool ice = false;
  bool ice_auto = false;  // --ice=auto: as the SAUCE record of the file playing says
  std::string font;  // --font=FILE (PSF)
  bool help = false;
  bool version = false;
  std::string command_tail;  // as the PSP holds it: " WORD WORD"
};

// The longest command tail DOS can hold.
constexpr size_t kMaxCommandTail = 126;

// Parses argv[1..]. On an unknown option or a bad value returns false with one
// line in `error`.
bool ParseHostOptions(int argc, const char* const* argv, HostOptions& out, std::string& error);

// The option table for --help.
std::string HostOptionsHelp(const std::string& program, const std::string& tail_usage);

}  // namespace host
