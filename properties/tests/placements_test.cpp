// Placements of replay option 4 as one table: each case sets up a sheet
// and lists the records it must give, worked out by hand from the layout
// rules (origins, clip rectangles, edge flags, print flags, order).
#include <cstring>
#include <functional>
#include <vector>

#include "block_fixture.h"
#include "placements.h"
#include "replay_options.h"

namespace quillent::testing {
namespace {

struct Expect {
  int32_t print, x, y;
  int32_t clip[4];
  int32_t edges[4];
};

struct PlacementCase {
  const char* name;
  int kind;
  std::function<void(PropertyAccessor&, PropertyBlock&)> setup;
  std::vector<Expect> records;
};

class PlacementsTest : public BlockTest {
 protected:
  // Printable W x H dots at 720 dpi (no margins), a page of w x h dots, no
  // scaling, simplex.
  void Sheet(int32_t W, int32_t H, int32_t w, int32_t h) {
    ResetDevMode();
    std::memset(&block().auto_rotated, 0, 7 * sizeof(int32_t));
    SetPage(720, 720, W, H, 0, 0, 0, 0);
    acc().StoreDocWidth(w);
    acc().StoreDocHeight(h);
    const int32_t zero[4] = {};
    acc().StoreDocMargins(zero);
    acc().StoreWatermarkRect(zero);
    acc().StoreOrientation(1);
    acc().StoreScaleFlags(0);
    acc().StoreRotate180(0);
    acc().StorePrintFlags(0);
    acc().StoreDuplex(1);
    acc().StoreFolded(0);
    acc().StoreTwoUpFlags(0);
    acc().StoreLayoutOrder(0);
    acc().StorePosterFlags(0);
    acc().StoreRenderExtentX(0);
    acc().StoreRenderExtentY(0);
  }

