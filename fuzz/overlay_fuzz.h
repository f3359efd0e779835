// The replay engine's page overlays as the properties library's answers and
// the watermark picture make them: the placement list, the frame and
// decoration lines, and the watermark picture from a file or from a
// resource of the photo-correction data library. The entry, its input's
// layout and what one input gave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace overlay_fuzz {

// The input: a header of kHeaderSize bytes, then the placement entries'
// bytes (as many as the header says), then the picture.
//   0     flags: 1 watermark on, 2 picture from the data library (kind 2),
//         4 prepared with flag 1 (no watermark), 8 picture kind 1 (lightened)
//   1     band type: 1, 2, 257 or 0 by its value modulo 4
//   2     placement count, signed
//   3     placement kind: its value modulo 3
//   4     x resolution, i32;  8  y resolution, i32
//   12    the picture's resource id, u16;  14  density, i16;  16  colour, u32
//   20    bytes of placement entries that follow, u16
inline constexpr size_t kHeaderSize = 22;
inline constexpr int kMostPages = 3;  // the pages whose overlays are built

struct Result {
  bool list = false;       // the placement list was read
  int prepared = 0;        // pages whose overlays were built
  uint32_t items = 0;      // overlay items of all pages
  int pictures = 0;        // picture items
  uint32_t drawn = 0;      // items drawn
};

int Run(const uint8_t* data, size_t size, Result* result);

// An input from its parts.
struct Parts {
  uint8_t flags = 1;
  uint8_t band = 1;
  int8_t count = 1;
  uint8_t kind = 2;
  int32_t x_resolution = 360, y_resolution = 360;
  uint16_t resource = 1;
  int16_t density = 50;
  uint32_t colour = 0x00336699;
  std::vector<uint8_t> entries;
  std::vector<uint8_t> picture;
};
std::vector<uint8_t> Input(const Parts& parts);

// A kind 2 placement entry: the page rectangle and size pair 48 x 32, the
// frame, its four edge styles, the watermark rectangle and one decoration.
std::vector<uint8_t> Entry(const int32_t frame[4], const int32_t styles[4], const int32_t watermark[4],
                           uint32_t decoration_flags, const int32_t decoration[4]);

}  // namespace overlay_fuzz
