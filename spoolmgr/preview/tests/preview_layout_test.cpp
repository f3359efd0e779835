// Where a page lies on its sheet as the preview is told it, against layouts
// worked out by hand from the sheet's options.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "preview/preview_layout.h"
#include "preview/preview_queries.h"
#include "controller/sheet_record.h"

namespace varnokel::testing {
namespace {

void PutWord(std::vector<uint8_t>& records, int record, int record_bytes, int word, int32_t value) {
  const size_t at = static_cast<size_t>(record) * record_bytes + static_cast<size_t>(word) * 4;
  if (records.size() < at + 4) records.resize(at + 4, 0);
  std::memcpy(records.data() + at, &value, 4);
}

// A kind-1 placement: word 0, origin at words 1-2, frame at 3-6, size at 19-20.
void Placement(std::vector<uint8_t>& p, int i, int32_t word0, PreviewRect frame, int32_t x, int32_t y, int32_t w,
               int32_t h) {
  p.resize(std::max(p.size(), static_cast<size_t>(i + 1) * kPlacementBytes), 0);
  PutWord(p, i, kPlacementBytes, 0, word0);
  PutWord(p, i, kPlacementBytes, 1, x);
  PutWord(p, i, kPlacementBytes, 2, y);
  PutWord(p, i, kPlacementBytes, 3, frame.left);
  PutWord(p, i, kPlacementBytes, 4, frame.top);
  PutWord(p, i, kPlacementBytes, 5, frame.right);
  PutWord(p, i, kPlacementBytes, 6, frame.bottom);
  PutWord(p, i, kPlacementBytes, 19, w);
  PutWord(p, i, kPlacementBytes, 20, h);
}

// Margins 100, 200, 300, 400 less offsets 10, 20, 30, 40: effective 90, 180,
// 270, 360; printable 5000 x 7000, so the sheet is 5360 x 7540.
PageLayoutInput OneUp() {
  PageLayoutInput in;
  in.margins[0] = 100;
  in.margins[1] = 200;
  in.margins[2] = 300;
  in.margins[3] = 400;
  in.width = 5000;
  in.height = 7000;
  in.geometry[10] = 10;
  in.geometry[11] = 20;
  in.geometry[12] = 30;
  in.geometry[13] = 40;
  in.file_blank[0] = false;
  Placement(in.placements, 0, 1, {0, 0, 5000, 7000}, 50, 60, 4900, 6800);
  return in;
}

void ExpectRect(const PreviewRect& got, const PreviewRect& want, const char* what) {
  EXPECT_EQ(got.left, want.left) << what;
  EXPECT_EQ(got.top, want.top) << what;
  EXPECT_EQ(got.right, want.right) << what;
  EXPECT_EQ(got.bottom, want.bottom) << what;
}

TEST(PreviewLayout, OnePagePerSheetTakesTheEffectiveMargins) {
  const PreviewPageLayout l = LayOutPage(OneUp());
  EXPECT_EQ(l.width, 5360);
  EXPECT_EQ(l.height, 7540);
  ExpectRect(l.printable, {90, 180, 5090, 7180}, "printable");
  ExpectRect(l.frames[0], {90, 180, 5090, 7180}, "frame moved by the effective margins");
  ExpectRect(l.images[0], {140, 240, 5040, 7040}, "image from the origin and size");
  ExpectRect(l.frames[1], {0, 0, 0, 0}, "no second placement");
  EXPECT_EQ(l.placement, 1);
  EXPECT_EQ(l.flags, 0u);
  EXPECT_EQ(l.overlap, 0);
}

TEST(PreviewLayout, ABlankFirstFileHasNoFrame) {
  PageLayoutInput in = OneUp();
  in.file_blank[0] = true;
  const PreviewPageLayout l = LayOutPage(in);
  ExpectRect(l.frames[0], {0, 0, 0, 0}, "frame");
  ExpectRect(l.printable, {90, 180, 5090, 7180}, "printable stays");
}

TEST(PreviewLayout, SeveralPagesPerSheetFrameEachFileThatIsNotBlank) {
  PageLayoutInput in = OneUp();
  in.layout_number = 2;
  Placement(in.placements, 1, 1, {2500, 0, 5000, 3500}, 2510, 10, 2480, 3480);
  Placement(in.placements, 2, 1, {0, 3500, 2500, 7000}, 10, 3510, 2480, 3480);
  in.file_blank[1] = false;
  in.file_blank[2] = true;  // placed, but its file was blank
  const PreviewPageLayout l = LayOutPage(in);
  ExpectRect(l.frames[1], {2590, 180, 5090, 3680}, "second page");
  ExpectRect(l.images[1], {2600, 190, 5080, 3670}, "second image");
  ExpectRect(l.frames[2], {0, 0, 0, 0}, "a blank file has no frame");
}

TEST(PreviewLayout, AMirroredSheetMirrorsEveryRectangleThatIsNotEmpty) {
  struct Case {
    int band_order, turned;
    PreviewRect printable, frame, image;
    uint32_t flags;
  };
  // Not turned: left and right margins exchange (l 270, r 90), then every
  // rectangle is mirrored across the width 5360. Turned: top and bottom
  // exchange (t 360, b 180).
  const Case cases[] = {
      {1, 0, {90, 180, 5090, 7180}, {90, 180, 5090, 7180}, {140, 240, 5040, 7040}, 0},
      {2, 0, {90, 180, 5090, 7180}, {90, 180, 5090, 7180}, {140, 240, 5040, 7040}, kPreviewMirrorFlag},
      {1, 1, {270, 360, 5270, 7360}, {270, 360, 5270, 7360}, {320, 420, 5220, 7220}, kPreviewTurned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("option 17 = " + std::to_string(c.band_order) + ", turned " + std::to_string(c.turned));
    PageLayoutInput in = OneUp();
    in.band_order = c.band_order;
    in.turned = c.turned;
    in.layout_number = 2;
    // An empty frame (no width) is moved but not mirrored.
    Placement(in.placements, 1, 1, {0, 0, 0, 10}, 0, 0, 0, 0);
    in.file_blank[1] = false;
    const PreviewPageLayout l = LayOutPage(in);
    EXPECT_EQ(l.width, 5360);
    EXPECT_EQ(l.height, 7540);
    ExpectRect(l.printable, c.printable, "printable");
    ExpectRect(l.frames[0], c.frame, "frame");
    ExpectRect(l.images[0], c.image, "image");
    const int32_t lt[2] = {c.turned ? 90 : 270, c.turned ? 360 : 180};
    ExpectRect(l.frames[1], {lt[0], lt[1], lt[0], lt[1] + 10}, "the empty frame stays where it was moved");
    EXPECT_EQ(l.flags, c.flags);
  }
}

TEST(PreviewLayout, TheFlagsOfARotatedSheet) {
  struct Case {
    int turned, band_order, auto_rotated;
    uint32_t flags;
  };
  // Bit 0: turned, inverted when rotated automatically; bit 2: rotated;
  // bit 1 when rotated: exactly one or all three of bit 1 of option 17,
  // bit 0 and the mirror (option 17 is 1 or 2).
  const Case cases[] = {
      {0, 0, 0, 0},
      {1, 0, 0, 1},
      {0, 2, 0, 2},
      {0, 0, 1, 7},  // 0, 1, 0: one holds
      {0, 1, 1, 5},  // 0, 1, 1: two hold
      {1, 2, 1, 4},  // 1, 0, 1: two hold
      {1, 3, 1, 6},  // 1, 0, 0: one holds (3 is no mirror)
      {0, 2, 1, 7},  // 1, 1, 1: all three hold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("turned " + std::to_string(c.turned) + ", option 17 = " + std::to_string(c.band_order) +
                 ", rotated " + std::to_string(c.auto_rotated));
    PageLayoutInput in = OneUp();
    in.turned = c.turned;
    in.band_order = c.band_order;
    in.auto_rotated = c.auto_rotated;
    EXPECT_EQ(LayOutPage(in).flags, c.flags);
  }
}

TEST(PreviewLayout, APosterTileGrowsByItsOverlap) {
  PageLayoutInput in = OneUp();
  in.layout_number = -4;
  in.tile = 1;
  Placement(in.placements, 1, 7, {1000, 0, 2000, 1500}, 1010, 10, 980, 1480);
  // Kind 2: the overlap at byte 88 (word 22), the extent at byte 96 (word 24).
  PutWord(in.extended, 1, kPlacementExtendedBytes, 22, 25);
  PutWord(in.extended, 1, kPlacementExtendedBytes, 24, 600);
  in.extended.resize(4 * kPlacementExtendedBytes, 0);
  PreviewPageLayout l = LayOutPage(in);
  EXPECT_EQ(l.placement, 7) << "the tile's placement word";
  EXPECT_EQ(l.overlap, 25);
  EXPECT_EQ(l.tile_extent, 575);
  ExpectRect(l.frames[0], {1065, 155, 2115, 1705}, "frame grown by 25, moved by (90, 180)");
  ExpectRect(l.images[0], {1100, 190, 2080, 1670}, "image moved only");

  in.extended.clear();  // kind 2 not served: no overlap
  l = LayOutPage(in);
  EXPECT_EQ(l.overlap, 0);
  EXPECT_EQ(l.tile_extent, 0);
  ExpectRect(l.frames[0], {1090, 180, 2090, 1680}, "frame moved only");
}

TEST(PreviewLayout, LayoutCodeOneTakesTheSheetFromThePageGeometry) {
  struct Case {
    int turned, band_order, per_document;
    int32_t width, height;
    int32_t dx, dy;  // how far the printable area, frame and image moved
  };
  // Word 8 5200 + margins 100 + 300 = 5600 (grown by 240 from 5360); word 9
  // 7500 + 200 + 400 = 8100 (grown by 560 from 7540).
  const Case cases[] = {
      {0, 0, 0, 5600, 7540, 0, 0},    // wider, not moved
      {0, 2, 0, 5600, 7540, 240, 0},  // bit 1 of option 17: moved right
      {1, 0, 0, 5360, 8100, 0, 560},  // taller; no mirror and no bit 1: moved down
      {1, 1, 0, 5360, 8100, 0, 0},    // mirrored without bit 1: not moved
      {1, 2, 0, 5360, 8100, 0, 560},  // mirrored with bit 1: moved down
      {0, 2, 1, 5360, 7540, 0, 0},    // sheet per document: as it was
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("turned " + std::to_string(c.turned) + ", option 17 = " + std::to_string(c.band_order) +
                 ", option 16 = " + std::to_string(c.per_document));
    PageLayoutInput in = OneUp();
    in.geometry[14] = 1;
    in.geometry[8] = 5200;
    in.geometry[9] = 7500;
    in.turned = c.turned;
    in.band_order = c.band_order;
    in.sheet_per_document = c.per_document;
    PageLayoutInput flat = in;
    flat.geometry[14] = 0;
    const PreviewPageLayout before = LayOutPage(flat), l = LayOutPage(in);
    EXPECT_EQ(l.width, c.width);
    EXPECT_EQ(l.height, c.height);
    ExpectRect(l.printable,
               {before.printable.left + c.dx, before.printable.top + c.dy, before.printable.right + c.dx,
                before.printable.bottom + c.dy},
               "printable");
    ExpectRect(l.frames[0],
               {before.frames[0].left + c.dx, before.frames[0].top + c.dy, before.frames[0].right + c.dx,
                before.frames[0].bottom + c.dy},
               "frame");
    EXPECT_EQ(l.images[0].left, before.images[0].left + c.dx);
    EXPECT_EQ(l.images[0].top, before.images[0].top + c.dy);
  }
}

TEST(PreviewLayout, PageFrames) {
  PreviewPageLayout layout{};
  layout.printable = {10, 20, 1190, 2380};
  layout.frames[0] = {100, 200, 1100, 2200};
  PreviewPageFrame f = FramePage(layout, 0, nullptr);
  EXPECT_EQ(f.kind, 0);
  ExpectRect(f.area, layout.printable, "kind 0: the printable area");
  ExpectRect(f.frame, layout.frames[0], "frame 0");

  uint8_t record[kPreviewWatermarkRecordSize] = {};
  const int32_t percent[4] = {10, 20, 50, 75};
  for (int i = 0; i < 4; ++i) std::memcpy(record + 94 + 4 * i, &percent[i], 4);
  f = FramePage(layout, 2, record);
  EXPECT_EQ(f.kind, 1);
  // a = L0 + P1 (L0 - R0) / 100, b = T0 + (B0 - T0) P2 / 100, and so on.
  ExpectRect(f.area, {0, 600, -400, 1700}, "kind 2: the watermark's place");
  ExpectRect(f.frame, layout.frames[0], "frame 0");

  layout.frames[0] = {100, 200, 250, 333};
  const int32_t small[4] = {1, 1, -1, -1};
  for (int i = 0; i < 4; ++i) std::memcpy(record + 94 + 4 * i, &small[i], 4);
  f = FramePage(layout, 2, record);
  ExpectRect(f.area, {99, 201, 101, 199}, "the divisions round towards zero");
  f = FramePage(layout, 2, nullptr);
  ExpectRect(f.area, {100, 200, 100, 200}, "no watermark: no percentages");
}

}  // namespace
}  // namespace varnokel::testing
