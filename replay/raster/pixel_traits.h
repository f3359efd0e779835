// Band pixels and the operand forms of the two fixed-resolution surfaces.
// GrayPixel: one grey byte. RgbPixel: three bytes stored blue, green, red,
// loaded into the internal colour form (red in bits 16-23).
#pragma once

#include <cstdint>

#include "raster/records.h"

namespace raster {

struct GrayPixel {
  static constexpr int kBytes = 1;
  static uint32_t Load(const uint8_t* p) { return p[0]; }
  static void Store(uint8_t* p, uint32_t v) { p[0] = static_cast<uint8_t>(v); }
  // A physical colour as an operand: its low byte.
  static constexpr uint32_t FromPhysical(uint32_t c) { return c & 0xFF; }
  // A prepared pattern colour (internal form) as an operand: its low byte.
  static constexpr uint32_t FromInternal(uint32_t c) { return c & 0xFF; }
  // A colour source pixel: one byte, the first at byte (bits per pixel x x) / 8.
  static uint32_t LoadSource(const uint8_t* row, int32_t x, int bpp) {
    return row[(static_cast<int64_t>(bpp) * x) >> 3];
  }
};

struct RgbPixel {
  static constexpr int kBytes = 3;
  static uint32_t Load(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
  }
  static void Store(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
  }
  static constexpr uint32_t FromPhysical(uint32_t c) { return ToInternal(c); }
  static constexpr uint32_t FromInternal(uint32_t c) { return c; }
  // Device bitmaps hold red, green, blue: red lands in bits 16-23.
  static uint32_t LoadSource(const uint8_t* row, int32_t x, int /*bpp*/) {
    const uint8_t* p = row + 3 * static_cast<int64_t>(x);
    return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
  }
};

}  // namespace raster
