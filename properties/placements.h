// Where each recorded page goes on the sheet (replay option 4): one centred
// page, a percent-scaled page, N-up cells, poster tiles or the two pages of a
// folded two-sided sheet face, with clip and frame rectangles, edge flags,
// the watermark's rectangle and, in the extended form, cutting guides.
#pragma once

#include <cstdint>

namespace quillent {

class PropertyAccessor;
struct PropertyBlock;

// 21 i32: print flag, origin, clip rectangle, frame rectangle, edge flags,
// watermark rectangle, page width and height.
inline constexpr int kPlacementWords = 21;
inline constexpr int kPlacementSize = 4 * kPlacementWords;
// The standard record and 8 guide marks of {type, left, top, right, bottom}.
inline constexpr int kGuideMarks = 8;
inline constexpr int kPlacementSizeExtended = kPlacementSize + kGuideMarks * 20;

// Word positions in a record.
namespace placement {
inline constexpr int kPrint = 0;
inline constexpr int kOrigin = 1;
inline constexpr int kClip = 3;
inline constexpr int kFrame = 7;
inline constexpr int kEdges = 11;
inline constexpr int kWatermark = 15;
inline constexpr int kPageSize = 19;
inline constexpr int kGuides = 21;
}  // namespace placement

// Fills the option-3 count of records (its magnitude for a poster) of kind 1
// (84 bytes) or 2 (244 bytes), as many whole records as `size` holds, and
// returns the number of records written.
int FillPlacements(const PropertyBlock& b, const PropertyAccessor& a, int kind, void* out, int size);

}  // namespace quillent
