/*
 * Parses and sizes DIB headers, rewrites them in a plain 40-byte form, expands pixels to 24 bits,
 * lightens or greys them in place, and works out which source pixels a clipped stretch needs. The
 * pixel routines derive row sizes from the width and depth, then pass the total to Need, which
 * throws ReplayException::OutOfRange when a buffer is too short. The 16-bit and 32-bit paths share
 * Channels, which turns colour masks into shifts and maxima through MaskShifts. No state is kept
 * between calls.
 */
#include "dib_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "little_endian.h"
#include "replay_exception.h"

namespace tessaril {
namespace {

[[noreturn]] void Refuse() { throw ReplayException::OutOfRange(); }

// The wanted size is 64-bit because it is built from 32-bit header fields, whose products can
// exceed 32 bits.
void Need(size_t have, uint64_t want) {
  if (have < want) Refuse();
}

void StoreU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// A zero count means the full table for the depth: 16 entries for 4 bits, 256 for 8. A nonzero
// count is taken as it stands, even above that. Callers use this for depths up to 8.
uint64_t TableEntries(const DibInfoHeader& h) {
  return h.colours_used != 0 ? h.colours_used : (uint64_t{1} << h.bit_count);
}

// Bytes in a 24-bit row, padded to a multiple of four: a width of 5 gives 15 bytes, stored as 16.
uint64_t Rows24(uint32_t width) { return (uint64_t{3} * width + 3) & ~uint64_t{3}; }

// Red, green and blue masks, in that order, for images that bring none of their own; the 16-bit
// set has five bits per channel.
constexpr uint32_t kDefault16[3] = {0x7C00, 0x3E0, 0x1F};
constexpr uint32_t kDefault32[3] = {0xFF0000, 0xFF00, 0xFF};

// Shifts and maxima of three masks, and the channel scaling to 0-255.
struct Channels {
  uint32_t masks[3];
  uint32_t shifts[3];
  uint32_t maxima[3];
  explicit Channels(const uint32_t* m) {
    std::memcpy(masks, m, sizeof masks);
    MaskShifts(masks, shifts, maxima);
  }
  uint8_t Scaled(uint32_t value, int c) const {
    if (maxima[c] == 0) return 0;  // no bits: nothing to scale
    // The cap matters for a mask with gaps: mask 5 has shift 0 and maximum 1, so the masked value
    // 5 is cut to 1.
    const uint32_t v = std::min((value & masks[c]) >> shifts[c], maxima[c]);
    // Rounds down: a five-bit 16 becomes 16 * 255 / 31 = 131, and 31 becomes exactly 255.
    return static_cast<uint8_t>(uint64_t{v} * 255 / maxima[c]);
  }
};

// The source row size is a parameter because 16-bit rows need padding to four bytes and 32-bit
// rows do not.
void ExpandMasked(uint8_t* dst, size_t dst_size, const uint8_t* src, size_t src_size, uint32_t width,
                  uint32_t height, const Channels& ch, uint32_t bytes_per_pixel, uint64_t src_row) {
  const uint64_t dst_row = Rows24(width);
  Need(src_size, src_row * height);
  Need(dst_size, dst_row * height);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* s = src + src_row * y;
    uint8_t* d = dst + dst_row * y;
    for (uint32_t x = 0; x < width; ++x, s += bytes_per_pixel, d += 3) {
      const uint32_t v = bytes_per_pixel == 2 ? LoadU16(s) : LoadU32(s);
      // Masks run red, green, blue, but a 24-bit pixel stores blue first, so the channel indexes
      // are reversed here.
      d[0] = ch.Scaled(v, 2);
      d[1] = ch.Scaled(v, 1);
      d[2] = ch.Scaled(v, 0);
    }
  }
}

// Shrinks the distance to the maximum to the given percentage, so 100 changes nothing and 0 gives
// the maximum. For c = 100, maximum 255 and 50 percent, 155 shrinks to 77 and the result is 178.
uint32_t Lighten(uint32_t c, uint32_t maximum, int percent) {
  const int64_t m = maximum;
  return static_cast<uint32_t>(m - (int64_t{percent} * (m - c)) / 100);
}

}  // namespace

