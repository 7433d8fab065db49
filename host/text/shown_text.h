// Host text that the host echoes: the paths and words of its messages, the
// names in its titles and in the files it names after a piece. No byte of it
// can reach a terminal as a control (an escape, a new line, a bell).
#pragma once

#include <string>
#include <string_view>

namespace host {

// `bytes` for a message line: UTF-8 kept; a control byte (below 20h, 7Fh), a
// C1 control (U+0080 to U+009F) and a byte that is no UTF-8 shown as "\xNN".
std::string Printable(std::string_view bytes);

// A file's own name as people read it, in valid UTF-8: UTF-8 kept, every byte
// that is no UTF-8 (an old name's high bytes) shown as its code page 437
// character; controls (as for Printable) become `control`.
std::string ReadableName(std::string_view bytes, char control = '_');

}  // namespace host
