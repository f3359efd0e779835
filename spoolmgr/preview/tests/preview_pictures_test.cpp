// The preview's page pictures and poster overviews of a sample job, drawn
// through the callbacks as the preview library asks for them, against the
// same sheet drawn by the test itself through the replay engine's bitmap
// document in one request at the preview's resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "preview/preview_pictures.h"
#include "preview/tests/preview_printer_fixture.h"
#include "property_accessor.h"

namespace varnokel::testing {
namespace {

using samplejob::JobKind;

// ReferencePicture checks this against the job's own properties, since its zoom arithmetic rests
// on it.
constexpr int kSheetResolution = 720;  // the sample jobs' sheets
// Buffers are filled with this before a call, so a byte that still holds it afterwards counts as
// not written.
constexpr uint8_t kCanary = 0xCD;
constexpr size_t kCanaryBytes = 64;

// Each byte is widened to unsigned before its shift, because shifting a high byte by 24 as a
// signed int could overflow. Reading byte by byte also needs no alignment.
int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Bytes of one row of 24-bit pixels, rounded up to a multiple of four: w = 5 gives 15 pixel bytes
// and a row of 16.
size_t Row(int64_t w) { return static_cast<size_t>((w * 3 + 3) / 4 * 4); }

// Draws through the callback table t_ and compares with pictures the test draws itself. A test
// opens its preview first, as the helpers use the job and context that this leaves behind.
class PreviewPicturesTest : public PreviewPrinterFixture {
 protected:
  // The size the preview reports for a picture, asked with an empty slot 0.
  uint32_t NeededSize(int page, const PreviewRect& area, int zoom, bool poster = false) {
    // With no buffer and a size of 0 the call must refuse, but it still writes the size it needs
    // into the slot. For a new page or zoom this question already makes the document.
    PreviewBitmapSlot probe{nullptr, 0, nullptr, 0};
    const int32_t answer = poster ? t_->draw_page_ex(ctx_, page, 1, &probe, area, zoom, 1)
                                  : t_->draw_page(ctx_, page, 1, &probe, area, zoom);
    EXPECT_EQ(answer, 0) << "asking the size draws nothing";
    return probe.size;
  }

  // The larger of the sheet's x and y resolution (replay option 2).
  int SheetResolution() {
    // The property block is held just for this one query and released before the result is worked
    // out.
    HGLOBAL block = properties_->CreateProperties(written_.properties[0].c_str());
    int32_t geometry[8] = {};
    properties_->GetOption(block, 2, 1, geometry, sizeof(geometry));
    properties_->ReleaseProperties(block);
    return std::max(geometry[0], geometry[1]);
  }

  // The whole sheet in sheet dots.
  PreviewRect Sheet() const { return {0, 0, job_.printable_width, job_.printable_height}; }