// The size field is returned as read, without a check; callers that use it as an offset to the
// colour table must test it against their buffer first.
DibInfoHeader ReadDibInfoHeader(const uint8_t* p, size_t size) {
  if (!p) Refuse();
  Need(size, kDibHeaderSize);
  DibInfoHeader h;
  h.size = LoadU32(p);
  h.width = static_cast<int32_t>(LoadU32(p + 4));
  h.height = static_cast<int32_t>(LoadU32(p + 8));
  h.planes = LoadU16(p + 12);
  h.bit_count = LoadU16(p + 14);
  h.compression = LoadU32(p + 16);
  h.image_size = LoadU32(p + 20);
  h.x_pels_per_metre = static_cast<int32_t>(LoadU32(p + 24));
  h.y_pels_per_metre = static_cast<int32_t>(LoadU32(p + 28));
  h.colours_used = LoadU32(p + 32);
  h.colours_important = LoadU32(p + 36);
  return h;
}

// Takes no buffer size, so the caller must make sure that 40 bytes are writable, as CoreToInfo
// does with Need.
void WriteDibInfoHeader(uint8_t* p, const DibInfoHeader& h) {
  StoreU32(p, h.size);
  StoreU32(p + 4, static_cast<uint32_t>(h.width));
  StoreU32(p + 8, static_cast<uint32_t>(h.height));
  StoreU16(p + 12, h.planes);
  StoreU16(p + 14, h.bit_count);
  StoreU32(p + 16, h.compression);
  StoreU32(p + 20, h.image_size);
  StoreU32(p + 24, static_cast<uint32_t>(h.x_pels_per_metre));
  StoreU32(p + 28, static_cast<uint32_t>(h.y_pels_per_metre));
  StoreU32(p + 32, h.colours_used);
  StoreU32(p + 36, h.colours_important);
}

// Width and height are unsigned 16-bit values here, so this older header cannot express a
// negative, top-down height.
DibCoreHeader ReadDibCoreHeader(const uint8_t* p, size_t size) {
  if (!p) Refuse();
  Need(size, kDibCoreHeaderSize);
  DibCoreHeader c;
  c.size = LoadU32(p);
  c.width = LoadU16(p + 4);
  c.height = LoadU16(p + 6);
  c.planes = LoadU16(p + 8);
  c.bit_count = LoadU16(p + 10);
  return c;
}

// Size of the block that CopyDibInfo writes, not of the source, so the header's own size field is
// ignored. Bitfields add three 4-byte masks to the 40 bytes; a full 8-bit table gives 40 + 1024 =
// 1064.
uint64_t DibInfoSize(const DibInfoHeader& h) {
  if (h.bit_count > 8) return h.compression == kDibBitfields ? 52 : 40;
  return 40 + 4 * TableEntries(h);
}

// Size after CoreToInfo has widened the table entries from three bytes to four: a 4-bit image
// needs 40 + 64 = 104 bytes.
uint64_t CoreInfoSize(const DibCoreHeader& c) {
  if (c.bit_count > 8) return 40;
  return 40 + 4 * (uint64_t{1} << c.bit_count);
}

// Bytes per stored row, padded to four; zero for compressed data, whose rows have no fixed length,
// and for widths of zero or less. At 1 bit per pixel, a width of 33 takes two 32-bit words, so 8
// bytes.
uint64_t DibStride(const DibInfoHeader& h) {
  if (h.compression != kDibRgb && h.compression != kDibBitfields) return 0;
  if (h.width <= 0) return 0;
  const uint64_t width = static_cast<uint64_t>(h.width);
  if (h.bit_count < 8) return ((uint64_t{h.bit_count} * width + 31) / 32) * 4;
  return ((h.bit_count / 8) * width + 3) & ~uint64_t{3};
}

