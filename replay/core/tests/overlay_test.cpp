// Page overlays: the line rules (frames, dashes, marks, diagonal runs), the
// items a placement and the print options make, watermark pictures from a
// file and from the data library, and the overlay drawn in one band and in
// many, in every band direction.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "band_cells.h"
#include "band_fakes.h"
#include "band_renderer.h"
#include "byte_sink.h"
#include "dirty_rect.h"
#include "draw_objects.h"
#include "driver_items.h"
#include "engine_fixture.h"
#include "overlay_source.h"
#include "placement_list.h"
#include "property_binder.h"
#include "replay_exception.h"
#include "sorvenic_store.h"

namespace tessaril {
namespace {

namespace rx = ReplayException;
using testing::LinesPlanner;

// "x1,y1,x2,y2 colour" of a line item, corners inclusive; "picture" else.
std::string Text(const OverlayItem& item) {
  if (item.ItemType() != kOverlayLineType) return "picture";
  const PixelRectData& d = static_cast<const LineItem&>(item).data();
  char colour[16];
  std::snprintf(colour, sizeof(colour), "%06X", d.colour);
  return std::to_string(d.x1) + "," + std::to_string(d.y1) + "," + std::to_string(d.x2) + "," + std::to_string(d.y2) +
         " " + colour;
}

std::vector<std::string> Texts(const OverlayPageSource& s) {
  std::vector<std::string> out;
  for (const auto& item : s.items()) out.push_back(Text(*item));
  return out;
}

using Lines = std::vector<std::string>;

// ---- line rules ---------------------------------------------------------------------

TEST(OverlayLinesTest, SolidFrameIsFourSides) {
  OverlayPageSource s(nullptr, 0, nullptr);
  const int32_t solid[4] = {1, 1, 1, 1};
  s.AddFrame(RECT{0, 0, 10, 5}, solid, 0x123456, 360, 360);
  // Columns 0 and 9 over rows 0-4, rows 0 and 4 over columns 0-9.
  EXPECT_EQ(Texts(s), (Lines{"0,0,0,4 123456", "0,0,9,0 123456", "9,0,9,4 123456", "0,4,9,4 123456"}));
  for (uint32_t i = 0; i < s.RecordCount(); ++i) {
    EXPECT_EQ(s.items()[i]->ItemType(), kOverlayLineType);
    EXPECT_EQ(s.RecordType(i), 0x0102);  // as a pixel-rectangle record
    DrawRecordKind kind{};
    const auto* d = static_cast<const PixelRectData*>(s.GetRecord(i, &kind));
    EXPECT_EQ(kind, DrawRecordKind::kPixelRect);
    EXPECT_EQ(d->mode.rop2, 13);
  }
  RecordRect bounds;
  s.RecordBounds(1, &bounds);
  EXPECT_EQ(bounds, (RecordRect{0, 0, 10, 1}));
}

struct SideCase {
  const char* name;
  RECT rect;
  int32_t styles[4];
  int32_t x_resolution, y_resolution;
  Lines items;
};

class OverlayFrameTest : public ::testing::TestWithParam<SideCase> {};

TEST_P(OverlayFrameTest, SidesFollowTheirStyles) {
  const SideCase& c = GetParam();
  OverlayPageSource s(nullptr, 0, nullptr);
  s.AddFrame(c.rect, c.styles, 0, c.x_resolution, c.y_resolution);
  EXPECT_EQ(Texts(s), c.items);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, OverlayFrameTest,
    ::testing::Values(
        // Dashes of 60/360 inch: 60 rows at 360 dpi, the white run cut at 100.
        SideCase{"dashed_cut", {0, 0, 5, 100}, {2, 0, 0, 6}, 360, 360, {"0,0,0,59 000000", "0,60,0,99 FFFFFF"}},
        // 0-300: dash, gap, dash, gap, then a last dash that ends the side.
        SideCase{"dashed_long",
                 {0, 0, 5, 300},
                 {2, 0, 0, 0},
                 720,
                 360,
                 {"0,0,0,59 000000", "0,60,0,119 FFFFFF", "0,120,0,179 000000", "0,180,0,239 FFFFFF",
                  "0,240,0,299 000000"}},
        // Horizontal sides dash by the x resolution: 120 columns at 720 dpi.
        SideCase{"dashed_across", {0, 0, 200, 8}, {0, 2, 0, 0}, 720, 360, {"0,0,119,0 000000", "120,0,199,0 FFFFFF"}},
        SideCase{"no_styles", {0, 0, 10, 10}, {0, 6, 0, 6}, 360, 360, {}},
        SideCase{"left_is_right", {4, 0, 4, 10}, {1, 1, 1, 1}, 360, 360, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OverlayLinesTest, UnknownStyleIsOutOfRange) {
  OverlayPageSource s(nullptr, 0, nullptr);
  const int32_t styles[4] = {1, 3, 1, 1};
  EXPECT_THROW(s.AddFrame(RECT{0, 0, 10, 10}, styles, 0, 360, 360), rx::OutOfRange);
}

TEST(OverlayLinesTest, DashesAtAResolutionTooLowForAPixelStillEnd) {
  OverlayPageSource s(nullptr, 0, nullptr);
  s.AddVertical(RECT{0, 0, 1, 6}, 2, 0, 5);  // 5 x 60 / 360 = 0
  EXPECT_EQ(Texts(s), (Lines{"0,0,0,0 000000", "0,1,0,1 FFFFFF", "0,2,0,2 000000", "0,3,0,3 FFFFFF",
                             "0,4,0,4 000000", "0,5,0,5 FFFFFF"}));
}

struct LineCase {
  const char* name;
  int32_t x0, y0, x1, y1;
  Lines items;
};

class OverlayRunTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(OverlayRunTest, LinesAreOnePixelRuns) {
  const LineCase& c = GetParam();
  OverlayPageSource s(nullptr, 0, nullptr);
  s.AddLine(c.x0, c.y0, c.x1, c.y1);
  EXPECT_EQ(Texts(s), c.items);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, OverlayRunTest,
    ::testing::Values(LineCase{"steep", 0, 0, 3, 9, {"0,0,0,2 000000", "1,3,1,5 000000", "2,6,2,8 000000"}},
                      LineCase{"flat", 0, 0, 9, 3, {"0,0,2,0 000000", "3,1,5,1 000000", "6,2,8,2 000000"}},
                      // Leftwards: runs stored from their start, filled between their corners.
                      LineCase{"leftwards", 3, 0, 0, 9, {"3,0,3,2 000000", "2,3,2,5 000000", "1,6,1,8 000000"}},
                      LineCase{"vertical", 2, 0, 2, 5, {}},
                      // Run ends round to the nearest: (10k + 1) / 3 gives 3, 7, 10
                      // (a truncating division would give 3, 6, 10).
                      LineCase{"steep_rounded", 0, 0, 3, 10, {"0,0,0,2 000000", "1,3,1,6 000000", "2,7,2,9 000000"}},
                      LineCase{"flat_rounded", 0, 0, 10, 3, {"0,0,2,0 000000", "3,1,6,1 000000", "7,2,9,2 000000"}},
                      LineCase{"leftwards_rounded", 3, 0, 0, 10,
                               {"3,0,3,2 000000", "2,3,2,6 000000", "1,7,1,9 000000"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OverlayLinesTest, MarksAndDiagonalsOfADecoration) {
  OverlayPageSource s(nullptr, 0, nullptr);
  // Flags & 3 = 2 over a 30 x 10 rectangle: lines at the right square's edge
  // (column 19) and its middle (column 24).
  s.AddMarks(2 | 8, RECT{0, 0, 30, 10}, 255, 0xFF0000);
  EXPECT_EQ(Texts(s), (Lines{"19,0,19,9 0000FF", "24,0,24,9 FF0000"}));
  OverlayPageSource rows(nullptr, 0, nullptr);
  // Flags & 3 = 3 over a 10 x 30 rectangle: rows 19 and 24.
  rows.AddMarks(3 | 8, RECT{0, 0, 10, 30}, 255, 0xFF0000);
  EXPECT_EQ(Texts(rows), (Lines{"0,19,9,19 0000FF", "0,24,9,24 FF0000"}));
  OverlayPageSource cross(nullptr, 0, nullptr);
  cross.AddDiagonals(2 | 4, RECT{0, 0, 30, 10});
  // From (19, 0) to (30, 10): ten runs of one row; and back up.
  ASSERT_EQ(cross.items().size(), 20u);
  EXPECT_EQ(Text(*cross.items()[0]), "19,0,19,0 000000");
  EXPECT_EQ(Text(*cross.items()[9]), "29,9,29,9 000000");
  OverlayPageSource none(nullptr, 0, nullptr);
  none.AddMarks(2 | 8, RECT{5, 5, 5, 9}, 255, 0);
  none.AddDiagonals(2 | 4, RECT{5, 5, 5, 9});
  EXPECT_TRUE(none.items().empty());
}

TEST(OverlayLinesTest, ARunGivenRightToLeftIsBoundedByThePixelsItFills) {
  OverlayPageSource s(nullptr, 0, nullptr);
  s.AddLine(5, 0, 0, 2);
  ASSERT_EQ(Texts(s), (Lines{"5,0,2,0 000000", "3,1,0,1 000000"}));
  RecordRect bounds;
  s.RecordBounds(0, &bounds);
  EXPECT_EQ(bounds, (RecordRect{2, 0, 6, 1}));
}

TEST(OverlaySourceTest, IndexesPastTheEndAreInvalidExceptForUnloading) {
  OverlayPageSource s(nullptr, 0, nullptr);
  s.AddLine(0, 0, 3, 9);
  DrawRecordKind kind{};
  EXPECT_EQ(s.SourceType(), 9);
  EXPECT_THROW(s.LoadRecord(3), rx::InvalidArg);
  EXPECT_THROW(s.GetRecord(3, &kind), rx::InvalidArg);
  EXPECT_THROW(s.RecordType(3), rx::InvalidArg);
  s.UnloadRecord(3);
  s.ReleasePage();
  EXPECT_EQ(s.RecordCount(), 0u);
}

// ---- pictures -----------------------------------------------------------------------

// A BMP file: header, information, table and pixels.
std::vector<uint8_t> Bmp(int32_t width, int32_t height, uint16_t bits, const std::vector<uint32_t>& table,
                         const std::vector<uint8_t>& pixels, int32_t pixel_offset = -1, uint16_t planes = 1) {
  spoolwriter::ByteSink s;
  const uint32_t offset = pixel_offset >= 0 ? uint32_t(pixel_offset) : uint32_t(54 + 4 * table.size());
  s.U8('B');
  s.U8('M');
  s.U32(static_cast<uint32_t>(54 + 4 * table.size() + pixels.size()));
  s.U32(0);
  s.U32(offset);
  s.U32(40);
  s.U32(static_cast<uint32_t>(width));
  s.U32(static_cast<uint32_t>(height));
  s.U16(planes);
  s.U16(bits);
  s.U32(0);
  s.U32(0);
  s.U32(0);
  s.U32(0);
  s.U32(static_cast<uint32_t>(table.size()));
  s.U32(0);
  for (uint32_t e : table) s.U32(e);
  for (uint8_t p : pixels) s.U8(p);
  return s.bytes();
}

// Kind 2 entries: offset pair, page rectangle, frame, edge styles,
// watermark rectangle, size pair, eight decorations.
struct Entry {
  int32_t origin[2] = {0, 0};
  RECT page{0, 0, 96, 72};
  RECT frame{};
  int32_t styles[4] = {};
  RECT watermark{};
  int32_t size[2] = {96, 72};
  struct Decoration {
    uint32_t flags;
    RECT r;
  } decorations[8] = {};
};

void PutEntry(uint8_t* at, const Entry& e) {
  auto put = [&](size_t offset, const void* p, size_t n) { std::memcpy(at + offset, p, n); };
  put(4, e.origin, 8);
  put(12, &e.page, 16);
  put(28, &e.frame, 16);
  put(44, e.styles, 16);
  put(60, &e.watermark, 16);
  put(76, e.size, 8);
  for (int i = 0; i < 8; ++i) {
    put(84 + 20 * i, &e.decorations[i].flags, 4);
    put(88 + 20 * i, &e.decorations[i].r, 16);
  }
}

class OverlayTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    root_.InstallModule("TestWatermarks.so");
    sorvenic::SetItem(testing::kPrinter, kItemPhotoData, "TestWatermarks");
    items_ = std::make_unique<DriverItems>(testing::kPrinter);
    binder_ = std::make_unique<PropertyLibraryBinder>(*items_);
    auto& p = state_.quillent.page;
    p.served = true;
    p.own_placements = true;
    p.geometry[0] = p.geometry[1] = 360;
    p.geometry[2] = 96, p.geometry[3] = 72;  // the printable area, where overlays are drawn
    state_.quillent.placement_count = 1;
    state_.quillent.placement_kind = 2;
  }
  void TearDown() override {
    source_.reset();
    list_.reset();
    binder_.reset();
    items_.reset();
    EngineFixture::TearDown();
  }
  HGLOBAL Properties() { return reinterpret_cast<HGLOBAL>(&properties_); }
  // The watermark of option 15: on, resource id, picture kind, colour,
  // density, path.
  void Watermark(int32_t kind, int32_t id, uint32_t colour, int16_t density, const std::string& path = "") {
    auto& p = state_.quillent.page;
    p.watermark_on = 1;
    std::memset(p.watermark, 0, sizeof(p.watermark));
    p.watermark[0] = 1;
    std::memcpy(p.watermark + WatermarkBlock::kResourceId, &id, 4);
    std::memcpy(p.watermark + WatermarkBlock::kPictureKind, &kind, 4);
    std::memcpy(p.watermark + WatermarkBlock::kColour, &colour, 4);
    std::memcpy(p.watermark + WatermarkBlock::kDensity, &density, 2);
    std::memcpy(p.watermark + WatermarkBlock::kPath, path.data(), std::min<size_t>(path.size(), 500));
  }
  OverlayPageSource& Prepare(const Entry& e, int flag = 0) {
    PutEntry(state_.quillent.page.placements, e);
    return PrepareAt(0, flag);
  }
  // The overlay of the page source placed by entry `index`.
  OverlayPageSource& PrepareAt(size_t index, int flag = 0) {
    source_.reset();
    list_ = std::make_unique<PlacementList>(Properties(), *binder_);
    source_ = std::make_unique<OverlayPageSource>(list_.get(), index, items_.get());
    source_->PreparePage(Properties(), binder_.get(), flag);
    return *source_;
  }
  const PictureItem& Picture() const { return static_cast<const PictureItem&>(*source_->items().at(0)); }

  // The overlay drawn band by band by the library's raster engine.
  std::vector<uint8_t> Draw(int direction, int32_t lines) {
    const IntPair size{96, 72}, res{360, 360};
    LinesPlanner planner(lines);
    planner.Init(direction, &size, &res, &res);
    DrawObjectReader objects(object_path_.c_str());
    ColorBandRenderer renderer;
    renderer.Begin(&objects, &planner);
    DirtyRectTracker tracker(planner);
    BandCellSet cells(planner);
    const PagePlacement placement{0, 0, 0, 0, size.x, size.y};
    cells.Bucket(*source_, placement, tracker);
    const size_t stride = BandRowBytes(*renderer.BufferHeader(0));
    std::vector<uint8_t> sheet(3 * 96 * 72, 0x77);
    renderer.MarkFirstBand();
    cells.Rewind();
    PageSource* sources[] = {source_.get()};
    BandCellSet* sets[] = {&cells};
    for (int32_t i = 0; i < planner.BandCount(); ++i) {
      const RECT band = planner.BandRect(i);
      renderer.ClearBand();
      renderer.RenderBand(sources, sets, std::span<const PagePlacement>(&placement, 1), &band);
      const uint8_t* bits = renderer.BufferBits(0);
      for (int32_t y = band.top; y < band.bottom; ++y)
        std::copy_n(bits + (y - band.top) * stride, 3 * (band.right - band.left),
                    sheet.begin() + (size_t(y) * 96 + band.left) * 3);
      cells.Advance();
    }
    return sheet;
  }
  static uint32_t At(const std::vector<uint8_t>& sheet, int32_t x, int32_t y) {
    const uint8_t* p = &sheet[(size_t(y) * 96 + x) * 3];
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];  // as a colour: blue high
  }

  std::unique_ptr<DriverItems> items_;
  std::unique_ptr<PropertyLibraryBinder> binder_;
  std::unique_ptr<PlacementList> list_;
  std::unique_ptr<OverlayPageSource> source_;
  int properties_ = 0;
};

TEST_F(OverlayTest, PlacementGivesTheFrameThenEachDecoration) {
  Entry e;
  e.frame = RECT{2, 3, 12, 8};
  e.styles[0] = 1;  // left side only
  e.decorations[0] = {2 | 8, RECT{40, 0, 70, 10}};
  e.decorations[1] = {3 | 4, RECT{0, 40, 10, 70}};
  state_.quillent.page.band_type = 1;
  Prepare(e);
  const Lines items = Texts(*source_);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0], "2,3,2,7 000000");
  // Decoration 0: its marks in the colours of a colour band, then its frame.
  EXPECT_EQ(items[1], "59,0,59,9 0000FF");
  EXPECT_EQ(items[2], "64,0,64,9 FF0000");
  EXPECT_EQ(items[3], "40,0,40,9 000000");
  // Decoration 1: its diagonals (no marks), then its frame.
  EXPECT_EQ(std::count(items.begin(), items.end(), "0,40,0,69 000000"), 1);
  // A tagged band has the colours of a colour band; a grey band, and any
  // other band type, draws the marks black.
  const struct {
    int32_t band_type;
    const char* first;
    const char* second;
  } colours[] = {{257, "59,0,59,9 0000FF", "64,0,64,9 FF0000"},
                 {2, "59,0,59,9 000000", "64,0,64,9 000000"},
                 {3, "59,0,59,9 000000", "64,0,64,9 000000"}};
  for (const auto& c : colours) {
    SCOPED_TRACE(c.band_type);
    state_.quillent.page.band_type = c.band_type;
    Prepare(e);
    EXPECT_EQ(Texts(*source_)[1], c.first);
    EXPECT_EQ(Texts(*source_)[2], c.second);
  }
  // A list of kind 1 carries no decorations.
  state_.quillent.placement_kind = 1;
  Prepare(e);
  EXPECT_EQ(Texts(*source_), (Lines{"2,3,2,7 000000"}));
}

// The k-th page source of a sheet takes the entry the document names for
// it (placement index + k): the frame of that entry, not of the first.
TEST_F(OverlayTest, EachOverlayReadsItsOwnPlacementEntry) {
  state_.quillent.placement_count = 2;
  Entry first, second;
  first.frame = RECT{2, 3, 12, 8};
  first.styles[0] = 1;
  second.frame = RECT{20, 30, 40, 50};
  second.styles[2] = 1;  // right side only
  PutEntry(state_.quillent.page.placements, first);
  PutEntry(state_.quillent.page.placements + 244, second);
  PrepareAt(1);
  EXPECT_EQ(Texts(*source_), (Lines{"39,30,39,49 000000"}));
  PrepareAt(0);
  EXPECT_EQ(Texts(*source_), (Lines{"2,3,2,7 000000"}));
}

// The line rules walked whole, as a model: "x1,y1,x2,y2" of every piece of
// a dashed vertical side at unit u, and of the runs of a steep line.
std::vector<std::array<int64_t, 4>> ModelDashes(int64_t x, int64_t top, int64_t bottom, int64_t u) {
  std::vector<std::array<int64_t, 4>> out;
  int64_t p = top;
  if (top + 2 * u < bottom) {
    for (;;) {
      out.push_back({x, p, x, p + u - 1});
      out.push_back({x, p + u, x, p + 2 * u - 1});
      p += 2 * u;
      if (p + 2 * u >= bottom) break;
    }
  }
  if (p < std::min(p + u, bottom)) out.push_back({x, p, x, std::min(p + u, bottom) - 1});
  if (p + u < std::min(p + 2 * u, bottom)) out.push_back({x, p + u, x, std::min(p + 2 * u, bottom) - 1});
  return out;
}

std::vector<std::array<int64_t, 4>> ModelSteepLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  std::vector<std::array<int64_t, 4>> out;
  const int64_t dx = x1 - x0, dy = y1 - y0, sx = dx < 0 ? -1 : 1;
  int64_t y = y0;
  for (int64_t k = 0; x0 + k * sx != x1; ++k) {
    int64_t next = y0 + ((k + 1) * dy * sx + dx / 2) / dx;
    if (dy > 0 ? next > y1 : next < y1) next = y1;
    out.push_back({x0 + k * sx, y, x0 + k * sx, next - 1});
    y = next;
  }
  return out;
}

TEST_F(OverlayTest, PiecesOutsideThePrintableAreaAreNotMade) {
  // A frame whose left side runs from a million rows above the page, dashed
  // at 72 dpi (units of 12), and a decoration a million pixels wide whose
  // first diagonal is steep.
  Entry e;
  e.frame = RECT{0, -1000000, 10, 100};
  e.styles[0] = 2;
  e.decorations[0] = {3 | 4, RECT{-1000000, 0, 40, 10}};
  state_.quillent.page.geometry[0] = state_.quillent.page.geometry[1] = 72;
  Prepare(e);
  // The side and the first diagonal make at most a page's worth of pieces.
  ASSERT_LT(source_->items().size(), 400u);
  auto made = std::vector<std::array<int64_t, 4>>();
  for (const auto& item : source_->items()) {
    const PixelRectData& d = static_cast<const LineItem&>(*item).data();
    made.push_back({d.x1, d.y1, d.x2, d.y2});
  }
  std::vector<std::array<int64_t, 4>> model = ModelDashes(0, -1000000, 100, 12);
  // Flags & 3 = 3: f = bottom - width - 1; the first diagonal runs from
  // (left, f) to (right, bottom).
  const auto diagonal = ModelSteepLine(-1000000, 10 - 1000040 - 1, 40, 10);
  model.insert(model.end(), diagonal.begin(), diagonal.end());
  auto inside = [](const std::array<int64_t, 4>& r) {
    return std::max(r[0], r[2]) >= 0 && std::min(r[0], r[2]) < 96 && std::max(r[1], r[3]) >= 0 &&
           std::min(r[1], r[3]) < 72;
  };
  // Every piece that shows is made, and nothing else the rules do not make.
  for (const auto& r : model) {
    if (!inside(r)) continue;
    EXPECT_NE(std::find(made.begin(), made.end(), r), made.end()) << r[0] << "," << r[1];
  }
  size_t from_the_rules = 0;
  for (const auto& r : made) from_the_rules += std::find(model.begin(), model.end(), r) != model.end();
  // The rest are the decoration's second diagonal and its frame.
  EXPECT_GE(from_the_rules, 10u);
}

TEST_F(OverlayTest, FilePictureFromTheWatermarkOption) {
  // 8 bits, 2 x 2; entry 0 black, entry 1 grey.
  const std::string path = folder_->Write("mark.bmp", Bmp(2, 2, 8, {0x000000, 0x00808080}, {0, 1, 0, 0, 1, 0, 0, 0}));
  Watermark(0, 0, 0x00336699, 50, path);
  Entry e;
  e.watermark = RECT{10, 10, 50, 90};  // reaches past the page
  e.origin[0] = 20, e.origin[1] = 0;
  Prepare(e);
  ASSERT_EQ(source_->RecordCount(), 1u);
  EXPECT_EQ(Picture().ItemType(), kOverlayPictureType);
  EXPECT_EQ(source_->RecordType(0), 0x0004);  // as a stretched-DIB record
  const StretchDIBitsData& d = Picture().data();
  EXPECT_EQ(d.x, 10);
  EXPECT_EQ(d.width, 40);
  EXPECT_EQ(d.height, 80);
  EXPECT_EQ(d.source_width, 2);
  EXPECT_EQ(d.source_height, 2);
  EXPECT_EQ(d.rop, kRopDarken);
  EXPECT_EQ(d.brush, kNoObject);
  // Watermark, then the page's own rectangle (offset and size), then the page rectangle.
  EXPECT_EQ(d.clip.left, 20);
  EXPECT_EQ(d.clip.top, 10);
  EXPECT_EQ(d.clip.right, 50);
  EXPECT_EQ(d.clip.bottom, 72);
  // The black entry took the colour at half density: 255 - (255 - b) / 2 per byte.
  uint32_t entry0;
  std::memcpy(&entry0, d.info.data + 40, 4);
  EXPECT_EQ(entry0, 0x0099B3CCu);
  // Pixels are read at the first use and freed after the last.
  const auto& picture = static_cast<const FilePicture&>(Picture());
  EXPECT_FALSE(picture.pixels_loaded());
  EXPECT_EQ(source_->LoadRecord(0), 1);
  EXPECT_EQ(source_->LoadRecord(0), 2);
  EXPECT_TRUE(picture.pixels_loaded());
  source_->UnloadRecord(0);
  EXPECT_TRUE(picture.pixels_loaded());
  source_->UnloadRecord(0);
  EXPECT_FALSE(picture.pixels_loaded());
  // Flag 1: no watermark even though it is on.
  Prepare(e, 1);
  EXPECT_EQ(source_->RecordCount(), 0u);
}

TEST_F(OverlayTest, TwentyFourBitPicturesAreLightenedOnlyForOtherKinds) {
  const std::vector<uint8_t> pixels{0, 0, 255, 128, 255, 0, 0, 0};  // 2 x 1, padded
  const std::string path = folder_->Write("mark.bmp", Bmp(2, 1, 24, {}, pixels));
  Entry e;
  e.watermark = RECT{0, 0, 10, 10};
  for (int32_t kind : {0, 1}) {
    SCOPED_TRACE(kind);
    Watermark(kind, 0, 0x000000FF, 50, path);
    Prepare(e);
    source_->LoadRecord(0);
    const StretchDIBitsData& d = Picture().data();
    ASSERT_GE(d.pixels.size, 6u);
    const std::vector<uint8_t> got(d.pixels.data, d.pixels.data + 6);
    // Half density: 255 - (255 - c) / 2.
    const std::vector<uint8_t> lightened{128, 128, 255, 192, 255, 128};
    EXPECT_EQ(got, kind == 0 ? std::vector<uint8_t>(pixels.begin(), pixels.begin() + 6) : lightened);
    source_->UnloadRecord(0);
  }
}

struct BadPicture {
  const char* name;
  std::vector<uint8_t> bytes;
};

class OverlayBadFileTest : public OverlayTest, public ::testing::WithParamInterface<BadPicture> {};

TEST_P(OverlayBadFileTest, IsOutOfRange) {
  const std::string path = folder_->Write("mark.bmp", GetParam().bytes);
  Watermark(0, 0, 0, 100, path);
  Entry e;
  e.watermark = RECT{0, 0, 10, 10};
  EXPECT_THROW(Prepare(e), rx::OutOfRange);
  EXPECT_EQ(source_->RecordCount(), 0u);
}

std::vector<uint8_t> NotABitmap() {
  auto b = Bmp(2, 2, 8, {0, 0}, std::vector<uint8_t>(8, 0));
  b[0] = 'X';
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Files, OverlayBadFileTest,
    ::testing::Values(BadPicture{"not_a_bitmap", NotABitmap()},
                      BadPicture{"pixels_before_header", Bmp(2, 2, 8, {0, 0}, std::vector<uint8_t>(8, 0), 16)},
                      BadPicture{"pixels_past_end", Bmp(2, 2, 8, {0, 0}, std::vector<uint8_t>(8, 0), 5000)},
                      BadPicture{"table_past_pixels", Bmp(2, 2, 8, {0, 0}, std::vector<uint8_t>(8, 0), 60)},
                      BadPicture{"two_planes", Bmp(2, 2, 8, {0, 0}, std::vector<uint8_t>(8, 0), -1, 2)},
                      BadPicture{"no_bits", Bmp(2, 2, 0, {0, 0}, std::vector<uint8_t>(8, 0))},
                      // 5000 x 5000 in 24 bits: 75 MB named by a 100-byte file.
                      BadPicture{"larger_than_any_watermark", Bmp(5000, 5000, 24, {}, std::vector<uint8_t>(48, 0))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OverlayTest, MissingPictureFileIsAnInvalidHandle) {
  Entry e;
  e.watermark = RECT{0, 0, 10, 10};
  Watermark(1, 0, 0, 100, folder_->PathOf("none.bmp"));
  EXPECT_THROW(Prepare(e), rx::InvalidHandle);
  // A path that fills its field without ending is read no further.
  Watermark(1, 0, 0, 100, std::string(600, 'a'));
  EXPECT_THROW(Prepare(e), rx::InvalidHandle);
}

TEST_F(OverlayTest, ResourcePicturesComeFromTheDataLibraryInPlace) {
  Entry e;
  e.watermark = RECT{8, 4, 16, 8};
  Watermark(2, 1, 0x00336699, 50, "");
  Prepare(e);
  ASSERT_EQ(source_->RecordCount(), 1u);
  const StretchDIBitsData& d = Picture().data();
  EXPECT_EQ(d.source_width, 4);
  EXPECT_EQ(d.source_height, 2);
  ASSERT_EQ(d.pixels.size, 8u);
  EXPECT_EQ(d.pixels.data[0], 0xA0);
  uint32_t table[2];
  std::memcpy(table, d.info.data + 40, 8);
  EXPECT_EQ(table[0], 0x0099B3CCu);
  EXPECT_EQ(table[1], 0x00FFFFFFu);
  EXPECT_EQ(source_->LoadRecord(0), 1);  // nothing to load
  source_->UnloadRecord(0);
  EXPECT_EQ(Picture().data().pixels.data, d.pixels.data);
}

TEST_F(OverlayTest, ResourcePicturesThatCannotBeDrawnAreRefused) {
  Entry e;
  e.watermark = RECT{0, 0, 8, 8};
  Watermark(2, 2, 0, 100);  // pixels past its end
  EXPECT_THROW(Prepare(e), rx::OutOfRange);
  Watermark(2, 3, 0, 100);  // more rows than its bytes hold
  EXPECT_THROW(Prepare(e), rx::OutOfRange);
  Watermark(2, 9, 0, 100);  // no such resource
  EXPECT_THROW(Prepare(e), rx::InvalidHandle);
  sorvenic::SetItem(testing::kPrinter, kItemPhotoData, "NotInstalled");
  source_.reset();
  list_.reset();
  binder_.reset();
  items_ = std::make_unique<DriverItems>(testing::kPrinter);
  binder_ = std::make_unique<PropertyLibraryBinder>(*items_);
  Watermark(2, 1, 0, 100);
  EXPECT_THROW(Prepare(e), rx::InvalidHandle);
}

// ---- drawn ----------------------------------------------------------------------------

struct BandCase {
  int direction;
  int32_t lines;
};

class OverlayBandsTest : public OverlayTest, public ::testing::WithParamInterface<BandCase> {};

TEST_P(OverlayBandsTest, LinesAndPicturesLandAtTheirPlacesInEveryBand) {
  const BandCase c = GetParam();
  Entry e;
  e.frame = RECT{1, 1, 95, 71};
  e.styles[0] = 2, e.styles[1] = 1, e.styles[2] = 2, e.styles[3] = 1;
  e.decorations[0] = {2 | 8 | 4, RECT{50, 20, 80, 30}};
  e.watermark = RECT{8, 40, 16, 44};  // the 4 x 2 picture, doubled
  Watermark(2, 1, 0x00336699, 50);
  state_.quillent.page.geometry[0] = state_.quillent.page.geometry[1] = 72;  // dashes of 12
  Prepare(e);
  const auto one = Draw(c.direction, c.direction >= 2 ? 96 : 72);
  const auto many = Draw(c.direction, c.lines);
  ASSERT_TRUE(one == many);
  // The frame: solid top, dashed left (12 black, 12 white).
  EXPECT_EQ(At(many, 40, 1), 0u);
  EXPECT_EQ(At(many, 1, 5), 0u);
  EXPECT_EQ(At(many, 1, 20), 0xFFFFFFu);
  EXPECT_EQ(At(many, 1, 30), 0u);
  EXPECT_EQ(At(many, 40, 40), 0xFFFFFFu);
  // The decoration's marks and frame.
  EXPECT_EQ(At(many, 69, 25), 0x0000FFu);  // first mark colour 255: red
  EXPECT_EQ(At(many, 50, 25), 0u);
  // The picture: its top row is black, white, black, white; black became
  // the watermark colour.
  EXPECT_EQ(At(many, 8, 40), 0xCCB399u);
  EXPECT_EQ(At(many, 10, 41), 0xFFFFFFu);
  EXPECT_EQ(At(many, 12, 41), 0xCCB399u);
  EXPECT_EQ(At(many, 8, 43), 0xFFFFFFu);  // bottom row: white, black, ...
}

std::vector<BandCase> BandCases() {
  std::vector<BandCase> out;
  for (int direction = 0; direction < 4; ++direction)
    for (int32_t lines : {1, 7, 32}) out.push_back(BandCase{direction, lines});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Bands, OverlayBandsTest, ::testing::ValuesIn(BandCases()), [](const auto& info) {
  return "dir" + std::to_string(info.param.direction) + "_lines" + std::to_string(info.param.lines);
});

}  // namespace
}  // namespace tessaril
