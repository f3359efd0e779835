/*
 * Cuts the destination of a drawing call to the clip rectangle and the current band, and reports
 * what remains relative to the band's left and top. Both entry points first build the destination
 * with 64-bit edges, so adding the width or height cannot wrap. ClipSourced also moves the
 * rectangle into bitmap coordinates, cuts it there and moves it back, which keeps source and
 * target aligned. An empty clip means no clipping; false means nothing is left to draw, and the
 * result is then not written.
 */
#include "raster/clip.h"

#include <algorithm>

namespace raster {

int IntersectRect(const Rect64& a, const Rect64& b, Rect64* out) {
  // The result is built before out is written, so out may be one of the inputs, as the clip
  // functions below rely on.
  const Rect64 r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
  if (r.Empty()) {
    *out = Rect64{};
    return 0;
  }
  *out = r;
  return 1;
}

int IntersectRect(const RECT& a, const RECT& b, RECT* out) {
  Rect64 r;
  const int result = IntersectRect(ToRect64(a), ToRect64(b), &r);
  *out = RECT{static_cast<LONG>(r.left), static_cast<LONG>(r.top), static_cast<LONG>(r.right),
              static_cast<LONG>(r.bottom)};
  return result;
}

namespace {

Rect64 Destination(const ClipState& st, int32_t x, int32_t y, int32_t width, int32_t height) {
  const int64_t left = x + st.offset_x;
  const int64_t top = y + st.offset_y;
  return {left, top, left + width, top + height};
}

}  // namespace

bool ClipTarget(const ClipState& st, int32_t x, int32_t y, int32_t width, int32_t height, ClipResult* out) {
  Rect64 r = Destination(st, x, y, width, height);
  if (!st.clip.Empty() && !IntersectRect(r, st.clip, &r)) return false;
  if (!IntersectRect(r, st.band, &r)) return false;
  out->x = static_cast<int32_t>(r.left - st.band_left);
  out->y = static_cast<int32_t>(r.top - st.band_top);
  out->source_x = out->source_y = 0;
  out->width = static_cast<int32_t>(r.right - r.left);
  out->height = static_cast<int32_t>(r.bottom - r.top);
  return true;
}

bool ClipSourced(const ClipState& st, int32_t x, int32_t y, int32_t source_width, int32_t source_height,
                 int32_t source_x, int32_t source_y, int32_t width, int32_t height, ClipResult* out) {
  const Rect64 dest = Destination(st, x, y, width, height);
  Rect64 r;
  if (!IntersectRect(dest, st.band, &r)) return false;
  if (!st.clip.Empty() && !IntersectRect(r, st.clip, &r)) return false;
  // Into source coordinates.
  const int64_t dx = source_x - dest.left;
  const int64_t dy = source_y - dest.top;
  // Cutting in source coordinates moves both sides together. With a destination left of 10 and a
  // source_x of -5, dx is -15: the source then starts at 0 and the target at 15, less band_left.
  const Rect64 translated{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
  // The requested source rectangle, cut to the bitmap.
  Rect64 requested{std::max<int64_t>(source_x, 0), std::max<int64_t>(source_y, 0),
                   std::min<int64_t>(int64_t{source_x} + width, source_width),
                   std::min<int64_t>(int64_t{source_y} + height, source_height)};
  if (requested.Empty()) requested = Rect64{};
  Rect64 s;
  if (!IntersectRect(translated, requested, &s)) return false;
  out->source_x = static_cast<int32_t>(s.left);
  out->source_y = static_cast<int32_t>(s.top);
  out->width = static_cast<int32_t>(s.right - s.left);
  out->height = static_cast<int32_t>(s.bottom - s.top);
  out->x = static_cast<int32_t>(s.left - dx - st.band_left);
  out->y = static_cast<int32_t>(s.top - dy - st.band_top);
  return true;
}

}  // namespace raster