  void Check(const PlacementCase& c) {
    SCOPED_TRACE(c.name);
    Sheet(4000, 6000, 3000, 5000);
    c.setup(acc(), block());
    const int record = c.kind == 2 ? kPlacementSizeExtended : kPlacementSize;
    const int n = static_cast<int>(c.records.size());
    std::vector<uint8_t> out(static_cast<size_t>(n * record) + 8, 0xAB);
    ASSERT_EQ(std::abs(Get(4, c.kind, nullptr, 0)), n * record);
    EXPECT_EQ(FillPlacements(block(), acc(), c.kind, out.data(), n * record), n);
    for (int i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      const uint8_t* r = out.data() + i * record;
      auto word = [&](int k) { return devdata::GetI32(r, 4 * static_cast<size_t>(k)); };
      const Expect& e = c.records[static_cast<size_t>(i)];
      EXPECT_EQ(word(placement::kPrint), e.print);
      EXPECT_EQ(word(placement::kOrigin), e.x);
      EXPECT_EQ(word(placement::kOrigin + 1), e.y);
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(word(placement::kClip + k), e.clip[k]) << "clip " << k;
        EXPECT_EQ(word(placement::kFrame + k), e.clip[k]) << "frame " << k;
        EXPECT_EQ(word(placement::kEdges + k), e.edges[k]) << "edge " << k;
      }
    }
    for (size_t i = static_cast<size_t>(n * record); i < out.size(); ++i) ASSERT_EQ(out[i], 0xAB);
  }
};

TEST_F(PlacementsTest, Layouts) {
  // Poster 2 x 2 on a 4000 x 6000 sheet, page 3000 x 5000, no flags:
  // r = (8000 - 3000) / 2 = 2500, v = (12000 - 5000) / 2 = 3500; tile
  // (B, C) at (r - 4000 B, v - 6000 C).
  const std::vector<Expect> poster = {
      {1, 2500, 3500, {2500, 3500, 4000, 6000}, {0, 0, 0, 0}},
      {1, -1500, 3500, {0, 3500, 1500, 6000}, {0, 0, 0, 0}},
      {1, 2500, -2500, {2500, 0, 4000, 2500}, {0, 0, 0, 0}},
      {1, -1500, -2500, {0, 0, 1500, 2500}, {0, 0, 0, 0}},
  };
  std::vector<Expect> deselected = poster;
  deselected[1].print = 0;
  // Poster flags 0xF at 720 dpi: m = 40, e = 284, d = 196, f = 168;
  // t = 284 + 2 (40 + 392) = 1148, r = (8000 - 1148 - 3000) / 2 = 1926,
  // v = (12000 - 1148 - 5000) / 2 = 2926; the step between tiles is
  // 4000 - 284 - 392 = 3324 across and 6000 - 676 = 5324 down.
  const std::vector<Expect> cut_poster = {
      {1, 2122, 3122, {2122, 3122, 3804, 5804}, {0, 0, 1, 1}},
      {1, -1202, 3122, {196, 3122, 1878, 5804}, {1, 0, 0, 1}},
      {1, 2122, -2202, {2122, 196, 3804, 2878}, {0, 1, 1, 0}},
      {1, -1202, -2202, {196, 196, 1878, 2878}, {1, 1, 0, 0}},
  };
  // Four up: cells 2000 x 3000, page 1600 x 2400 centred in each:
  // top-left (200, 300), top-right (2200, 300), bottom-left (200, 3300),
  // bottom-right (2200, 3300).
  const Expect tl = {1, 200, 300, {200, 300, 1800, 2700}, {1, 1, 1, 1}};
  const Expect tr = {1, 2200, 300, {2200, 300, 3800, 2700}, {1, 1, 1, 1}};
  const Expect bl = {1, 200, 3300, {200, 3300, 1800, 5700}, {1, 1, 1, 1}};
  const Expect br = {1, 2200, 3300, {2200, 3300, 3800, 5700}, {1, 1, 1, 1}};
  auto four_up = [](int order) {
    return [order](PropertyAccessor& a, PropertyBlock&) {
      a.StorePagesPerSheet(3);
      a.StoreTwoUpFlags(static_cast<uint16_t>(0x100 | order));
      a.StoreDocWidth(1600);
      a.StoreDocHeight(2400);
    };
  };

  const PlacementCase cases[] = {
      {"2 x 2 poster", 1, [](PropertyAccessor& a, PropertyBlock&) { a.StorePagesPerSheet(-1); }, poster},
      {"2 x 2 poster, tile 1 deselected", 1,
       [](PropertyAccessor& a, PropertyBlock&) {
         a.StorePagesPerSheet(-1);
         a.StoreLayoutOrder(0x2);
       },
       deselected},
      {"2 x 2 poster with cut margins and frames", 1,
       [](PropertyAccessor& a, PropertyBlock&) {
         a.StorePagesPerSheet(-1);
         a.StorePosterFlags(0xF);
       },
       cut_poster},
      {"4-up, order 0", 1, four_up(0), {tl, tr, bl, br}},
      {"4-up, order 1", 1, four_up(1), {tr, tl, br, bl}},
      {"4-up, order 2", 1, four_up(2), {tl, bl, tr, br}},
      {"4-up, order 3", 1, four_up(3), {tr, br, tl, bl}},
      // Two up on a wide printable area in portrait: turn code 3, a quarter
      // turn, so the sheet is 4000 x 6000 and the cells 4000 x 3000, one
      // below the other; page 3000 x 2000 at (500, 500) and (500, 3500).
      {"2-up stacked", 1,
       [](PropertyAccessor& a, PropertyBlock&) {
         a.StorePaperWidthDots(6000);
         a.StorePaperHeightDots(4000);
         a.StorePagesPerSheet(2);
         a.StoreDocWidth(3000);
         a.StoreDocHeight(2000);
       },
       {{1, 500, 500, {500, 500, 3500, 2500}, {0, 0, 0, 0}}, {1, 500, 3500, {500, 3500, 3500, 5500}, {0, 0, 0, 0}}}},
      // One page centred: (4000 - 3000) / 2, (6000 - 5000) / 2.
      {"one page", 1, [](PropertyAccessor&, PropertyBlock&) {},
       {{1, 500, 500, {500, 500, 3500, 5500}, {0, 0, 0, 0}}}},
      {"one page on continuous paper with cut lines", 1,
       [](PropertyAccessor& a, PropertyBlock&) { a.StorePrintFlags(0x1 | 0x1000 | 0x400); },
       {{1, 500, 500, {500, 500, 3500, 5500}, {0, 2, 0, 2}}}},
      {"percent-scaled page", 1, [](PropertyAccessor& a, PropertyBlock&) { a.StoreScaleFlags(0x1); },
       {{1, 0, 0, {0, 0, 4000, 6000}, {0, 0, 0, 0}}}},
      // Folded two-sided on a wide area: sheet 4000 x 6000 after the
      // quarter turn, cells 4000 x 3000 stacked, binding margin 1 inch
      // (100 x 0.01 in = 360 / 360 in = 720 dots); page 3000 x 2000:
      // a = 500, b = (3000 - 720 - 2000) / 2 = 140; positions (500, 140)
      // and (500, 720 + 3000 + 140). Binding edge 1 on a front: record 0
      // takes the first.
      {"folded two-sided", 1,
       [](PropertyAccessor& a, PropertyBlock&) {
         a.StorePaperWidthDots(6000);
         a.StorePaperHeightDots(4000);
         a.StoreDuplex(2);
         a.StoreFolded(1);
         a.StoreBindingEdge(1);
         a.StoreBindingUnit(0);
         a.StoreBindingMargin(100);
         a.StoreDocWidth(3000);
         a.StoreDocHeight(2000);
       },
       {{1, 500, 140, {500, 140, 3500, 2140}, {0, 0, 0, 0}}, {1, 500, 3860, {500, 3860, 3500, 5860}, {0, 0, 0, 0}}}},
      {"folded two-sided, binding edge 2", 1,
       [](PropertyAccessor& a, PropertyBlock&) {
         a.StorePaperWidthDots(6000);
         a.StorePaperHeightDots(4000);
         a.StoreDuplex(2);
         a.StoreFolded(1);
         a.StoreBindingEdge(2);
         a.StoreBindingUnit(0);
         a.StoreBindingMargin(100);
         a.StoreDocWidth(3000);
         a.StoreDocHeight(2000);
       },
       {{1, 500, 3860, {500, 3860, 3500, 5860}, {0, 0, 0, 0}}, {1, 500, 140, {500, 140, 3500, 2140}, {0, 0, 0, 0}}}},
  };
  for (const PlacementCase& c : cases) Check(c);
}

TEST_F(PlacementsTest, WatermarkRectangleAndPageSize) {
  Sheet(4000, 6000, 3000, 5000);
  const int32_t rect[4] = {2500, 4000, 7500, 6000};
  acc().StoreWatermarkRect(rect);
  int32_t r[kPlacementWords] = {};
  ASSERT_EQ(FillPlacements(block(), acc(), 1, r, sizeof(r)), 1);
  // Origin (500, 500); 2500 / 10000 of 3000 = 750, 4000 / 10000 of 5000 =
  // 2000, 7500 / 10000 of 3000 = 2250, 6000 / 10000 of 5000 = 3000.
  EXPECT_EQ(r[placement::kWatermark + 0], 1250);
  EXPECT_EQ(r[placement::kWatermark + 1], 2500);
  EXPECT_EQ(r[placement::kWatermark + 2], 2750);
  EXPECT_EQ(r[placement::kWatermark + 3], 3500);
  EXPECT_EQ(r[placement::kPageSize], 3000);
  EXPECT_EQ(r[placement::kPageSize + 1], 5000);
}

TEST_F(PlacementsTest, GuideMarksOfACutPoster) {
  Sheet(4000, 6000, 3000, 5000);
  acc().StorePagesPerSheet(-1);
  acc().StorePosterFlags(0xF);
  std::vector<int32_t> out(4 * kPlacementSizeExtended / 4, 0);
  ASSERT_EQ(FillPlacements(block(), acc(), 2, out.data(), 4 * kPlacementSizeExtended), 4);
  // d = 196, e = 284, f = 168, K = 480 on a 4000 x 6000 sheet.
  const int32_t marks[8][5] = {
      {6, 196, 0, 480, 168},       {14, 3520, 0, 3804, 168},    {7, 3832, 196, 4000, 480},
      {15, 3832, 5520, 4000, 5804}, {14, 3520, 5832, 3804, 6000}, {6, 196, 5832, 480, 6000},
      {15, 0, 5520, 168, 5804},    {7, 0, 196, 168, 480},
  };
  for (int tile = 0; tile < 4; ++tile)
    for (int m = 0; m < 8; ++m)
      for (int w = 0; w < 5; ++w)
        EXPECT_EQ(out[static_cast<size_t>(tile * 61 + placement::kGuides + 5 * m + w)], marks[m][w])
            << "tile " << tile << " mark " << m << " word " << w;
}

TEST_F(PlacementsTest, ExtendedFormOfOtherLayoutsHasZeroGuideMarks) {
  Sheet(4000, 6000, 1600, 2400);
  acc().StorePagesPerSheet(3);
  acc().StorePosterFlags(0xF);  // poster flags do not reach N-up records
  std::vector<int32_t> out(4 * 61, -7);
  ASSERT_EQ(FillPlacements(block(), acc(), 2, out.data(), 4 * kPlacementSizeExtended), 4);
  for (int tile = 0; tile < 4; ++tile)
    for (int w = placement::kGuides; w < 61; ++w) EXPECT_EQ(out[static_cast<size_t>(tile * 61 + w)], 0);
}

TEST_F(PlacementsTest, ShortBufferWritesOnlyWholeRecords) {
  Sheet(4000, 6000, 1600, 2400);
  acc().StorePagesPerSheet(3);
  struct {
    int kind, size, written;
  } cases[] = {{1, 0, 0},   {1, 83, 0},  {1, 84, 1},  {1, 167, 1}, {1, 250, 2},
               {1, 336, 4}, {2, 243, 0}, {2, 244, 1}, {2, 975, 3}, {2, 976, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " size " << c.size);
    const int record = c.kind == 2 ? kPlacementSizeExtended : kPlacementSize;
    std::vector<uint8_t> out(1200, 0xAB);
    EXPECT_EQ(FillPlacements(block(), acc(), c.kind, out.data(), c.size), c.written);
    for (size_t i = static_cast<size_t>(c.written * record); i < out.size(); ++i) ASSERT_EQ(out[i], 0xAB) << i;
    // Through the option: the full size is still the answer.
    std::fill(out.begin(), out.end(), 0xAB);
    EXPECT_EQ(Get(4, c.kind, out.data(), c.size), 4 * record);
    for (size_t i = static_cast<size_t>(c.written * record); i < out.size(); ++i) ASSERT_EQ(out[i], 0xAB) << i;
  }
}

}  // namespace
}  // namespace quillent::testing
