// The show's pages: the compressed form of an 80x25 text screen that the
// program carries as constant data, the table that lists them, and the two
// decoders that expand a page into the show's text and attribute buffers.
#pragma once

#include <array>
#include <cstdint>

namespace screenshow {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kCells = kColumns * kRows;  // 2000 cells, numbered row * 80 + column
constexpr int kRunLimit = 1920;           // runs stop at the first cell of the last row

// A page: a text section and, right after it, an attribute section. No
// header, no length: it is found only through the table.
using ScreenPage = const uint8_t*;

// Up to 2000 characters, then a 00h that ends the text.
using TextBuffer = std::array<uint8_t, kCells + 1>;
// The attribute of cell i at index i.
using AttributeBuffer = std::array<uint8_t, kCells>;

// The shipped pages in show order; the table ends at the first entry whose
// page begins with 00h 00h (that entry is not shown).
extern const ScreenPage PageTable[];
// Bytes of page data the program carries (all pages and the end entry).
extern const uint32_t PageDataBytes;

// Decodes the text section at the start of `page` into `text`, ends the text
// with a 00h and returns the length of the section in bytes, its end mark
// included. Runs stop at cell 1920; nothing is ever written past the buffer:
// a code that would go past 2000 characters ends the decoding there.
uint16_t DecodeText(ScreenPage page, TextBuffer& text);

// Decodes attribute pairs (count, attribute) into `attrs` until the counts
// reach 2000 or a pair with attribute 00h; cells past 2000 are dropped.
void DecodeAttributes(const uint8_t* section, AttributeBuffer& attrs);

}  // namespace screenshow