uint32_t DibRows(const DibInfoHeader& h) {
  // Negating in unsigned arithmetic keeps the lowest int32_t height defined: it gives 2147483648
  // rows.
  return h.height < 0 ? 0u - static_cast<uint32_t>(h.height) : static_cast<uint32_t>(h.height);
}

uint64_t DibImageSize(const DibInfoHeader& h) {
  // Compressed data has no stride to multiply, so the size stated in the header is the only one
  // available.
  if (h.compression != kDibRgb && h.compression != kDibBitfields) return h.image_size;
  return DibStride(h) * DibRows(h);
}

void CopyDibInfo(uint8_t* destination, size_t destination_size, const uint8_t* source, size_t source_size) {
  const DibInfoHeader h = ReadDibInfoHeader(source, source_size);
  Need(destination_size, DibInfoSize(h));
  std::memcpy(destination, source, kDibHeaderSize);
  // The source header may be a longer variant; the copy places its table or masks right after 40
  // bytes, so its size field has to say so.
  StoreU32(destination, kDibHeaderSize);
  if (h.bit_count <= 8) {
    const uint64_t table = 4 * TableEntries(h);
    // The colour table follows the whole source header, however long it is, whereas the masks
    // below are read at the fixed offset just past the first 40 bytes.
    Need(source_size, uint64_t{h.size} + table);
    std::memcpy(destination + kDibHeaderSize, source + h.size, static_cast<size_t>(table));
  } else if (h.compression == kDibBitfields) {
    Need(source_size, kDibHeaderSize + 12);
    std::memcpy(destination + kDibHeaderSize, source + kDibHeaderSize, 12);
  }
}

void CoreToInfo(uint8_t* destination, size_t destination_size, const uint8_t* core, size_t core_size) {
  const DibCoreHeader c = ReadDibCoreHeader(core, core_size);
  Need(destination_size, CoreInfoSize(c));
  // Fields that a core header lacks keep the defaults of DibInfoHeader.
  DibInfoHeader h;
  h.width = c.width;
  h.height = c.height;
  h.planes = c.planes;
  h.bit_count = c.bit_count;
  WriteDibInfoHeader(destination, h);
  if (c.bit_count <= 8) {
    const uint32_t entries = 1u << c.bit_count;
    Need(core_size, uint64_t{c.size} + 3 * uint64_t{entries});
    // Core table entries are three bytes; the fourth byte of each widened entry is set to zero.
    for (uint32_t i = 0; i < entries; ++i) {
      const uint8_t* s = core + c.size + 3 * i;
      uint8_t* d = destination + kDibHeaderSize + 4 * i;
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = 0;
    }
  }
}

// Finds the position and width of each mask's lowest run of set bits: 0x3E0 gives shift 5 and
// maximum 31. Bits above a gap do not count towards the maximum. An empty mask gives zeros, which
// users of the result must test before dividing.
void MaskShifts(const uint32_t masks[3], uint32_t shifts[3], uint32_t maxima[3]) {
  for (int c = 0; c < 3; ++c) {
    uint32_t m = masks[c];
    if (m == 0) {
      shifts[c] = maxima[c] = 0;
      continue;
    }
    uint32_t shift = 0;
    while ((m & 1u) == 0) {
      m >>= 1;
      ++shift;
    }
    uint64_t n = 0;
    while (m & 1u) {
      m >>= 1;
      ++n;
    }
    shifts[c] = shift;
    // Shifted in 64 bits because a full 32-bit mask has n = 32, which would be undefined on a
    // 32-bit value.
    maxima[c] = static_cast<uint32_t>((uint64_t{1} << n) - 1);
  }
}

