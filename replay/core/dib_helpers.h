// Helpers over device-independent bitmaps: a BITMAPINFO block (header, then
// colour table or bit-field masks) and rows of pixels padded to 4 bytes.
//
// Every function that touches memory takes the size of each block and
// checks it against what the header implies: a block too small for the rows
// or the table it should hold throws OutOfRange instead of reading or
// writing past its end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

namespace tessaril {

inline constexpr uint32_t kDibHeaderSize = 40;      // BITMAPINFOHEADER
inline constexpr uint32_t kDibCoreHeaderSize = 12;  // BITMAPCOREHEADER
inline constexpr uint32_t kDibRgb = 0;
inline constexpr uint32_t kDibBitfields = 3;

// The 40-byte header, decoded; read and written by explicit offsets.
struct DibInfoHeader {
  uint32_t size = kDibHeaderSize;
  int32_t width = 0;
  int32_t height = 0;  // positive: bottom-up rows; negative: top-down
  uint16_t planes = 1;
  uint16_t bit_count = 0;
  uint32_t compression = kDibRgb;
  uint32_t image_size = 0;
  int32_t x_pels_per_metre = 0;
  int32_t y_pels_per_metre = 0;
  uint32_t colours_used = 0;
  uint32_t colours_important = 0;
};

// The 12-byte core header.
struct DibCoreHeader {
  uint32_t size = kDibCoreHeaderSize;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t planes = 1;
  uint16_t bit_count = 0;
};

// Fewer than 40 (12) bytes throw OutOfRange.
DibInfoHeader ReadDibInfoHeader(const uint8_t* info, size_t size);
void WriteDibInfoHeader(uint8_t* info, const DibInfoHeader& header);
DibCoreHeader ReadDibCoreHeader(const uint8_t* core, size_t size);

// Size of header and colour table (or masks), from the header alone.
uint64_t DibInfoSize(const DibInfoHeader& header);
uint64_t CoreInfoSize(const DibCoreHeader& core);
// Bytes per row; 0 for compressions other than none and bit fields, and for
// a negative width.
uint64_t DibStride(const DibInfoHeader& header);
uint64_t DibImageSize(const DibInfoHeader& header);
// Rows of the image: |height|.
uint32_t DibRows(const DibInfoHeader& header);

// Copies the header (its size set to 40) and its table or masks into
// destination, which must hold DibInfoSize bytes.
void CopyDibInfo(uint8_t* destination, size_t destination_size, const uint8_t* source, size_t source_size);
// A 40-byte header (and 4-byte table entries) made from a core header.
void CoreToInfo(uint8_t* destination, size_t destination_size, const uint8_t* core, size_t core_size);

// Per mask: the zero bits below its lowest set bit, and 2^n - 1 for the n
// contiguous set bits from there. A zero mask gives 0 and 0.
void MaskShifts(const uint32_t masks[3], uint32_t shifts[3], uint32_t maxima[3]);

// Expansion to 24-bit rows (blue, green, red; rows (3 * width + 3) & ~3).
// The colour table of Expand8To24 has `entries` 4-byte entries; a pixel that
// indexes past them is black. Null masks mean the defaults of the depth
// (16 bits 0x7C00, 0x3E0, 0x1F; 32 bits 0xFF0000, 0xFF00, 0xFF). A channel
// whose mask is zero is written as 0.
void Expand8To24(uint8_t* destination, size_t destination_size, const uint8_t* source, size_t source_size,
                 uint32_t width, uint32_t height, const uint8_t* table, uint32_t entries);
void Expand16To24(uint8_t* destination, size_t destination_size, const uint8_t* source, size_t source_size,
                  uint32_t width, uint32_t height, const uint32_t* masks);
void Expand32To24(uint8_t* destination, size_t destination_size, const uint8_t* source, size_t source_size,
                  uint32_t width, uint32_t height, const uint32_t* masks);

// Lightens toward white: c' = M - p * (M - c) / 100. Depths 1, 4 and 8
// change the colour table behind the header in `info`; 16, 24 and 32 the
// pixels in place. Other depths throw OutOfRange.
void LightenDib(uint8_t* info, size_t info_size, uint8_t* pixels, size_t pixels_size, int percent);

// 24-bit pixels to grey in place, g = (11 B + 59 G + 30 R) / 100, over the
// whole image or the rows and columns of the clip that lie inside it.
void GreyDib24(const DibInfoHeader& header, uint8_t* pixels, size_t pixels_size, const RECT* clip);

// Which pixels of a stretched image are needed to draw the part of it that
// lies inside the clip. `map` receives the destination coordinates of the
// source rectangle's edges in 32.32 fixed point (x0, x1, y0, y1). False when
// a zero extent leaves nothing to draw (the outputs are then zeroed).
struct StretchGeometry {
  int32_t x = 0, y = 0, width = 0, height = 0;  // destination
  int32_t source_x = 0, source_y = 0, source_width = 0, source_height = 0;
};
bool StretchMap(RECT* source_rect, int64_t map[4], RECT* destination_rect, const StretchGeometry& geometry,
                const RECT& clip, int32_t image_width, int32_t image_height, bool top_down);

}  // namespace tessaril
