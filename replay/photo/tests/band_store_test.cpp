// The band store: recording pieces, assembling lines, releasing pieces.
#include <gtest/gtest.h>

#include "band_store.h"
#include "context.h"
#include "photo_fixtures.h"
#include "pipeline.h"

namespace photo {
namespace {

using testing::Format;
using testing::MakeReady;
using testing::Picture;
using testing::Session;

// One piece offered to a 100 x 100 image, and the rectangle its node must hold after clipping. The
// last two fields say how far clipping moves the node's pointer into the piece's memory.
struct ClipCase {
  const char* name;
  bool bottom_up;
  int32_t x, y, w, h;
  bool recorded;
  int32_t nx, ny, nw, nh;
  ptrdiff_t pointer_offset;  // in pixels of the piece's first line, and lines
  int32_t skipped_lines;
};

TEST(BandStore, PutClipsToTheImage) {
  const ClipCase cases[] = {
      {"left of the image", false, -5, 0, 20, 4, true, 0, 0, 15, 4, 5, 0},
      {"bottom-up, below the bottom", true, 0, 90, 10, 20, true, 0, 90, 10, 10, 0, 10},
      {"bottom-up, above the top", true, 0, -3, 10, 10, true, 0, 0, 10, 7, 0, 0},
      {"top-down, above the top", false, 0, -3, 10, 10, true, 0, 0, 10, 7, 0, 3},
      {"top-down, below the bottom", false, 0, 95, 10, 10, true, 0, 95, 10, 5, 0, 0},
      {"right of the image", false, 95, 0, 10, 1, true, 95, 0, 5, 1, 0, 0},
      {"inside", false, 10, 20, 30, 40, true, 10, 20, 30, 40, 0, 0},
      {"past the right edge", false, 100, 0, 10, 10, false, 0, 0, 0, 0, 0, 0},
      {"before the left edge", false, -10, 0, 10, 10, false, 0, 0, 0, 0, 0, 0},
      {"above", false, 0, -10, 10, 10, false, 0, 0, 0, 0, 0, 0},
      {"below", false, 0, 100, 10, 10, false, 0, 0, 0, 0, 0, 0},
      {"no columns", false, 10, 10, 0, 10, false, 0, 0, 0, 0, 0, 0},
      {"no lines", false, 10, 10, 10, 0, false, 0, 0, 0, 0, 0, 0},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    MakeReady(session, Format(100, 100, 2 | (c.bottom_up ? kLayoutBottomUp : 0)));
    BandStore* store = session.context->store;
    const ImageFormat piece = Format(c.w, c.h, 2, 400);
    static uint8_t pixels[1];
    // A piece that misses the image, or has no columns or lines, is not an error: the call still
    // returns 0, and only the piece count shows that nothing was recorded.
    ASSERT_EQ(CorrectionPutBand(session.context, c.x, c.y, &piece, pixels), 0);
    EXPECT_EQ(store->pieces, c.recorded ? 1 : 0);
    if (!c.recorded) continue;
    const BandNode& n = *store->first;
    EXPECT_EQ(n.in_use, 1);
    EXPECT_EQ(n.x, c.nx);
    EXPECT_EQ(n.y, c.ny);
    EXPECT_EQ(n.width, c.nw);
    EXPECT_EQ(n.height, c.nh);
    EXPECT_EQ(n.bytes_per_line, 400);
    // The node points into the caller's memory, not at a copy. Cutting 5 columns on the left moves
    // it 5 x 3 = 15 bytes. A top-down piece skips lines cut at the top, 3 x 400 = 1200 bytes; a
    // bottom-up piece skips those cut at the bottom, 10 x 400 = 4000, because its lowest line
    // comes first in memory.
    EXPECT_EQ(n.pixels - pixels, c.pointer_offset * 3 + c.skipped_lines * 400);
  }
}

// Pulls the lines of a rectangle straight from the store.
struct Pull {
  BandStore* store;
  const StageTable* table;
  std::vector<std::vector<uint8_t>> bytes;
  std::vector<std::vector<int32_t>> values;

