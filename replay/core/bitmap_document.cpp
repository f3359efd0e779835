/*
 * Draws a window of the sheet, band by band, into a caller's 24-bit bitmap. The constructor checks
 * the caller's records, derives the bitmap's size and sets the sheet up at the asked resolution;
 * the factory methods supply the planner and renderer for a band type. DrawSheet then walks the
 * planner's bands in order, has the renderer draw the part of each that meets the window, and
 * copies buffer 0 row by row to its place.
 */
#include "bitmap_document.h"

#include <algorithm>
#include <cstring>

#include "job_control.h"
#include "page_source.h"
#include "property_binder.h"
#include "replay_exception.h"

namespace tessaril {

namespace RX = ReplayException;

BitmapDocument::BitmapDocument(const BitmapDocSize* size, BitmapDocTarget* target, const DocumentContext& context,
                               HGLOBAL properties, DrawObjectReader& objects)
    : ReplayDocument(context, properties) {
  if (!size || size->size != sizeof(BitmapDocSize)) throw RX::InvalidArg();
  if (!target || target->size != sizeof(BitmapDocTarget)) throw RX::InvalidArg();
  if (size->resolution == 0) throw RX::InvalidArg();
  const PageGeometry geometry = Geometry();
  // Must come before the divisions below: MulDiv answers -1 for a zero divisor, which would pass
  // as a size of 0.
  if (geometry.resolution.x <= 0 || geometry.resolution.y <= 0) throw RX::OutOfRange();
  const int resolution = size->resolution;
  // Scales the distance from the first pixel to the last, then counts the first again: 4961 dots
  // at 600 to the inch become 4960 x 150 / 600 + 1 = 1241 at 150.
  const int32_t width = MulDiv(geometry.printable.x - 1, resolution, geometry.resolution.x) + 1;
  const int32_t height = MulDiv(geometry.printable.y - 1, resolution, geometry.resolution.y) + 1;
  target->printable_width = geometry.printable.x;
  target->printable_height = geometry.printable.y;
  target->journal_x_resolution = static_cast<uint16_t>(geometry.resolution.x);
  target->bitmap_width = width;
  target->bitmap_height = height;
  target->resolution = size->resolution;
  SetUpSheet(objects, IntPair{width, height}, geometry.resolution, IntPair{resolution, resolution});
}

std::unique_ptr<BandPlanner> BitmapDocument::CreatePlanner(int band_type) {
  switch (band_type) {
    case kBandTypeColour:
    case kBandTypeGray:
    case kBandTypeTagged:
      return std::make_unique<FixedBandPlanner>();
    default:
      throw RX::InvalidArg();
  }
}

std::unique_ptr<BandRenderer> BitmapDocument::CreateRenderer(int band_type) {
  switch (band_type) {
    case kBandTypeColour:
    case kBandTypeTagged:
      return std::make_unique<BitmapBandRenderer>();
    case kBandTypeGray:
      return std::make_unique<BitmapGrayBandRenderer>();
    default:
      throw RX::InvalidArg();
  }
}

int BitmapDocument::DrawSheet(const BitmapDrawTarget* target, void* bits) {
  if (!target || !bits || target->size != sizeof(BitmapDrawTarget)) throw RX::InvalidArg();
  RequireSetUp();
  const BandHeader* header = renderer_->BufferHeader(0);
  if (!header || header->bit_count != 24) throw RX::InvalidPtr();
  const uint32_t source_stride = BandRowBytes(*header);
  if (target->width <= 0 || target->height <= 0) throw RX::InvalidArg();
  const size_t dest_stride = (static_cast<size_t>(target->width) * 3 + 3) & ~size_t{3};
  const int32_t flip = Option(kOptionBandOrder);
  const bool mirror = flip == 1 || flip == 2;

  // The window, no larger than the part of the bitmap in use.
  const int64_t usable_width = int64_t{target->width} - target->unused_columns;
  const int64_t usable_height = int64_t{target->height} - target->unused_rows;
  RECT window;
  window.left = target->window_left;
  window.top = target->window_top;
  // A width of 100 with 10 unused columns and a window from 20 to 200 gives 20 + min(90, 180) =
  // 110. The sum is made in 64 bits and clamped, so extreme edges cannot overflow a LONG.
  window.right = static_cast<LONG>(
      std::clamp<int64_t>(window.left + std::min(usable_width, int64_t{target->window_right} - target->window_left),
                          INT32_MIN, INT32_MAX));
  window.bottom = static_cast<LONG>(
      std::clamp<int64_t>(window.top + std::min(usable_height, int64_t{target->window_bottom} - target->window_top),
                          INT32_MIN, INT32_MAX));

  uint8_t* out = static_cast<uint8_t*>(bits);
  const int n = planner_->BandCount();
  Report(0, 0, n, 0);
  renderer_->MarkFirstBand();
  RewindCells();
  int result = 1;
  int i = 0;
  for (; i < n; ++i) {
    Report(0, i, n, 0);
    if (context_.control->Wait() == kJobStopped) {
      result = 0;
      break;
    }
    const RECT clip = IntersectRect(planner_->BandRect(i), window);
    // A band outside the window is neither cleared nor drawn, but still reaches AdvanceCells, so
    // that the cells keep step with i.
    if (!IsEmptyRect(clip)) {
      renderer_->ClearBand();
      RenderBand(clip);
      const uint8_t* band = renderer_->BufferBits(0);
      const int64_t rows = int64_t{clip.bottom} - clip.top;
      const int64_t columns = int64_t{clip.right} - clip.left;
      for (int64_t r = 0; r < rows; ++r) {
        // Row 0 of the buffer is the clip's top row, row 0 of the bitmap the window's: with the
        // window at 100 and the clip at 128, buffer row 0 goes to row 28.
        const int64_t y = int64_t{clip.top} - window.top + r;
        const int64_t x = int64_t{clip.left} - window.left;
        // Only what lies in the caller's bitmap is written.
        if (y < 0 || y >= target->height || x < 0 || x + columns > target->width) continue;
        const uint8_t* from = band + static_cast<size_t>(r) * source_stride;
        uint8_t* to = out + static_cast<size_t>(y) * dest_stride + static_cast<size_t>(x) * 3;
        if (!mirror) {
          std::memcpy(to, from, static_cast<size_t>(columns) * 3);
        } else {
          // Reverses whole pixels within the clip's columns, keeping the byte order in each: of 4
          // columns, column 0 lands in column 3.
          for (int64_t c = 0; c < columns; ++c)
            std::memcpy(to + static_cast<size_t>(columns - 1 - c) * 3, from + static_cast<size_t>(c) * 3, 3);
        }
      }
    }
    AdvanceCells();
  }
  // Reached after a stop as well; the report below then carries in i the number of bands finished.
  UnloadAll();
  Report(0, i, n, 0);
  Report(1, 0, n, 0);
  return result;
}

}  // namespace tessaril
