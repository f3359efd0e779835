// Scanline output: the six point-list encodings of filled areas, walked
// into spans, and the span fill of the fixed-resolution surfaces.
//
// The walker knows nothing of surfaces: it reads a list (bounded by its
// length; a list that ends early ends the drawing) and hands each span to a
// SpanTarget in page coordinates. A surface supplies the target: the
// fixed-resolution one adds the page offset, clips and fills; a surface of
// another resolution converts first.
#pragma once

#include <cstdint>

#include "raster/dib.h"

namespace raster {

// Output styles (the encodings of a point list).
inline constexpr uint16_t kOutputSpans = 4;           // one row of spans
inline constexpr uint16_t kOutputSpansAlt = 104;
inline constexpr uint16_t kOutputScans = 5;           // region scans: rows top..bottom share spans
inline constexpr uint16_t kOutputScansAlt = 105;
inline constexpr uint16_t kOutputRowLists = 205;      // per row a list of spans
inline constexpr uint16_t kOutputRowSpans = 305;      // per row one span
inline constexpr uint16_t kOutputByteDeltas = 405;    // edges moved by signed bytes
inline constexpr uint16_t kOutputNibbleDeltas = 505;  // edges moved by signed nibbles
inline constexpr uint16_t kOutputNothing = 80;
inline constexpr uint16_t kOutputNothingAlt = 81;

// The answer of Output for a style it does not know.
inline constexpr uint16_t kOutputUnknownStyle = 0xFFFF;

bool IsOutputStyle(uint16_t style);

class SpanTarget {
 public:
  virtual ~SpanTarget() = default;
  // One span of row y: left <= x < right, page coordinates.
  virtual void Span(int32_t y, int32_t left, int32_t right) = 0;
  // A region scan: every row top <= y < bottom takes the `pairs` spans of
  // xs (left, right, left, right ...). The target may overwrite xs (with
  // its clipped edges, computed once for all rows of the scan).
  virtual void Scan(int32_t top, int32_t bottom, int32_t* xs, int pairs) = 0;
  // Rows at or below this one (page coordinates) draw nothing: the downward
  // styles stop there. A target that draws every row answers INT64_MAX.
  virtual int64_t StopRow() const = 0;
};

// Walks the list of an Output call. False for a style that is not one of
// the list styles (80 and 81 are list styles that list nothing). The xs of
// a scan live in `scratch` (at least 4 x pairs bytes) while Scan runs; a
// scan whose scratch cannot be had is skipped.
class ScratchBuffer;
bool WalkOutputList(uint16_t style, uint16_t count, ByteView points, SpanTarget& target, ScratchBuffer& scratch);

}  // namespace raster