  // Calls begin on a rectangle with inclusive corners, then first_line once, then next_line. Stops
  // at the first status that is not 0, so a refused rectangle returns its code. Lines are
  // appended, never cleared: after a second Run, index 0 would still be the old first line.
  int32_t Run(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t lines) {
    const StageTable* t = table;
    if (int32_t status = t->begin(store, x0, y0, x1, y1); status != 0) return status;
    // The rectangle's own width is x1 - x0 + 1; the other two are the pad pixels on its right.
    // Columns 1 to 5 give 7.
    const size_t n = static_cast<size_t>(x1 - x0 + 3);
    for (int32_t i = 0; i < lines; ++i) {
      uint8_t* b = nullptr;
      int32_t* v = nullptr;
      const int32_t status = i == 0 ? t->first_line(store, &b, &v) : t->next_line(store, &b, &v);
      if (status != 0) return status;
      // Copied at once, so that earlier lines can be compared later whatever next_line does with
      // the buffers.
      bytes.emplace_back(b, b + 3 * n);
      values.emplace_back(v, v + 3 * n);
    }
    return 0;
  }
};

class BandStoreLines : public ::testing::Test {
 protected:
  // Must come before Put and Run, which use the context, store and table it sets up.
  void Ready(int32_t w, int32_t h, uint32_t layout) {
    MakeReady(session, Format(w, h, layout));
    pull.store = session.context->store;
    pull.table = session.context->head->first.table;
  }
  // The store keeps a pointer to the bits, so p must stay alive until the last line has been
  // pulled.
  int32_t Put(int32_t x, int32_t y, Picture& p) {
    return CorrectionPutBand(session.context, x, y, &p.format, p.bits());
  }
  Session session;
  Pull pull;
};

Picture Solid(int32_t w, int32_t h, uint32_t layout, uint8_t r, uint8_t g, uint8_t b) {
  Picture p(Format(w, h, layout), 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) p.SetRgb(x, y, r, g, b);
  return p;
}

TEST_F(BandStoreLines, UncoveredPixelsAreWhiteAndLaterPiecesWin) {
  Ready(10, 4, 1);
  Picture red = Solid(4, 4, 1, 200, 0, 0);
  Picture blue = Solid(3, 2, 1, 0, 0, 150);
  ASSERT_EQ(Put(0, 0, red), 0);
  ASSERT_EQ(Put(2, 1, blue), 0);
  ASSERT_EQ(pull.Run(0, 0, 7, 3, 4), 0);
  auto px = [&](int line, int x) {
    const uint8_t* p = &pull.bytes[line][3 * x];
    return std::tuple{p[0], p[1], p[2]};
  };
  EXPECT_EQ(px(0, 0), std::tuple(200, 0, 0));
  EXPECT_EQ(px(0, 3), std::tuple(200, 0, 0));
  EXPECT_EQ(px(0, 4), std::tuple(255, 255, 255));
  EXPECT_EQ(px(1, 1), std::tuple(200, 0, 0));
  EXPECT_EQ(px(1, 2), std::tuple(0, 0, 150));
  EXPECT_EQ(px(1, 4), std::tuple(0, 0, 150));
  EXPECT_EQ(px(2, 3), std::tuple(0, 0, 150));
  EXPECT_EQ(px(3, 2), std::tuple(200, 0, 0));
  EXPECT_EQ(px(3, 7), std::tuple(255, 255, 255));
}

TEST_F(BandStoreLines, PadsRepeatTheLastPixelAndTheLastLine) {
  Ready(8, 8, 2);
  Picture p = testing::PalettePicture(8, 8, 2, 7);
  ASSERT_EQ(Put(0, 0, p), 0);
  ASSERT_EQ(pull.Run(1, 2, 5, 4, 6), 0);
  for (int line = 0; line < 6; ++line) {
    SCOPED_TRACE(line);
    const int32_t y = std::min(2 + line, 4);  // lines after y1 repeat the last
    for (int x = 0; x < 7; ++x) {
      uint8_t rgb[3];
      p.Rgb(1 + std::min(x, 4), y, rgb);  // the two pixels after x1 repeat x1
      EXPECT_EQ(pull.bytes[line][3 * x], rgb[0]) << x;
      EXPECT_EQ(pull.bytes[line][3 * x + 1], rgb[1]) << x;
      EXPECT_EQ(pull.bytes[line][3 * x + 2], rgb[2]) << x;
    }
  }
}

TEST_F(BandStoreLines, ValueLinesHoldLumaAndColourDifferences) {
  Ready(4, 1, 1);
  Picture p(Format(4, 1, 1), 0);
  const uint8_t colours[4][3] = {{255, 255, 255}, {255, 0, 0}, {0, 0, 255}, {10, 200, 30}};
  for (int x = 0; x < 4; ++x) p.SetRgb(x, 0, colours[x][0], colours[x][1], colours[x][2]);
  ASSERT_EQ(Put(0, 0, p), 0);
  ASSERT_EQ(pull.Run(0, 0, 3, 0, 1), 0);
  for (int x = 0; x < 4; ++x) {
    SCOPED_TRACE(x);
    const int32_t r = colours[x][0], g = colours[x][1], b = colours[x][2];
    // The weights add up to 128, so the shift by 7 gives a grey its own level and both differences
    // 0. Red gives 9690 >> 7 = 75 with differences 180 and -75, so the values must be signed.
    const int32_t y = (38 * r + 76 * g + 14 * b) >> 7;
    EXPECT_EQ(pull.values[0][3 * x], y);
    EXPECT_EQ(pull.values[0][3 * x + 1], r - y);
    EXPECT_EQ(pull.values[0][3 * x + 2], b - y);
  }
}

TEST_F(BandStoreLines, BottomUpImageLines) {
  Ready(3, 5, 2 | kLayoutBottomUp);
  Picture p = testing::PalettePicture(3, 5, 2 | kLayoutBottomUp, 3);
  // Two pieces of the image, each in the image's order: lines 0-1 and 2-4.
  Picture top(Format(3, 2, 2 | kLayoutBottomUp), 0), bottom(Format(3, 3, 2 | kLayoutBottomUp), 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 3; ++x) {
      uint8_t rgb[3];
      p.Rgb(x, y, rgb);
      (y < 2 ? top : bottom).SetRgb(x, y < 2 ? y : y - 2, rgb[0], rgb[1], rgb[2]);
    }
  ASSERT_EQ(Put(0, 0, top), 0);
  ASSERT_EQ(Put(0, 2, bottom), 0);
  ASSERT_EQ(pull.Run(0, 0, 2, 4, 5), 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 3; ++x) {
      SCOPED_TRACE(::testing::Message() << x << "," << y);
      uint8_t rgb[3];
      p.Rgb(x, y, rgb);
      EXPECT_EQ(pull.bytes[y][3 * x], rgb[0]);
      EXPECT_EQ(pull.bytes[y][3 * x + 2], rgb[2]);
    }
}

TEST_F(BandStoreLines, RectanglesBeyondTheBuffersAreRefused) {
  Ready(10, 10, 2);
  EXPECT_EQ(pull.Run(-1, 0, 5, 5, 1), 11);
  EXPECT_EQ(pull.Run(5, 0, 4, 5, 1), 11);
  EXPECT_EQ(pull.Run(0, 5, 4, 4, 1), 11);
  // A rectangle may reach past the image on the right, up to and including x1 = width +
  // kStoreRightSlack; one column more is refused.
  EXPECT_EQ(pull.Run(0, 0, 10 + kStoreRightSlack + 1, 0, 1), 11);
  EXPECT_EQ(pull.Run(0, 0, 10 + kStoreRightSlack, 0, 1), 0);
}

TEST_F(BandStoreLines, ManyPiecesGrowTheNodeListOnce) {
  Ready(400, 4, 2);
  BandStore* store = session.context->store;
  Picture p = Solid(1, 1, 2, 1, 2, 3);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(Put(i, 0, p), 0);
  EXPECT_EQ(store->pieces, 300);
  // Counts node blocks, not nodes: 300 pieces overflow one block and fit in two.
  EXPECT_EQ(store->first_page->used, 2);
  const size_t blocks = LiveBlockCount();
  ASSERT_EQ(CorrectionReleaseBands(session.context, 0, 0, 399, 3), 0);
  EXPECT_EQ(store->pieces, 0);
  EXPECT_EQ(store->first_page->used, 2);
  EXPECT_EQ(LiveBlockCount(), blocks) << "node blocks stay until the store goes";
  // Released nodes serve again: many more rounds add no block.
  for (int round = 0; round < 5; ++round) {
    // At most 300 pieces live at once. Without reuse, these 1500 puts would need new blocks and
    // raise the count above 2.
    for (int i = 0; i < 300; ++i) ASSERT_EQ(Put(i, 0, p), 0);
    ASSERT_EQ(CorrectionReleaseBands(session.context, 0, 0, 399, 3), 0);
  }
  EXPECT_EQ(store->first_page->used, 2);
}

TEST_F(BandStoreLines, EveryNodeInUseThenReleasedIsReused) {
  Ready(300, 1, 2);
  BandStore* store = session.context->store;
  Picture p = Solid(1, 1, 2, 1, 2, 3);
  for (int i = 0; i < kNodesPerBlock; ++i) ASSERT_EQ(Put(i, 0, p), 0);
  // With every node taken there is no free one to point at. The release below must make its ten
  // nodes findable again, or the next put would open a second block.
  EXPECT_EQ(store->cursor, nullptr);
  ASSERT_EQ(CorrectionReleaseBands(session.context, 0, 0, 9, 0), 0);
  EXPECT_EQ(store->pieces, kNodesPerBlock - 10);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Put(i, 0, p), 0);
  EXPECT_EQ(store->first_page->used, 1);
}

TEST_F(BandStoreLines, ReleaseDropsOnlyPiecesWhollyInside) {
  Ready(20, 20, 2);
  Picture p = Solid(10, 10, 2, 9, 9, 9);
  ASSERT_EQ(Put(0, 0, p), 0);
  ASSERT_EQ(Put(10, 10, p), 0);
  // Corners are inclusive. The piece at 0 to 9 lies inside 0 to 14 and goes; the one at 10 to 19
  // sticks out and stays.
  ASSERT_EQ(CorrectionReleaseBands(session.context, 0, 0, 14, 14), 0);
  EXPECT_EQ(session.context->store->pieces, 1);
  ASSERT_EQ(CorrectionReleaseBands(session.context, 0, 0, 8, 9), 0);
  EXPECT_EQ(session.context->store->pieces, 1) << "a partly covered piece stays";
  ASSERT_EQ(CorrectionReleaseBands(session.context, 0, 0, 19, 19), 0);
  EXPECT_EQ(session.context->store->pieces, 0);
  ASSERT_EQ(pull.Run(0, 0, 19, 0, 1), 0);
  for (uint8_t v : pull.bytes[0]) ASSERT_EQ(v, 255) << "nothing left to read";
}

}  // namespace
}  // namespace photo
