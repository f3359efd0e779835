// Device-independent bitmaps as the engine receives them: the BITMAPINFO
// block (header, then colour table or masks) and the pixel bytes, each a
// bounded view. Header fields are read by explicit offsets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace raster {

inline constexpr uint32_t kBiRgb = 0;
inline constexpr uint32_t kBiRle8 = 1;
inline constexpr uint32_t kBiRle4 = 2;
inline constexpr uint32_t kBiBitfields = 3;

// The engine's own operation above every ROP3 code: per byte the smaller of
// band and source.
inline constexpr uint32_t kPmpRopDarken = 0x01000000;

struct ByteView {
  const uint8_t* data = nullptr;
  size_t size = 0;
  // A DIB's bits may be a window of whole rows of a larger block: `origin`
  // is the block offset at which `data` starts. Only the rows inside the
  // window can be read; an image call that needs others draws nothing.
  size_t origin = 0;
};

// The BITMAPINFOHEADER fields the engine reads.
struct DibHeader {
  uint32_t size = 0;  // biSize: offset of the colour table
  int32_t width = 0;
  int32_t height = 0;  // negative: rows stored top-down
  uint16_t planes = 0;
  uint16_t bit_count = 0;
  uint32_t compression = 0;
  uint32_t colours_used = 0;
};

// False when the block is too short for a BITMAPINFOHEADER.
bool ReadDibHeader(ByteView info, DibHeader* out);

struct Rgb {
  uint8_t blue = 0, green = 0, red = 0;
};

}  // namespace raster
