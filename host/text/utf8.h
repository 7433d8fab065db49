// UTF-8, the host's text encoding, one code point at a time: what the
// terminal and the window type, what the font tables and page sources hold,
// and what the terminal is sent.
#pragma once

#include <cstddef>
#include <string>

namespace host {

// The code point at the start of the `n` bytes at `p` into `cp`. Returns its
// length (1 to 4); 0 when the bytes end inside it (n = 0 included); -1 when
// the first byte starts no code point or a later one does not continue it
// (nothing is decoded: a reader goes on at the next byte).
int DecodeUtf8(const char* p, size_t n, char32_t& cp);

// UTF-8 of `cp` into `out` (room for 4 bytes); returns the length. Allocates
// nothing, so signal handlers may use it.
size_t EncodeUtf8(char32_t cp, char* out);
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace host
