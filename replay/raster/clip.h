// Clipping of block transfers: destination against the band and the clip
// rectangle, and, with a source, against the source bitmap. Arithmetic is
// 64-bit so that coordinates from the job's files cannot overflow.
#pragma once

#include <cstdint>

#include "platform/win32.h"

namespace raster {

struct Rect64 {
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return left >= right || top >= bottom; }
};

inline Rect64 ToRect64(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// The intersection (larger left and top, smaller right and bottom): 1 when it
// is not empty, else out becomes all zeros and the answer is 0.
int IntersectRect(const RECT& a, const RECT& b, RECT* out);
int IntersectRect(const Rect64& a, const Rect64& b, Rect64* out);

// What a block transfer sees of the surface.
struct ClipState {
  Rect64 band;      // where the band may be written, sheet coordinates
  int64_t band_left = 0, band_top = 0;
  Rect64 clip;      // current clip, page offset applied; empty means none
  int64_t offset_x = 0, offset_y = 0;
};

struct ClipResult {
  int32_t x = 0, y = 0;                // band-relative destination
  int32_t source_x = 0, source_y = 0;  // source position (sourced only)
  int32_t width = 0, height = 0;
};

// Without a source: clip, then band. False when nothing remains.
bool ClipTarget(const ClipState& st, int32_t x, int32_t y, int32_t width, int32_t height, ClipResult* out);

// With a source of the given (readable) size: band, clip, then the source
// rectangle cut to the bitmap. False when nothing remains.
bool ClipSourced(const ClipState& st, int32_t x, int32_t y, int32_t source_width, int32_t source_height,
                 int32_t source_x, int32_t source_y, int32_t width, int32_t height, ClipResult* out);

}  // namespace raster