  // The same area drawn by the test through the bitmap document at the
  // preview's resolution for `zoom`: the picture rectangle is the area
  // scaled by the document's picture and sheet sizes.
  std::vector<uint8_t> ReferencePicture(const PreviewRect& area, int zoom, int64_t* w, int64_t* h) {
    // This function returns a value, so it cannot use gtest's fatal assertions; the caller checks
    // for an empty picture instead.
    Reference ref;
    EXPECT_EQ(SheetResolution(), kSheetResolution);
    // Zoom counts in ten-thousandths of the sheet's resolution and is capped there: 1000 gives 720
    // x 1000 / 10000 = 72 dpi, 2500 gives 180, and 20000 gives 720.
    const int resolution = kSheetResolution * std::min(zoom, 10000) / 10000;
    EXPECT_TRUE(OpenReference(resolution, &ref));
    const int64_t pw = ref.target.bitmap_width, ph = ref.target.bitmap_height;
    const int64_t sw = ref.target.printable_width, sh = ref.target.printable_height;
    // Each edge is scaled and cut off on its own, in 64 bits, and the size is then the difference
    // of the edges. Scaling the width directly could come out one pixel different. At a quarter of
    // the sheet's dots, 1000 to 3400 becomes 250 to 850, so w is 600.
    const PreviewRect window{static_cast<int32_t>(area.left * pw / sw), static_cast<int32_t>(area.top * ph / sh),
                             static_cast<int32_t>(area.right * pw / sw), static_cast<int32_t>(area.bottom * ph / sh)};
    *w = window.right - window.left;
    *h = window.bottom - window.top;
    std::vector<uint8_t> bits = DrawReference(ref, SheetSelect{12, 0, 0}, static_cast<int32_t>(*w),
                                              static_cast<int32_t>(*h), window);
    CloseReference(&ref);
    return bits;
  }
};

// The picture of a slot against the reference, pixel bytes of every row.
void ExpectSamePicture(const std::vector<uint8_t>& slot, const std::vector<uint8_t>& reference, int64_t w,
                       int64_t h) {
  // The slot may be longer because of its canary tail, the reference may not. Both checks are
  // fatal since the memcmp below relies on these lengths; 40 is the header in front of the slot's
  // pixels.
  ASSERT_GE(slot.size(), 40 + Row(w) * static_cast<size_t>(h));
  ASSERT_EQ(reference.size(), Row(w) * static_cast<size_t>(h));
  // Rows are counted rather than reported one by one, so a wrong picture gives a single failure.
  // Only w x 3 bytes of a row are compared; the padding after them may differ.
  size_t differing_rows = 0;
  for (int64_t y = 0; y < h; ++y)
    if (std::memcmp(slot.data() + 40 + static_cast<size_t>(y) * Row(w), reference.data() + static_cast<size_t>(y) * Row(w),
                    static_cast<size_t>(w) * 3) != 0)
      ++differing_rows;
  EXPECT_EQ(differing_rows, 0u);
}

// Counts bytes, not pixels, that are neither 0xFF nor 0x77. The tests want more than none, as two
// blank pictures would match without proving anything.
size_t InkedBytes(const std::vector<uint8_t>& reference) {
  return static_cast<size_t>(std::count_if(reference.begin(), reference.end(), [](uint8_t b) { return b != 0xFF && b != 0x77; }));
}

TEST_F(PreviewPicturesTest, PagePicturesAreTheSheetDrawnAtThePreviewsResolution) {
  OpenPreview(JobKind::kText);
  ASSERT_FALSE(job_.text_boxes.empty());
  const samplejob::Box title = job_.text_boxes[0];
  struct Case {
    const char* what;
    int zoom;
    PreviewRect area;
  };
  // The title areas start 20 dots before the text box, held at 0 near the sheet's edge, and are
  // always 300 x 200 dots. The last two cases share one area, so they must give the same picture.
  const Case cases[] = {
      {"the whole sheet zoomed out (72 dpi)", 1000, Sheet()},
      {"a wide area at 180 dpi", 2500, {1000, 500, 3400, 1700}},
      {"the title at the sheet's own resolution", 10000,
       {std::max(title.left - 20, 0), std::max(title.top - 20, 0), std::max(title.left - 20, 0) + 300,
        std::max(title.top - 20, 0) + 200}},
      {"a zoom above the sheet's resolution counts as the sheet's", 20000,
       {std::max(title.left - 20, 0), std::max(title.top - 20, 0), std::max(title.left - 20, 0) + 300,
        std::max(title.top - 20, 0) + 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int64_t w = 0, h = 0;
    // Drawn first, because w and h from the reference are what the slot's size and header are
    // checked against.
    const std::vector<uint8_t> reference = ReferencePicture(c.area, c.zoom, &w, &h);
    ASSERT_FALSE(reference.empty());
    EXPECT_GT(InkedBytes(reference), 0u) << "the area shows something";
    const uint32_t needed = NeededSize(1, c.area, c.zoom);
    EXPECT_EQ(needed, 40 + static_cast<uint64_t>(h) * Row(w)) << "40 + h x ((3 w + 3) / 4) x 4";

    // Two slots drawn, a third skipped.
    std::vector<std::vector<uint8_t>> buffers(3, std::vector<uint8_t>(needed + kCanaryBytes, kCanary));
    // The slot's third member points to a skip flag: null means draw, a pointer to 1 means leave
    // this slot alone.
    const int32_t skip = 1;
    PreviewBitmapSlot slots[3] = {{buffers[0].data(), needed, nullptr, 0},
                                  {buffers[1].data(), needed, nullptr, 0},
                                  {buffers[2].data(), needed, &skip, 0}};
    ASSERT_EQ(t_->draw_page(ctx_, 1, 3, slots, c.area, c.zoom), 1);
    for (int s = 0; s < 2; ++s) {
      SCOPED_TRACE("slot " + std::to_string(s));
      const uint8_t* header = buffers[static_cast<size_t>(s)].data();
      // The header is a BITMAPINFOHEADER: its own size, width, height, one plane and 24 bits per
      // pixel. The remaining 24 bytes, from compression on, must be zero.
      EXPECT_EQ(Le32(header), 40);
      EXPECT_EQ(Le32(header + 4), w);
      EXPECT_EQ(Le32(header + 8), -h) << "rows run top-down";
      EXPECT_EQ(header[12] | header[13] << 8, 1);
      EXPECT_EQ(header[14] | header[15] << 8, 24);
      EXPECT_TRUE(std::all_of(header + 16, header + 40, [](uint8_t b) { return b == 0; }));
      ExpectSamePicture(buffers[static_cast<size_t>(s)], reference, w, h);
      EXPECT_TRUE(std::all_of(buffers[static_cast<size_t>(s)].begin() + needed, buffers[static_cast<size_t>(s)].end(),
                              [](uint8_t b) { return b == kCanary; }))
          << "nothing written past the needed size";
    }
    EXPECT_TRUE(std::all_of(buffers[2].begin(), buffers[2].end(), [](uint8_t b) { return b == kCanary; }))
        << "a skipped slot is left as it was";
  }
}

TEST_F(PreviewPicturesTest, TheDocumentStaysOpenForTheSamePageAndZoom) {
  OpenPreview(JobKind::kText);
  const PreviewRect area{0, 0, 800, 600};
  std::vector<uint8_t> bits(NeededSize(1, area, 1000));
  PreviewBitmapSlot slot{bits.data(), static_cast<uint32_t>(bits.size()), nullptr, 0};
  PreviewContext& c = *preview_->context();
  // Counted after NeededSize, which has already made the document for page 1 at zoom 1000. The two
  // drawings that follow must therefore add nothing.
  const int made = c.renderers_made();
  ASSERT_EQ(t_->draw_page(ctx_, 1, 1, &slot, area, 1000), 1);
  // The smaller area needs fewer bytes than the first, so the same slot still holds it.
  ASSERT_EQ(t_->draw_page(ctx_, 1, 1, &slot, PreviewRect{100, 100, 500, 400}, 1000), 1);
  EXPECT_EQ(c.renderers_made(), made) << "another area of the same page and zoom reuses the document";
  std::vector<uint8_t> more(NeededSize(1, area, 2000));
  slot = {more.data(), static_cast<uint32_t>(more.size()), nullptr, 0};
  // Checked before anything is drawn at zoom 2000: the size question alone made the new document,
  // and the drawing after it must reuse that one.
  EXPECT_EQ(c.renderers_made(), made + 1) << "another zoom makes a new one";
  ASSERT_EQ(t_->draw_page(ctx_, 1, 1, &slot, area, 2000), 1);
  EXPECT_EQ(c.renderers_made(), made + 1);
  EXPECT_EQ(t_->draw_page(ctx_, 2, 1, &slot, area, 2000), 0) << "a page the job does not have";
}

TEST_F(PreviewPicturesTest, EverySlotThatIsDrawnMustHoldThePicture) {
  OpenPreview(JobKind::kText);
  const PreviewRect area{0, 0, 800, 600};
  const uint32_t needed = NeededSize(1, area, 1000);
  // Slot 0 has exactly the room needed and slot 1 one byte less, so the refusal can come from slot
  // 1 alone; the 8 bytes of slot 2 belong to a skipped slot.
  std::vector<uint8_t> a(needed, kCanary), b(needed - 1, kCanary), c(8, kCanary);
  const int32_t skip = 1;
  // Slot 1 is a byte short: nothing is drawn into any slot.
  PreviewBitmapSlot slots[3] = {{a.data(), needed, nullptr, 0},
                                {b.data(), needed - 1, nullptr, 0},
                                {c.data(), 8, &skip, 0}};
  // Room is checked for every slot before any drawing starts; otherwise slot 0 would be filled by
  // the time slot 1 fails.
  EXPECT_EQ(t_->draw_page(ctx_, 1, 3, slots, area, 1000), 0);
  EXPECT_EQ(slots[1].size, needed) << "the needed size is reported where it is missing";
  EXPECT_EQ(slots[2].size, 8u) << "a skipped slot needs no room";
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](uint8_t v) { return v == kCanary; }));
  EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == kCanary; }));

  // The size given is large enough here, so it is the null pointer that must be refused.
  PreviewBitmapSlot none[2] = {{a.data(), needed, nullptr, 0}, {nullptr, needed, nullptr, 0}};
  EXPECT_EQ(t_->draw_page(ctx_, 1, 2, none, area, 1000), 0) << "a slot without a buffer";

  // At the sheet's resolution the sheet is 1:1: a 21845 x 65536 picture
  // needs 40 + 65536 x 65536 bytes, which a 32-bit sum would take for 40.
  std::vector<uint8_t> small(64, kCanary);
  // A row of 21845 pixels is 65535 bytes, padded to 65536. A total wrapped to 40 would seem to fit
  // these 64 bytes and the drawing would run far past them.
  PreviewBitmapSlot huge{small.data(), 64, nullptr, 0};
  EXPECT_EQ(t_->draw_page(ctx_, 1, 1, &huge, PreviewRect{0, 0, 21845, 65536}, 10000), 0);
  EXPECT_EQ(huge.size, 0xFFFFFFFFu) << "more than a size field holds";
  EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](uint8_t v) { return v == kCanary; }));
}

