// What `--info` tells of a file: its SAUCE record field by field, how the
// host would show it (font, shape, iCE) and what in the record does not fit
// the file. Every byte of the record and the name is shown as its code page
// 437 glyph, so no control character reaches the terminal.
#pragma once

#include <string>
#include <string_view>

#include "host/media/font.h"

namespace host {

struct InfoOptions {
  LookOptions look;
  platform::Adapter adapter = platform::Adapter::color;
  bool ice = false;       // --ice
  bool ice_auto = false;  // --ice=auto
};

// The report of the file whose bytes are `bytes`, named `name`, in UTF-8
// lines ending in '\n'.
std::string DescribeArt(std::string_view name, std::string_view bytes, const InfoOptions& options);
// The same for a host file; false with the reason in `error` when it cannot be read.
bool DescribeFile(const std::string& path, const InfoOptions& options, std::string& out,
                  std::string& error);

}  // namespace host
