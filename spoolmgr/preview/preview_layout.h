// Where a page lies on its sheet, as the preview library is told it: the
// sheet's size with its effective margins, the printable area, the frames
// and images of its placements (or of a poster tile), mirrored and moved as
// the sheet's options say; and the page frame built from it.
#pragma once

#include <cstdint>
#include <vector>

#include "preview_library.h"

namespace varnokel {

// What the layout of one page is made from (the sheet's options, read by
// PreviewQueries).
struct PageLayoutInput {
  int layout_number = 1;          // pages per sheet, 1, or minus the poster tiles
  int32_t margins[4] = {};        // left, top, right, bottom in dots of the higher resolution
  int32_t width = 0, height = 0;  // printable size, likewise
  int32_t geometry[15] = {};      // the 60-byte form of the page geometry (zero when unreadable)
  int turned = 0;                 // option 22
  int band_order = 0;             // option 17
  int auto_rotated = 0;           // option 23
  int sheet_per_document = 0;     // the job's option 16
  bool file_blank[4] = {false, true, true, true};
  std::vector<uint8_t> placements;  // kind-1 records, 84 bytes each
  std::vector<uint8_t> extended;    // kind-2 records, 244 bytes each; empty when not read
  int tile = 0;                     // the page's tile of a poster sheet
};

PreviewPageLayout LayOutPage(const PageLayoutInput& in);

// The page frame of kind 0 (the printable area) or 2 (the watermark's place
// from the percentages at bytes 94, 98, 102 and 106 of the 808-byte
// watermark record; null reads as 0 percent).
PreviewPageFrame FramePage(const PreviewPageLayout& layout, int kind, const uint8_t* watermark_record);

}  // namespace varnokel