// The table comes without a size, so the caller must make sure it holds four bytes for each of the
// first min(entries, 256) entries.
void Expand8To24(uint8_t* dst, size_t dst_size, const uint8_t* src, size_t src_size, uint32_t width,
                 uint32_t height, const uint8_t* table, uint32_t entries) {
  const uint64_t src_row = (uint64_t{width} + 3) & ~uint64_t{3};
  const uint64_t dst_row = Rows24(width);
  Need(src_size, src_row * height);
  Need(dst_size, dst_row * height);
  // A full table, black past the entries the image has.
  uint8_t full[256][3] = {};
  for (uint32_t i = 0; i < std::min<uint32_t>(entries, 256); ++i) std::memcpy(full[i], table + 4 * i, 3);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* s = src + src_row * y;
    uint8_t* d = dst + dst_row * y;
    // A byte index cannot pass 255, so the 256-entry table needs no bounds check per pixel.
    for (uint32_t x = 0; x < width; ++x, d += 3) std::memcpy(d, full[s[x]], 3);
  }
}

void Expand16To24(uint8_t* dst, size_t dst_size, const uint8_t* src, size_t src_size, uint32_t width,
                  uint32_t height, const uint32_t* masks) {
  ExpandMasked(dst, dst_size, src, src_size, width, height, Channels(masks ? masks : kDefault16), 2,
               (uint64_t{2} * width + 3) & ~uint64_t{3});
}

void Expand32To24(uint8_t* dst, size_t dst_size, const uint8_t* src, size_t src_size, uint32_t width,
                  uint32_t height, const uint32_t* masks) {
  ExpandMasked(dst, dst_size, src, src_size, width, height, Channels(masks ? masks : kDefault32), 4,
               uint64_t{4} * width);
}

// Works in place. Images of up to 8 bits change just their colour table and their pixels stay
// untouched; deeper ones are rewritten pixel by pixel. An unsupported depth is refused.
void LightenDib(uint8_t* info, size_t info_size, uint8_t* pixels, size_t pixels_size, int percent) {
  const DibInfoHeader h = ReadDibInfoHeader(info, info_size);
  const uint32_t width = h.width > 0 ? static_cast<uint32_t>(h.width) : 0;
  const uint32_t rows = DibRows(h);
  switch (h.bit_count) {
    case 1:
    case 4:
    case 8: {
      const uint64_t entries = TableEntries(h);
      Need(info_size, uint64_t{h.size} + 4 * entries);
      for (uint64_t i = 0; i < entries; ++i) {
        uint8_t* e = info + h.size + 4 * i;
        for (int c = 0; c < 3; ++c) e[c] = static_cast<uint8_t>(Lighten(e[c], 255, percent));
      }
      return;
    }
    case 24: {
      const uint64_t row = Rows24(width);
      Need(pixels_size, row * rows);
      for (uint32_t y = 0; y < rows; ++y) {
        uint8_t* p = pixels + row * y;
        // Stops at the last pixel byte, leaving the row padding as it was.
        for (uint64_t i = 0; i < uint64_t{3} * width; ++i) p[i] = static_cast<uint8_t>(Lighten(p[i], 255, percent));
      }
      return;
    }
    case 16:
    case 32: {
      const bool wide = h.bit_count == 32;
      uint32_t masks[3];
      if (h.compression == kDibBitfields) {
        Need(info_size, kDibHeaderSize + 12);
        for (int c = 0; c < 3; ++c) masks[c] = LoadU32(info + kDibHeaderSize + 4 * c);
      } else {
        std::memcpy(masks, wide ? kDefault32 : kDefault16, sizeof masks);
      }
      const Channels ch(masks);
      const uint64_t row = wide ? uint64_t{4} * width : (uint64_t{2} * width + 3) & ~uint64_t{3};
      const uint32_t step = wide ? 4 : 2;
      Need(pixels_size, row * rows);
      for (uint32_t y = 0; y < rows; ++y) {
        uint8_t* p = pixels + row * y;
        for (uint32_t x = 0; x < width; ++x, p += step) {
          const uint32_t v = wide ? LoadU32(p) : LoadU16(p);
          // Starts from the bits outside all three masks, so an unused or alpha bit survives the
          // rewrite.
          uint32_t out = v & ~(ch.masks[0] | ch.masks[1] | ch.masks[2]);
          for (int c = 0; c < 3; ++c) {
            if (ch.maxima[c] == 0) continue;
            const uint32_t value = std::min((v & ch.masks[c]) >> ch.shifts[c], ch.maxima[c]);
            // Lightens within the channel's own range, without a detour through 0-255: a five-bit
            // 10 at 50 percent becomes 31 - 10 = 21. The final mask keeps the result out of
            // neighbouring bits.
            out |= (Lighten(value, ch.maxima[c], percent) << ch.shifts[c]) & ch.masks[c];
          }
          if (wide) {
            StoreU32(p, out);
          } else {
            StoreU16(p, static_cast<uint16_t>(out));
          }
        }
      }
      return;
    }
    default:
      Refuse();
  }
}