TEST_F(PreviewPicturesTest, AStopEndsTheDrawingInProgressAndProgressIsReported) {
  OpenPreview(JobKind::kText);
  const PreviewRect area = Sheet();
  std::vector<uint8_t> bits(NeededSize(1, area, 1000));
  PreviewBitmapSlot slot{bits.data(), static_cast<uint32_t>(bits.size()), nullptr, 0};
  int32_t seen[2] = {0, 0};
  int calls = 0;
  // The hook gets an untyped pointer, so it is compared with the sink base of the context; a base
  // class can lie at another address than the whole object.
  void* own = static_cast<ReplayProgressSink*>(preview_->context());
  // The hook captures this test's locals by reference, so it has to be cleared before they go out
  // of scope. Calls from other contexts are ignored.
  g_progress_hook = [&](void* context, const int* band) {
    if (context != own) return;
    ++calls;
    // Progress is read before the stop, while the drawing is still going on, so seen holds the
    // pair of a running drawing.
    if (band[0] == 2) {
      t_->get_progress(ctx_, seen);
      t_->stop_drawing(ctx_);  // as the library does from another thread
    }
  };
  EXPECT_EQ(t_->draw_page(ctx_, 1, 1, &slot, area, 1000), 0);
  g_progress_hook = nullptr;
  EXPECT_GT(calls, 2);
  EXPECT_EQ(seen[0], 2) << "the band pair of the drawing reached the context";
  EXPECT_GT(seen[1], 2);
  // Starting from -1 shows that the zero was written by the call and not left over.
  int32_t after[2] = {-1, -1};
  EXPECT_EQ(t_->get_progress(ctx_, after), 0) << "cleared after the drawing";
  EXPECT_EQ(after[1], 0);
  // The earlier stop must not carry over: the same slot and area now succeed.
  EXPECT_EQ(t_->draw_page(ctx_, 1, 1, &slot, area, 1000), 1) << "the next drawing runs again";
}

