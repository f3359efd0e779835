// Records and constants of the raster drawing engine. The core decodes the
// job's files into these native structs; every buffer the engine reads comes
// with its length, and no pointer is ever taken from file bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

namespace raster {

// Format of a band surface, filled by the band renderers.
struct SurfaceFormat {
  int16_t type = 0;            // kFormatFixed or kFormatConverting
  int16_t bits_per_pixel = 0;  // 24 or 8 for fixed-resolution surfaces
  uint16_t journal_resolution = 0;
  int32_t width = 0;   // band buffer width in device pixels
  int32_t height = 0;  // band buffer height in rows
  uint16_t device_resolution = 0;
};

inline constexpr int16_t kFormatConverting = 0;
inline constexpr int16_t kFormatFixed = 1;

// Caller-owned band memory; the surface touches only [data, data + size).
struct BandBuffer {
  uint8_t* data = nullptr;
  size_t size = 0;
};

// The 16-bit driver drawing mode every drawing record carries, in its
// 42-byte layout so that the core can fill it from a record's bytes.
#pragma pack(push, 2)
struct DrawMode {
  int16_t rop2;             // raster operation of two operands, 1-16
  int16_t background_mode;  // kOpaque paints backgrounds
  uint32_t background_colour;
  uint32_t text_colour;
  int16_t total_break_extra;
  int16_t break_extra;
  int16_t break_error;
  int16_t break_remainder;
  int16_t break_count;
  int16_t char_extra;
  uint8_t reserved[18];
};
#pragma pack(pop)
static_assert(sizeof(DrawMode) == 42);
static_assert(offsetof(DrawMode, background_mode) == 2);
static_assert(offsetof(DrawMode, background_colour) == 4);
static_assert(offsetof(DrawMode, text_colour) == 8);
static_assert(offsetof(DrawMode, char_extra) == 22);

inline constexpr int16_t kOpaque = 2;
inline constexpr int16_t kRop2Xor = 7;
inline constexpr int16_t kRop2Copy = 13;

// A source or pattern bitmap: the fields of the driver's BITMAP record that
// the engine reads, with the pixel bytes as a bounded view.
struct DeviceBitmap {
  int16_t width = 0;
  int16_t height = 0;
  uint16_t bytes_per_row = 0;
  uint8_t planes = 0;
  uint8_t bits_per_pixel = 0;
  const uint8_t* bits = nullptr;  // first (top) row
  size_t size = 0;                // bytes readable from bits

  bool IsMonochrome() const { return planes == 1 && bits_per_pixel == 1; }
};

// LOGPEN of the 16-bit driver interface; the physical pen has the same fields.
#pragma pack(push, 2)
struct LogicalPen {
  uint16_t style;
  int16_t width_x;
  int16_t width_y;
  uint32_t colour;
};
struct PhysicalPen {
  uint16_t style;
  int16_t width_x;
  int16_t width_y;
  uint32_t colour;
};
#pragma pack(pop)
static_assert(sizeof(LogicalPen) == 10 && offsetof(LogicalPen, colour) == 6);
static_assert(sizeof(PhysicalPen) == 10 && offsetof(PhysicalPen, colour) == 6);

inline constexpr uint16_t kPenSolid = 0;
inline constexpr uint16_t kPenNull = 5;

inline constexpr uint16_t kBrushSolid = 0;
inline constexpr uint16_t kBrushHollow = 1;
inline constexpr uint16_t kBrushHatched = 2;
inline constexpr uint16_t kBrushPattern = 3;

// The driver's logical brush. For a pattern brush the core points `pattern`
// at a bitmap view of the pattern it decoded from the drawing-object file.
struct LogicalBrush {
  uint16_t style = 0;
  uint32_t colour = 0;
  int16_t hatch = 0;              // 0-5
  uint32_t hatch_background = 0;  // bits 24-31 zero: the drawing mode may paint it
  const DeviceBitmap* pattern = nullptr;
};

// A realised brush: 268 bytes, the size the pen and brush cache asks for.
struct PhysicalBrush {
  int16_t style;
  int16_t hatch;
  int16_t pattern_depth;  // 0 for styles 0-2; 1, 8 or 24 for style 3
  uint8_t repeat_x;
  uint8_t repeat_y;
  uint32_t colour;
  // 8 rows of 8 values: a physical colour in bits 0-23, 0xFF in bits 24-31
  // for a pixel that is always painted, 0 for a background pixel.
  uint32_t pattern[64];
};
static_assert(sizeof(PhysicalBrush) == 268);
static_assert(offsetof(PhysicalBrush, repeat_x) == 6 && offsetof(PhysicalBrush, colour) == 8);
static_assert(offsetof(PhysicalBrush, pattern) == 12);

// Styles of RealizeObject and its answers.
inline constexpr int16_t kObjDeletePen = -1;
inline constexpr int16_t kObjDeleteBrush = -2;
inline constexpr int16_t kObjPen = 1;
inline constexpr int16_t kObjBrush = 2;
inline constexpr uint32_t kRealized = 0x8000;
inline constexpr uint32_t kRealizedSolid = 0x8002;

// Control escapes.
inline constexpr uint16_t kPmpEscSetOffset = 0x2000;
inline constexpr uint16_t kPmpEscSetBandRect = 0x2001;
// Whitens the whole band buffer; with a RECT as input (buffer pixels: columns
// and rows from the buffer's start, right and bottom exclusive) only that
// part of it, cut to the buffer.
inline constexpr uint16_t kPmpEscClearBand = 0x2002;
// Tag plane only (other surfaces answer 0): whether an image is drawn before
// the text calls that follow, in the drawing order of the whole sheet, also
// where that image lies in another band (input: const int32_t*, non-zero
// for yes). The band renderer tells it before every text record, since a
// surface sees only the images of its own band.
inline constexpr uint16_t kPmpEscImageBefore = 0x2003;

// Ternary raster operations by their usual names (index in bits 16-23).
inline constexpr uint32_t kBlackness = 0x00000042;
inline constexpr uint32_t kNotSrcErase = 0x001100A6;
inline constexpr uint32_t kNotSrcCopy = 0x00330008;
inline constexpr uint32_t kSrcErase = 0x00440328;
inline constexpr uint32_t kDstInvert = 0x00550009;
inline constexpr uint32_t kPatInvert = 0x005A0049;
inline constexpr uint32_t kSrcInvert = 0x00660046;
inline constexpr uint32_t kSrcAnd = 0x008800C6;
inline constexpr uint32_t kMergePaint = 0x00BB0226;
inline constexpr uint32_t kMergeCopy = 0x00C000CA;
inline constexpr uint32_t kSrcCopy = 0x00CC0020;
inline constexpr uint32_t kSrcPaint = 0x00EE0086;
inline constexpr uint32_t kPatCopy = 0x00F00021;
inline constexpr uint32_t kPatPaint = 0x00FB0A09;
inline constexpr uint32_t kWhiteness = 0x00FF0062;

// Colour forms: a physical colour has red in bits 0-7, the internal form red
// in bits 16-23. Exchanging the two outer bytes turns one into the other.
constexpr uint32_t ToInternal(uint32_t physical) {
  return ((physical & 0xFF) << 16) | (physical & 0xFF00) | ((physical >> 16) & 0xFF);
}

}  // namespace raster