// Expects 24-bit pixels. The clip counts rows in stored order and is cut to the image; null means
// the whole image, and an empty result returns before the buffer size is looked at.
void GreyDib24(const DibInfoHeader& h, uint8_t* pixels, size_t pixels_size, const RECT* clip) {
  const int64_t width = std::max<int32_t>(h.width, 0);
  const int64_t rows = DibRows(h);
  int64_t top = 0, bottom = rows, left = 0, right = width;
  if (clip) {
    top = std::max<int64_t>(clip->top, 0);
    bottom = std::min<int64_t>(clip->bottom, rows);
    left = std::max<int64_t>(clip->left, 0);
    right = std::min<int64_t>(clip->right, width);
  }
  if (top >= bottom || left >= right) return;
  const uint64_t stride = DibStride(h);
  // The last row is needed only up to the right edge, so a buffer without that row's padding is
  // accepted.
  Need(pixels_size, stride * static_cast<uint64_t>(bottom - 1) + static_cast<uint64_t>(3 * right));
  for (int64_t y = top; y < bottom; ++y) {
    uint8_t* p = pixels + stride * static_cast<uint64_t>(y) + 3 * left;
    for (int64_t x = left; x < right; ++x, p += 3) {
      // Weights for blue, green and red add up to 100, so the result stays within a byte; pure red
      // gives 7650 / 100 = 76.
      const uint8_t g = static_cast<uint8_t>((11u * p[0] + 59u * p[1] + 30u * p[2]) / 100);
      p[0] = p[1] = p[2] = g;
    }
  }
}