// The poster overview against the tiles drawn by the test one by one into a
// grid: each tile's picture without its overlap, cells left to right, or
// right to left on a mirrored sheet.
class PosterOverviewTest : public PreviewPicturesTest {
 protected:
  // Builds the expected overview tile by tile at the resolution the preview should choose, then
  // asks for the real one and compares. It returns void so that a failed step can end it at once.
  void CheckOverview(bool mirrored) {
    OpenPreview(JobKind::kText, [mirrored](quillent::PropertyAccessor& a) {
      a.SetPagesPerSheet(-1);  // a poster of four tiles
      if (mirrored) a.StoreSettingFeatureBits(static_cast<int16_t>(a.SettingFeatureBits() | 0x8));
    });
    PreviewJobInfo info{};
    ASSERT_EQ(t_->get_page_info(ctx_, 1, &info), 1);
    ASSERT_EQ(info.layout_number, -4);
    ASSERT_EQ(info.mirrored, mirrored ? 1 : 0);
    const int tiles = 4, grid = 2;
    const int resolution = SheetResolution();
    EXPECT_EQ(info.resolution, resolution);
    const PreviewRect area = Sheet();
    const int zoom = 2000;
    // The zoom of one tile: z x dx / 10000 x 10000 / (2 dx), the larger of
    // the two directions, here the same.
    const int64_t dx = area.right, dy = area.bottom;
    // The order of the divisions matters, since each one cuts off. With dx = 6000 and zoom 2000:
    // 2000 x 6000 / 10000 = 1200, times 10000, divided by 2 x 6000, gives m = 1000, a tenth of the
    // sheet's resolution for each tile.
    const int64_t m = std::max(((zoom * dx / 10000) * 10000) / (grid * dx), ((zoom * dy / 10000) * 10000) / (grid * dy));
    Reference ref;
    ASSERT_TRUE(OpenReference(static_cast<int>(resolution * m / 10000), &ref));
    const int64_t pw = ref.target.bitmap_width, ph = ref.target.bitmap_height;
    const int64_t sw = ref.target.printable_width, sh = ref.target.printable_height;
    // Each tile's overlap from the sheet's extended placements (byte 88).
    std::vector<uint8_t> placements(static_cast<size_t>(tiles) * 244);
    ASSERT_NE(properties_->GetOption(ref.properties, 4, 2, placements.data(), static_cast<int>(placements.size())), -1);
    std::vector<PreviewRect> inner;
    for (int i = 0; i < tiles; ++i) {
      // Left and top are rounded up by way of tenths, right and bottom are cut off, so the overlap
      // stays outside. With pw = 600, sw = 6000 and v = 25, the left edge is 25 tenths, so 3, and
      // the right edge is 597.5, so 597.
      const int64_t v = Le32(placements.data() + i * 244 + 88);
      inner.push_back({static_cast<int32_t>((pw * v * 10 / sw + 9) / 10), static_cast<int32_t>((ph * v * 10 / sh + 9) / 10),
                       static_cast<int32_t>(pw * (sw - v) / sw), static_cast<int32_t>(ph * (sh - v) / sh)});
    }
    const int64_t w = inner[0].right - inner[0].left, h = inner[0].bottom - inner[0].top;
    // The grid has one cell width for all tiles, so a tile of another width could not be copied
    // into it.
    for (const PreviewRect& r : inner) ASSERT_EQ(r.right - r.left, w) << "tiles of one size";
    const int64_t ow = grid * w, oh = grid * h;
    // Prefilled with the canary, so a cell that no tile reached would show up as a difference.
    std::vector<uint8_t> expected(Row(ow) * static_cast<size_t>(oh), kCanary);
    std::vector<std::vector<uint8_t>> drawn;
    for (int i = 0; i < tiles; ++i) {
      drawn.push_back(DrawReference(ref, SheetSelect{12, 1, static_cast<uint32_t>(i)}, static_cast<int32_t>(w),
                                    static_cast<int32_t>(h), inner[static_cast<size_t>(i)]));
      const std::vector<uint8_t>& tile = drawn.back();
      ASSERT_FALSE(tile.empty());
      // Tile 1 goes to row 0, column 1, or column 0 when mirrored. Only the column depends on the
      // mirror; rows fill from the top either way.
      const int row = i / grid, column = mirrored ? grid - 1 - i % grid : i % grid;
      // Rows are copied one at a time because the tile's rows and the grid's have different
      // strides; the tile's padding is left behind.
      for (int64_t y = 0; y < h; ++y)
        std::memcpy(expected.data() + static_cast<size_t>(row * h + y) * Row(ow) + static_cast<size_t>(column * w) * 3,
                    tile.data() + static_cast<size_t>(y) * Row(w), static_cast<size_t>(w) * 3);
    }
    CloseReference(&ref);
    EXPECT_NE(drawn[0], drawn[1]) << "the tiles differ, so their cells matter";

    // The size is asked through the same poster call that draws, and must cover the whole grid of
    // ow x oh pixels, not one tile.
    const uint32_t needed = NeededSize(1, area, zoom, true);
    ASSERT_EQ(needed, 40 + static_cast<uint64_t>(oh) * Row(ow));
    std::vector<uint8_t> bits(needed, kCanary);
    PreviewBitmapSlot slot{bits.data(), needed, nullptr, 0};
    ASSERT_EQ(t_->draw_page_ex(ctx_, 1, 1, &slot, area, zoom, 1), 1);
    EXPECT_EQ(Le32(bits.data() + 4), ow);
    EXPECT_EQ(Le32(bits.data() + 8), -oh);
    ExpectSamePicture(bits, expected, ow, oh);
    EXPECT_GT(InkedBytes(expected), 0u);
    overview_ = bits;
  }
  std::vector<uint8_t> overview_;
};

TEST_F(PosterOverviewTest, TilesLandInTheirCellsLeftToRight) { CheckOverview(false); }

// Tiles 0 and 1 swap places in the upper row, as do 2 and 3 in the lower one; the pixels within a
// tile are compared as the reference drew them.
TEST_F(PosterOverviewTest, TheTilesOfAMirroredSheetLandRightToLeft) { CheckOverview(true); }

}  // namespace
}  // namespace varnokel::testing