namespace {

// v * 2^32, truncated after adding 0.5, kept inside the 64-bit range.
int64_t Fixed32(double v) {
  const double scaled = v * 4294967296.0 + 0.5;
  constexpr double kMax = 9.2e18;
  // The negated comparison also catches NaN, which fails every ordering test; converting it to an
  // integer would be undefined.
  if (!(scaled > -kMax)) return -static_cast<int64_t>(kMax);
  if (!(scaled < kMax)) return static_cast<int64_t>(kMax);
  return static_cast<int64_t>(scaled);
}

int32_t ToInt(double v) {
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

}  // namespace

// Treats source position as a linear function of destination position, maps the clip's edges
// through it to get source_rect, then inverts it to place that rectangle back on the destination.
// False means there is no scale, with the outputs left zeroed. True does not promise that the clip
// meets the image, so source_rect may be empty or have crossed edges.
bool StretchMap(RECT* source_rect, int64_t map[4], RECT* destination_rect, const StretchGeometry& g,
                const RECT& clip, int32_t image_width, int32_t image_height, bool top_down) {
  *source_rect = RECT{0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) map[i] = 0;
  if (destination_rect) *destination_rect = RECT{0, 0, 0, 0};

  int64_t sy = g.source_y, sh = g.source_height, sx = g.source_x, sw = g.source_width;
  int64_t ih = image_height;
  const int64_t iw = image_width;
  // A negative height flips the vertical axis: height -100 with source 10 and extent 20 becomes
  // start 90 and extent -20, still covering rows 70 to 90.
  if (ih < 0) {
    ih = -ih;
    sy = ih - sy;
    sh = -sh;
  }
  // A zero extent at a nonzero offset is taken as the one row before it: offset 5 becomes row 4
  // with extent 1. Columns get the same treatment below.
  if (sh == 0 && sy != 0 && ih != 0) {
    sy -= 1;
    sh = 1;
  }
  if (sw == 0 && sx != 0 && iw != 0) {
    sx -= 1;
    sw = 1;
  }
  // A zero extent has no scale: the image is not drawn.
  if (g.height == 0 || g.width == 0 || sh == 0 || sw == 0) return false;
  // Source pixels per destination pixel; either scale is negative when just one of its two extents
  // is, which mirrors the image.
  const double t = static_cast<double>(sh) / g.height;
  const double v = static_cast<double>(sw) / g.width;

  auto S = [&](double y) {
    // Bottom-up images count from the destination's lower edge. Drawing 50 source rows from 0 over
    // 100 destination rows at 0 gives 50 at y = 0 and 0 at y = 100.
    return top_down ? (sy - g.y * t) + t * y : (sy + (static_cast<double>(g.y) + g.height) * t) - t * y;
  };
  auto X = [&](double x) { return (sx - g.x * v) + v * x; };

  const double s_top = S(clip.top), s_bottom = S(clip.bottom);
  const double x_left = X(clip.left), x_right = X(clip.right);
  // Mirroring can swap the ends, hence min and max. Rounding outwards keeps source pixels that the
  // clip covers only in part.
  int64_t top = ToInt(std::floor(std::min(s_top, s_bottom)));
  int64_t bottom = ToInt(std::ceil(std::max(s_top, s_bottom)));
  int64_t left = ToInt(std::floor(std::min(x_left, x_right)));
  int64_t right = ToInt(std::ceil(std::max(x_left, x_right)));
  top = std::max<int64_t>(top, 0);
  left = std::max<int64_t>(left, 0);
  bottom = std::min<int64_t>(bottom, ih);
  right = std::min<int64_t>(right, iw);
  *source_rect = RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                      static_cast<LONG>(bottom)};

  const double x0 = X(0), s0 = S(0);
  // Dividing by the scale turns source edges back into destination positions with 32 fraction
  // bits: columns in map[0] and map[1], rows in map[2] and map[3].
  map[0] = Fixed32((left - x0) / v);
  map[1] = Fixed32((right - x0) / v);
  if (top_down) {
    map[2] = Fixed32((top - s0) / t);
    map[3] = Fixed32((bottom - s0) / t);
  } else {
    // Source rows fall as y grows here, so the bottom edge comes first. In the 50-over-100
    // example, bottom 50 maps to 0 and top 0 maps to 100.
    map[2] = Fixed32((s0 - bottom) / t);
    map[3] = Fixed32((s0 - top) / t);
  }
  if (destination_rect) {
    constexpr int64_t kOne = int64_t{1} << 32;
    auto ceil32 = [](int64_t a) { return static_cast<LONG>((a + (kOne - 1)) / kOne); };
    // Starting edges round up and ending edges round down, so a span from 1.5 to 7.5 becomes 2 to
    // 7, just the destination pixels that lie wholly inside.
    destination_rect->left = ceil32(map[0]);
    destination_rect->top = ceil32(map[2]);
    destination_rect->right = static_cast<LONG>(map[1] / kOne);
    destination_rect->bottom = static_cast<LONG>(map[3] / kOne);
  }
  return true;
}

}  // namespace tessaril
