// Band renderers: headers and surface formats, clearing, the walk through a
// band's records with loading and unloading, the pen, brush and mode that
// state records carry from band to band, buffer allocation failures, and
// sheets drawn by the raster engine in one band and in many.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "band_cells.h"
#include "band_fakes.h"
#include "band_renderer.h"
#include "dirty_rect.h"
#include "fail_new.h"
#include "record_store.h"
#include "replay_exception.h"
#include "samples.h"
#include "status.h"

namespace tessaril {
namespace {

namespace rx = ReplayException;
namespace sw = spoolwriter;
using testing::LinesPlanner;
using testing::LoggingSource;
using testing::RecordingSurfaceEngine;
using testing::Sheet;

// ---- headers and surface formats --------------------------------------------

enum class RendererKind { kColor, kTagged, kGray, kBitmap, kBitmapGray };

std::unique_ptr<BufferedBandRenderer> MakeRenderer(RendererKind kind, BandSurfaceEngine* engine) {
  switch (kind) {
    case RendererKind::kColor:
      return std::make_unique<ColorBandRenderer>(engine);
    case RendererKind::kTagged:
      return std::make_unique<TaggedBandRenderer>(engine);
    case RendererKind::kGray:
      return std::make_unique<GrayBandRenderer>(engine);
    case RendererKind::kBitmap:
      return std::make_unique<BitmapBandRenderer>(engine);
    case RendererKind::kBitmapGray:
      return std::make_unique<BitmapGrayBandRenderer>(engine);
  }
  return nullptr;
}

struct HeaderValues {
  int32_t width, height;
  uint16_t bits;
  uint32_t image;
};

struct FormatCase {
  const char* name;
  RendererKind renderer;
  std::function<std::unique_ptr<BandPlanner>()> planner;
  int16_t type, bits;  // of the surface format
  uint16_t journal, device;
  HeaderValues header0;
  std::optional<HeaderValues> header1;
};

std::unique_ptr<BandPlanner> Init(std::unique_ptr<BandPlanner> p, int direction, int32_t w, int32_t h,
                                  int32_t journal = 600, int32_t device = 600) {
  const IntPair size{w, h}, j{journal, journal}, d{device, device};
  p->Init(direction, &size, &j, &d);
  return p;
}

// Header: width and height one more than the band template, image size
// ((bits / 8 x width + 3) / 4) x 4 x height.
const FormatCase kFormats[] = {
    // Template 4960 x 32: rows (3 x 4961 + 3) / 4 x 4 = 14884 bytes, x 33.
    {"colour", RendererKind::kColor, [] { return Init(std::make_unique<ColorBandPlanner>(), 0, 4960, 7016); },
     1, 24, 600, 600, {4961, 33, 24, 491172}, std::nullopt},
    // Columns: template 32 x 7016: rows of 100 bytes, x 7017.
    {"colour_columns", RendererKind::kColor,
     [] { return Init(std::make_unique<ColorBandPlanner>(), 2, 4960, 7016); }, 1, 24, 600, 600,
     {33, 7017, 24, 701700}, std::nullopt},
    // Template 1000 x 128: colour rows 3004 bytes, tag rows 1004, x 129.
    {"tagged", RendererKind::kTagged, [] { return Init(std::make_unique<TaggedBandPlanner>(), 0, 1000, 1000); },
     1, 24, 600, 600, {1001, 129, 24, 387516}, HeaderValues{1001, 129, 8, 129516}},
    // Template 4960 x 96: rows (4961 + 3) / 4 x 4 = 4964 bytes, x 97.
    {"grey", RendererKind::kGray, [] { return Init(std::make_unique<GrayBandPlanner>(), 1, 4960, 7016); }, 1, 8,
     600, 600, {4961, 97, 8, 481508}, std::nullopt},
    // Fixed 32 lines over 300 pixels: rows (903 + 3) / 4 x 4 = 904, x 33.
    {"bitmap_same_resolution", RendererKind::kBitmap,
     [] { return Init(std::make_unique<FixedBandPlanner>(), 0, 300, 200, 360, 360); }, 1, 24, 360, 360,
     {301, 33, 24, 29832}, std::nullopt},
    {"bitmap_resampled", RendererKind::kBitmap,
     [] { return Init(std::make_unique<FixedBandPlanner>(), 0, 300, 200, 720, 96); }, 0, 24, 720, 96,
     {301, 33, 24, 29832}, std::nullopt},
    {"bitmap_grey_same_resolution", RendererKind::kBitmapGray,
     [] { return Init(std::make_unique<FixedBandPlanner>(), 0, 300, 200, 360, 360); }, 1, 24, 360, 360,
     {301, 33, 24, 29832}, std::nullopt},
    {"bitmap_grey_resampled", RendererKind::kBitmapGray,
     [] { return Init(std::make_unique<FixedBandPlanner>(), 0, 300, 200, 360, 120); }, 0, 0, 360, 120,
     {301, 33, 24, 29832}, std::nullopt},
};

class RendererFormatTest : public ::testing::TestWithParam<FormatCase> {};

void ExpectHeader(const BandHeader* h, const HeaderValues& v) {
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->size, 40u);
  EXPECT_EQ(h->width, v.width);
  EXPECT_EQ(h->height, v.height);
  EXPECT_EQ(h->planes, 1);
  EXPECT_EQ(h->bit_count, v.bits);
  EXPECT_EQ(h->compression, 0u);
  EXPECT_EQ(h->size_image, v.image);
  EXPECT_EQ(h->x_pels_per_meter, 0);
  EXPECT_EQ(h->y_pels_per_meter, 0);
  EXPECT_EQ(h->colours_used, 0u);
  EXPECT_EQ(h->colours_important, 0u);
}

TEST_P(RendererFormatTest, HeadersBuffersAndSurfaceFormat) {
  const FormatCase& c = GetParam();
  Sheet s;
  s.Open();
  auto planner = c.planner();
  RecordingSurfaceEngine engine;
  auto renderer = MakeRenderer(c.renderer, &engine);
  renderer->Begin(s.reader.get(), planner.get());
  ExpectHeader(renderer->BufferHeader(0), c.header0);
  EXPECT_NE(renderer->BufferBits(0), nullptr);
  if (c.header1) {
    ExpectHeader(renderer->BufferHeader(1), *c.header1);
    ASSERT_NE(renderer->BufferBits(1), nullptr);
  } else {
    EXPECT_EQ(renderer->BufferHeader(1), nullptr);
    EXPECT_EQ(renderer->BufferBits(1), nullptr);
  }
  EXPECT_EQ(renderer->BufferHeader(2), nullptr);
  // The surface: over buffer 0 (and the tag plane), with the band
  // rectangle (0, 0, 0, 0), header 0's size and the planner's x resolutions.
  ASSERT_EQ(engine.creates, 1);
  EXPECT_EQ(engine.format.type, c.type);
  EXPECT_EQ(engine.format.bits_per_pixel, c.bits);
  EXPECT_EQ(engine.format.journal_resolution, c.journal);
  EXPECT_EQ(engine.format.device_resolution, c.device);
  EXPECT_EQ(engine.format.width, c.header0.width);
  EXPECT_EQ(engine.format.height, c.header0.height);
  EXPECT_EQ(engine.buffer.data, renderer->BufferBits(0));
  EXPECT_EQ(engine.buffer.size, c.header0.image);
  if (c.header1) {
    EXPECT_EQ(engine.tag_plane.data, renderer->BufferBits(1));
    EXPECT_EQ(engine.tag_plane.size, c.header1->image);
  } else {
    EXPECT_EQ(engine.tag_plane.data, nullptr);
  }
  EXPECT_NE(engine.raster.calls.at(0).find("band 0,0,0,0"), std::string::npos) << engine.raster.calls.at(0);
  renderer.reset();
  EXPECT_EQ(engine.deletes, 1);
}

INSTANTIATE_TEST_SUITE_P(Renderers, RendererFormatTest, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RendererBeginTest, NullReaderOrPlannerIsAnInvalidArgument) {
  Sheet s;
  s.Open();
  auto planner = Init(std::make_unique<FixedBandPlanner>(), 0, 64, 64);
  RecordingSurfaceEngine engine;
  ColorBandRenderer renderer(&engine);
  EXPECT_THROW(renderer.Begin(nullptr, planner.get()), rx::InvalidArg);
  EXPECT_THROW(renderer.Begin(s.reader.get(), nullptr), rx::InvalidArg);
  EXPECT_EQ(GetThreadStatus(), kStatusInvalidArg);
  EXPECT_EQ(engine.creates, 0);
}

TEST(RendererBeginTest, RefusedSurfaceIsAPmpErrorAndFreesTheBuffers) {
  Sheet s;
  s.Open();
  auto planner = Init(std::make_unique<FixedBandPlanner>(), 0, 64, 64);
  RecordingSurfaceEngine engine;
  engine.refuse_create = true;
  TaggedBandRenderer renderer(&engine);
  EXPECT_THROW(renderer.Begin(s.reader.get(), planner.get()), rx::PmpError);
  EXPECT_EQ(GetThreadStatus(), kStatusFailed);
  EXPECT_EQ(renderer.BufferBits(0), nullptr);
  EXPECT_EQ(renderer.BufferBits(1), nullptr);
  EXPECT_EQ(renderer.surface(), nullptr);
}

TEST(RendererBeginTest, BandTooLargeForItsHeaderIsNoMemory) {
  Sheet s;
  s.Open();
  // 32 lines of 100 000 000 pixels: 9.6 GB, past the header's 32-bit size.
  auto planner = Init(std::make_unique<FixedBandPlanner>(), 0, 100000000, 64);
  RecordingSurfaceEngine engine;
  ColorBandRenderer renderer(&engine);
  EXPECT_THROW(renderer.Begin(s.reader.get(), planner.get()), rx::BadAlloc);
  EXPECT_EQ(GetThreadStatus(), kStatusNoMemory);
  EXPECT_EQ(engine.creates, 0);
}

TEST(RendererBeginTest, ResolutionsTheFormatCannotHoldAreOutOfRange) {
  Sheet s;
  s.Open();
  auto planner = Init(std::make_unique<FixedBandPlanner>(), 0, 64, 64, 70000, 70000);
  RecordingSurfaceEngine engine;
  ColorBandRenderer renderer(&engine);
  EXPECT_THROW(renderer.Begin(s.reader.get(), planner.get()), rx::OutOfRange);
  EXPECT_EQ(renderer.BufferBits(0), nullptr);
  EXPECT_EQ(engine.creates, 0);
}

// The n-th allocation of Begin fails: the band buffers are the only
// allocations before the surface, colour buffer first.
TEST(RendererBeginTest, BufferAllocationFailureFreesWhatWasMade) {
  for (unsigned nth : {1u, 2u}) {
    SCOPED_TRACE(nth);
    Sheet s;
    s.Open();
    auto planner = Init(std::make_unique<TaggedBandPlanner>(), 0, 1000, 300);
    RecordingSurfaceEngine engine;
    TaggedBandRenderer renderer(&engine);
    {
      testing::ScopedFailNew fail(nth);
      EXPECT_THROW(renderer.Begin(s.reader.get(), planner.get()), rx::BadAlloc);
      EXPECT_TRUE(fail.fired());
    }
    EXPECT_EQ(GetThreadStatus(), kStatusNoMemory);
    EXPECT_EQ(renderer.BufferBits(0), nullptr);
    EXPECT_EQ(renderer.BufferBits(1), nullptr);
    EXPECT_EQ(engine.creates, 0);
    // The renderer can be begun again once memory is there.
    renderer.Begin(s.reader.get(), planner.get());
    EXPECT_NE(renderer.BufferBits(1), nullptr);
    EXPECT_EQ(engine.creates, 1);
  }
}

// ---- clearing ------------------------------------------------------------------

TEST(RendererClearTest, ClearBandAsksTheSurfaceAndARefusalIsAPmpError) {
  Sheet s;
  s.Open();
  auto planner = Init(std::make_unique<FixedBandPlanner>(), 0, 64, 64);
  RecordingSurfaceEngine engine;
  GrayBandRenderer renderer(&engine);
  EXPECT_THROW(renderer.ClearBand(), rx::PmpError);  // before Begin: no surface
  renderer.Begin(s.reader.get(), planner.get());
  renderer.ClearBand();
  EXPECT_EQ(engine.raster.calls.back(), "ClearBand");
  engine.control_answer = 0;
  EXPECT_THROW(renderer.ClearBand(), rx::PmpError);
  EXPECT_EQ(GetThreadStatus(), kStatusFailed);
}

TEST(RendererClearTest, RealEngineWhitensTheWholeBuffer) {
  for (RendererKind kind : {RendererKind::kColor, RendererKind::kGray, RendererKind::kBitmapGray}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Sheet s;
    s.Open();
    auto planner = Init(std::make_unique<FixedBandPlanner>(), 0, 37, 50, 300, 300);
    auto renderer = MakeRenderer(kind, nullptr);
    renderer->Begin(s.reader.get(), planner.get());
    const BandHeader* h = renderer->BufferHeader(0);
    ASSERT_NE(h, nullptr);
    uint8_t* bits = renderer->BufferBits(0);
    std::fill(bits, bits + h->size_image, 0x00);
    renderer->ClearBand();
    EXPECT_EQ(std::count(bits, bits + h->size_image, 0xFF), static_cast<ptrdiff_t>(h->size_image));
  }
}

// The grey bitmap renderer converts only when the surface draws in colour:
// at equal resolutions. The recording engine draws nothing, so the buffer
// keeps what the test put there.
TEST(RendererClearTest, GreyBitmapConvertsOnlyAtEqualResolutions) {
  for (int32_t device : {360, 180}) {
    SCOPED_TRACE(device);
    Sheet s;
    s.Open();
    FixedBandPlanner planner;
    const IntPair size{10, 40}, journal{360, 360}, dev{device, device};
    planner.Init(0, &size, &journal, &dev);
    RecordingSurfaceEngine engine;
    BitmapGrayBandRenderer renderer(&engine);
    renderer.Begin(s.reader.get(), &planner);
    uint8_t* bits = renderer.BufferBits(0);
    const BandHeader& h = *renderer.BufferHeader(0);
    for (uint32_t i = 0; i + 2 < h.size_image; i += 3) bits[i] = 200, bits[i + 1] = 100, bits[i + 2] = 50;
    DirtyRectTracker tracker(planner);
    BandCellSet cells(planner);
    testing::ListPageSource empty;
    const PagePlacement placement{0, 0, 0, 0, 10, 40};
    cells.Bucket(empty, placement, tracker);
    cells.Rewind();
    PageSource* sources[] = {&empty};
    BandCellSet* sets[] = {&cells};
    const RECT band{0, 0, 4, 2};  // converted: 4 pixels of 2 rows
    renderer.RenderBand(sources, sets, std::span<const PagePlacement>(&placement, 1), &band);
    // (11 x 200 + 59 x 100 + 30 x 50) / 100 = 96.
    const uint8_t grey = device == 360 ? 96 : 200;
    EXPECT_EQ(bits[0], grey);
    EXPECT_EQ(bits[1], device == 360 ? 96 : 100);
    EXPECT_EQ(bits[BandRowBytes(h) + 9], grey);  // row 1, pixel 3
    EXPECT_EQ(bits[12], 200) << "pixel 4 lies outside the band";
    EXPECT_EQ(bits[2 * BandRowBytes(h)], 200) << "row 2 lies outside the band";
  }
}

// ---- the walk through a band's records -------------------------------------------

// A sheet of the recording engine: one journal source, its cells, a planner
// of `lines`-line bands, and the document's band loop.
struct FakeRun {
  explicit FakeRun(int32_t lines, int direction = 0, int32_t width = 64, int32_t height = 192)
      : planner(lines) {
    const IntPair size{width, height}, res{360, 360};
    planner.Init(direction, &size, &res, &res);
  }
  void Open() {
    sheet.Open();
    source = std::make_unique<LoggingSource>(*sheet.store, &engine.raster.calls);
    renderer.Begin(sheet.reader.get(), &planner);
    tracker = std::make_unique<DirtyRectTracker>(planner);
    cells = std::make_unique<BandCellSet>(planner);
    cells->Bucket(*source, placement, *tracker);
  }
  // Every band of one sheet; the log then holds "band i" before each band.
  void DrawSheet() {
    renderer.MarkFirstBand();
    cells->Rewind();
    for (int32_t i = 0; i < planner.BandCount(); ++i) {
      engine.raster.calls.push_back("band " + std::to_string(i));
      DrawBand(i);
      cells->Advance();
    }
  }
  void DrawBand(int32_t i) {
    const RECT band = planner.BandRect(i);
    PageSource* sources[] = {source.get()};
    BandCellSet* sets[] = {cells.get()};
    renderer.ClearBand();
    renderer.RenderBand(sources, sets, std::span<const PagePlacement>(&placement, 1), &band);
  }
  // The log lines that start with `prefix`.
  std::vector<std::string> Calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : engine.raster.calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }

  LinesPlanner planner;
  Sheet sheet;
  RecordingSurfaceEngine engine;
  ColorBandRenderer renderer{&engine};
  std::unique_ptr<LoggingSource> source;
  std::unique_ptr<DirtyRectTracker> tracker;
  std::unique_ptr<BandCellSet> cells;
  PagePlacement placement{0, 0, 0, 0, 64, 192};
};

sw::PatBltCall Blt(int16_t x, int16_t y, int16_t w, int16_t h, uint32_t brush = 0xFFFFFFFF) {
  sw::PatBltCall c;
  c.x = x, c.y = y, c.width = w, c.height = h, c.brush = brush;
  return c;
}

// The log from `from` on, with the surface's own set-up calls left out.
std::vector<std::string> Tail(const std::vector<std::string>& log, const std::string& from) {
  auto it = std::find(log.begin(), log.end(), from);
  return std::vector<std::string>(it, log.end());
}

TEST(RendererWalkTest, RecordInBandsThreeToFiveLoadsOnceDrawsThriceUnloadsAfterFive) {
  FakeRun run(32);  // six bands of 32 lines
  run.sheet.commands.PatBlt(Blt(0, 0, 10, 10));    // 0: band 0
  run.sheet.commands.PatBlt(Blt(0, 100, 10, 70));  // 1: rows 100-169, bands 3-5
  run.Open();
  run.DrawSheet();
  const auto& log = run.engine.raster.calls;
  auto at = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
  EXPECT_EQ(std::count(log.begin(), log.end(), "load 1"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "unload 1"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "get 1"), 3);
  EXPECT_GT(at("load 1"), at("band 3"));
  EXPECT_LT(at("load 1"), at("get 1"));
  EXPECT_GT(at("unload 1"), at("band 5"));
  // Unloaded right after its draw in band 5.
  const auto band5 = Tail(log, "band 5");
  EXPECT_EQ(std::vector<std::string>(band5.end() - 2, band5.end())[1], "unload 1");
  EXPECT_EQ(run.Calls("BitBlt(").size(), 4u);  // 1 + 3
}

TEST(RendererWalkTest, EachBandSetsItsRectangleThenEachSourceItsOffset) {
  FakeRun run(64, 0, 64, 128);  // two bands
  run.placement = PagePlacement{10, 20, 15, 30, 60, 120};
  run.sheet.commands.PatBlt(Blt(0, 0, 10, 20));  // placed at rows 20-39, cut to 30-39
  run.Open();
  run.DrawSheet();
  // The clip is the placement rectangle less the offset.
  const std::vector<std::string> expected = {
      "band 0", "ClearBand", "SetBandRect(0,0,64,64)", "SetOffset(10,20)", "load 0", "get 0",
      "BitBlt(0,0 src none at 0,0 10x20 rop f00021 brush - rop2=0 bk=0 bg=ffffff fg=0 clip 5,10,50,100)",
      "unload 0", "band 1", "ClearBand", "SetBandRect(0,64,64,128)", "SetOffset(10,20)"};
  EXPECT_EQ(Tail(run.engine.raster.calls, "band 0"), expected);
}

TEST(RendererWalkTest, TwoSourcesDrawInListOrderWithTheirOwnPlacements) {
  Sheet second;
  second.commands.PatBlt(Blt(1, 1, 5, 5));
  second.Open();
  FakeRun run(32, 0, 64, 64);
  run.sheet.commands.PatBlt(Blt(2, 2, 40, 40));
  run.Open();
  LoggingSource other(*second.store, &run.engine.raster.calls);
  DirtyRectTracker tracker(run.planner);
  BandCellSet other_cells(run.planner);
  const PagePlacement placements[] = {{0, 0, 0, 0, 32, 64}, {32, 0, 32, 0, 64, 64}};
  run.cells->Bucket(*run.source, placements[0], tracker);
  other_cells.Bucket(other, placements[1], tracker);
  run.renderer.MarkFirstBand();
  run.cells->Rewind();
  other_cells.Rewind();
  PageSource* sources[] = {run.source.get(), &other};
  BandCellSet* sets[] = {run.cells.get(), &other_cells};
  for (int32_t i = 0; i < 2; ++i) {
    run.engine.raster.calls.push_back("band " + std::to_string(i));
    const RECT band = run.planner.BandRect(i);
    run.renderer.ClearBand();
    run.renderer.RenderBand(sources, sets, placements, &band);
    run.cells->Advance();
    other_cells.Advance();
  }
  std::vector<std::string> drawn;
  for (const std::string& c : Tail(run.engine.raster.calls, "band 0"))
    if (c.rfind("SetOffset", 0) == 0 || c.rfind("BitBlt", 0) == 0 || c.rfind("band", 0) == 0)
      drawn.push_back(c.substr(0, c.find(' ', 7)) + (c.find("clip") != std::string::npos ? " " + c.substr(c.find("clip")) : ""));
  const std::vector<std::string> expected = {
      "band 0", "SetOffset(0,0)", "BitBlt(2,2 clip 0,0,32,64)", "SetOffset(32,0)", "BitBlt(1,1 clip 0,0,32,64)",
      "band 1", "SetOffset(0,0)", "BitBlt(2,2 clip 0,0,32,64)", "SetOffset(32,0)"};
  EXPECT_EQ(drawn, expected);
}

TEST(RendererWalkTest, FirstBandDrawnLoadsRecordsThatStartedInSkippedBands) {
  FakeRun run(32);
  run.sheet.commands.PatBlt(Blt(0, 40, 10, 60));  // 0: bands 1-3
  run.sheet.commands.PatBlt(Blt(0, 70, 10, 5));   // 1: band 2
  run.sheet.commands.PatBlt(Blt(0, 10, 10, 5));   // 2: band 0, never drawn
  run.Open();
  // A window that starts at band 2: bands 0 and 1 only advance the cells.
  run.renderer.MarkFirstBand();
  run.cells->Rewind();
  run.cells->Advance();
  run.cells->Advance();
  run.engine.raster.calls.push_back("band 2");
  run.DrawBand(2);
  run.engine.raster.calls.push_back("band 3");
  run.cells->Advance();
  run.DrawBand(3);
  const std::vector<std::string> expected = {"band 2", "ClearBand", "SetBandRect(0,64,64,96)", "SetOffset(0,0)",
                                             "load 0", "get 0", "load 1", "get 1", "unload 1",
                                             "band 3", "ClearBand", "SetBandRect(0,96,64,128)", "SetOffset(0,0)",
                                             "get 0", "unload 0"};
  std::vector<std::string> got;
  for (const std::string& c : Tail(run.engine.raster.calls, "band 2"))
    if (c.rfind("BitBlt", 0) != 0) got.push_back(c);
  EXPECT_EQ(got, expected);
}

TEST(RendererWalkTest, RefusedDrawIsAPmpErrorAndUnloadsARecordInItsLastBand) {
  FakeRun run(32);
  run.sheet.commands.PatBlt(Blt(0, 0, 10, 10));
  run.Open();
  run.renderer.MarkFirstBand();
  run.cells->Rewind();
  run.engine.raster.answer = 0;
  EXPECT_THROW(run.DrawBand(0), rx::PmpError);
  EXPECT_EQ(GetThreadStatus(), kStatusFailed);
  EXPECT_EQ(run.engine.raster.calls.back(), "unload 0");
  // A refused band rectangle or offset fails before any record is read.
  run.engine.raster.answer = 1;
  run.engine.control_answer = 0;
  EXPECT_THROW(run.DrawBand(0), rx::PmpError);
}

TEST(RendererWalkTest, MismatchedOrMissingArgumentsAreInvalid) {
  FakeRun run(32);
  run.Open();
  const RECT band = run.planner.BandRect(0);
  PageSource* sources[] = {run.source.get()};
  BandCellSet* sets[] = {run.cells.get()};
  BandCellSet* none[] = {nullptr};
  const std::span<const PagePlacement> one(&run.placement, 1);
  EXPECT_THROW(run.renderer.RenderBand(sources, sets, one, nullptr), rx::InvalidArg);
  EXPECT_THROW(run.renderer.RenderBand(sources, sets, std::span<const PagePlacement>(), &band), rx::InvalidArg);
  EXPECT_THROW(run.renderer.RenderBand(sources, std::span<BandCellSet* const>(), one, &band), rx::InvalidArg);
  EXPECT_THROW(run.renderer.RenderBand(sources, none, one, &band), rx::InvalidArg);
  ColorBandRenderer unbegun(&run.engine);
  EXPECT_THROW(unbegun.RenderBand(sources, sets, one, &band), rx::PmpError);
}

// ---- state carried from band to band -----------------------------------------------

constexpr uint32_t kPen1 = 0x0000AA, kBrush1 = 0x00AA00, kPen2 = 0x0000BB, kBrush2 = 0x00BB00;

sw::RecordState State(uint32_t pen, uint32_t brush, int16_t rop2) {
  sw::RecordState st;
  st.pen = pen, st.brush = brush, st.rop2 = rop2;
  return st;
}

// State groups whose records lie in different bands. The output records
// are told apart by their style and point count.
void WriteStateScene(Sheet& s) {
  const uint32_t p1 = s.objects.AddPen(0, 1, 1, kPen1), b1 = s.objects.AddBrush(0, kBrush1);
  const uint32_t p2 = s.objects.AddPen(0, 1, 1, kPen2), b2 = s.objects.AddBrush(0, kBrush2);
  auto& c = s.commands;
  using sw::Points;
  c.StateOutput(4, {0, 30, 64, 34}, 1, Points({1, 1}));  // 0: before any state
  c.SetState(State(p1, b1, 7));                            // 1
  c.PatBlt(Blt(0, 0, 8, 4, b1));                           // 2: rows 0-3, no pen or brush after it
  c.StateOutput(6, {0, 0, 64, 90}, 2, Points({1, 1, 2, 2}));  // 3: rows 0-89
  c.ClearState();                                          // 4
  c.StateOutput(7, {0, 2, 10, 6}, 3, Points({1, 1, 2, 2, 3, 3}));  // 5: outside a group
  c.SetState(State(p2, b2, 9));                            // 6
  c.StateOutput(8, {0, 80, 64, 90}, 4, Points({1, 1, 2, 2, 3, 3, 4, 4}));  // 7
  c.ClearState();                                          // 8
  c.StateOutput(9, {0, 40, 64, 50}, 5, Points({1, 1, 2, 2, 3, 3, 4, 4, 5, 5}));  // 9: outside a group
  c.SetState(State(p1, b1, 11));                           // 10
  c.StateOutput(10, {0, 0, 64, 20}, 6, Points({1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}));  // 11
  c.PatBlt(Blt(0, 60, 8, 4, b2));                          // 12: rows 60-63
  c.StateOutput(4, {0, 10, 64, 70}, 7, Points({1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7}));  // 13
  // the last group is not closed
}

std::string Out(int style, int n, const std::string& pen, const std::string& brush, const std::string& mode,
                const std::string& clip) {
  return "Output(" + std::to_string(style) + " n=" + std::to_string(n) + " " + std::to_string(4 * n) + "B pen " +
         pen + " brush " + brush + " " + mode + " clip " + clip + ")";
}

// What each output record draws with when the sheet is one band, from the
// drawing rules record by record: a block transfer leaves no pen and no
// brush, a clear-state record likewise, the mode stays.
std::set<std::string> OneBandOutputs(const std::string& first_mode) {
  const std::string m7 = "rop2=7 bk=1 bg=ffffff fg=0", m9 = "rop2=9 bk=1 bg=ffffff fg=0",
                    m11 = "rop2=11 bk=1 bg=ffffff fg=0";
  return {Out(104, 1, "-", "-", first_mode, "0,30,64,34"),
          Out(105, 2, "-", "-", m7, "0,0,64,90"),
          Out(205, 3, "-", "-", m7, "0,2,10,6"),
          Out(305, 4, "bb", "bb00", m9, "0,80,64,90"),
          Out(405, 5, "-", "-", m9, "0,40,64,50"),
          Out(505, 6, "aa", "aa00", m11, "0,0,64,20"),
          Out(104, 7, "-", "-", m11, "0,10,64,70")};
}

std::set<std::string> Unique(const std::vector<std::string>& v) { return std::set<std::string>(v.begin(), v.end()); }

TEST(RendererStateTest, OneBandDrawsWithTheStateOfTheRecordsBefore) {
  FakeRun run(192, 0, 64, 192);  // the whole sheet is one band
  WriteStateScene(run.sheet);
  run.Open();
  ASSERT_EQ(run.planner.BandCount(), 1);
  run.DrawSheet();
  const auto outputs = run.Calls("Output(");
  EXPECT_EQ(outputs.size(), 7u);
  EXPECT_EQ(Unique(outputs), OneBandOutputs("rop2=0 bk=0 bg=0 fg=0"));
}

struct StateBands {
  int32_t lines;
  int direction;
};

class RendererStateBandsTest : public ::testing::TestWithParam<StateBands> {};

// Each output record draws in every one of its bands exactly as in the one
// band, whichever records of its group the band holds, in either order of
// the bands; and a second copy of the sheet starts with the state the first
// one ended with, as it does in one band.
TEST_P(RendererStateBandsTest, EveryBandDrawsWithTheOneBandState) {
  const StateBands c = GetParam();
  // Strips of either kind cut the scene apart: its block transfers cover
  // only the first 8 columns and a few rows.
  FakeRun run(c.lines, c.direction, 64, 192);
  WriteStateScene(run.sheet);
  run.Open();
  ASSERT_GT(run.planner.BandCount(), 1);
  run.DrawSheet();
  EXPECT_EQ(Unique(run.Calls("Output(")), OneBandOutputs("rop2=0 bk=0 bg=0 fg=0"));
  run.engine.raster.calls.clear();
  run.DrawSheet();
  EXPECT_EQ(Unique(run.Calls("Output(")), OneBandOutputs("rop2=11 bk=1 bg=ffffff fg=0"));
}

INSTANTIATE_TEST_SUITE_P(Bands, RendererStateBandsTest,
                         ::testing::Values(StateBands{8, 0}, StateBands{16, 0}, StateBands{32, 0}, StateBands{7, 0},
                                           StateBands{8, 1}, StateBands{32, 1}, StateBands{5, 1},
                                           StateBands{8, 2}, StateBands{16, 3}),
                         [](const auto& info) {
                           return "lines" + std::to_string(info.param.lines) + "_dir" +
                                  std::to_string(info.param.direction);
                         });


// ---- one band and many bands through the raster engine -----------------------------

constexpr int32_t kSceneWidth = 96, kSceneHeight = 80;

// A sheet of mixed records: solid, hatched and pattern fills, pixels, a
// monochrome block transfer, a stored and a stretched image, an inverting
// fill over the others, and a state group. Hatches and patterns repeat
// every 8 pixels, so bands of other sizes cut them mid-cell.
void WritePixelScene(Sheet& s) {
  auto& o = s.objects;
  auto& c = s.commands;
  const uint32_t red = o.AddBrush(0, 0x0000FF), blue = o.AddBrush(0, 0xFF0000);
  const uint32_t hatch = o.AddBrush(2, 0xFF0000, 3, 0x00FFFF);
  std::vector<uint8_t> cells(16);
  for (size_t i = 0; i < cells.size(); i += 2) cells[i] = static_cast<uint8_t>(0x81 >> (i / 2) | 0x18);
  const uint32_t pattern = o.AddPatternBrush(sw::BitmapHeader{0, 8, 8, 2, 1, 1}, cells);
  c.PatBlt(Blt(2, 3, 40, 30, red));
  c.PatBlt(Blt(20, 10, 50, 45, hatch));
  c.PatBlt(Blt(0, 50, 96, 20, pattern));
  c.PixelRect(60, 5, 90, 70, 13, 0x00FF00);
  c.Pixel(1, 1, 13, 0x000000);
  c.Pixel(95, 79, 13, 0x123456);
  sw::BitBltCall mono;
  mono.x = 70, mono.y = 30, mono.width = 16, mono.height = 16;
  mono.bitmap.width = 16, mono.bitmap.height = 16, mono.bitmap.bytes_per_row = 2;
  mono.pixels = sw::PatternLines(2, 16, 5);
  mono.background = 0x00FFFF, mono.text = 0x800080;
  c.BitBlt(mono);
  sw::SetDIBitsCall dib;
  dib.clip = {0, 0, 96, 80}, dib.x = 10, dib.y = 60, dib.first_scan = 0, dib.scan_count = 7;
  dib.info = sw::DibInfo(5, 7, 24);
  dib.pixels.coding = sw::DibPixels::Coding::kRaw;
  for (int i = 0; i < 16 * 7; ++i) dib.pixels.raw.push_back(static_cast<uint8_t>(i * 37));
  c.SetDIBits(dib);
  sw::StretchDIBitsCall stretch;
  stretch.geometry.clip = {0, 0, 96, 80};
  stretch.geometry.dst_x = 40, stretch.geometry.dst_y = 30, stretch.geometry.dst_width = 17;
  stretch.geometry.dst_height = 29, stretch.geometry.src_width = 3, stretch.geometry.src_height = 5;
  stretch.info = sw::DibInfo(3, 5, 24);
  stretch.pixels.coding = sw::DibPixels::Coding::kRaw;
  for (int i = 0; i < 12 * 5; ++i) stretch.pixels.raw.push_back(static_cast<uint8_t>(255 - i * 11));
  c.StretchDIBits(stretch);
  // Shrunk from 9 x 11 and mirrored left to right.
  sw::StretchDIBitsCall shrink;
  shrink.geometry.clip = {0, 0, 96, 80};
  shrink.geometry.dst_x = 92, shrink.geometry.dst_y = 1, shrink.geometry.dst_width = -7;
  shrink.geometry.dst_height = 6, shrink.geometry.src_width = 9, shrink.geometry.src_height = 11;
  shrink.info = sw::DibInfo(9, 11, 24);
  shrink.pixels.coding = sw::DibPixels::Coding::kRaw;
  for (int i = 0; i < 28 * 11; ++i) shrink.pixels.raw.push_back(static_cast<uint8_t>(i * 13 + 7));
  c.StretchDIBits(shrink);
  sw::PatBltCall invert = Blt(30, 0, 20, 80, blue);
  invert.rop3 = 0x005A0049;  // PATINVERT
  c.PatBlt(invert);
  c.SetState(State(0xFFFFFFFF, red, 13));
  c.PatBlt(Blt(85, 70, 10, 9, red));
  c.ClearState();
}

// Draws the sheet band by band with the real raster engine and puts the
// bands together into the sheet's pixels (rows of width x bytes per pixel).
std::vector<uint8_t> DrawPixels(Sheet& s, BandPlanner& planner, BufferedBandRenderer& renderer) {
  renderer.Begin(s.reader.get(), &planner);
  DirtyRectTracker tracker(planner);
  BandCellSet cells(planner);
  const IntPair size = planner.size();
  const PagePlacement placement{0, 0, 0, 0, size.x, size.y};
  cells.Bucket(*s.store, placement, tracker);
  const BandHeader& h = *renderer.BufferHeader(0);
  const size_t bytes = h.bit_count / 8, stride = BandRowBytes(h);
  std::vector<uint8_t> sheet(bytes * size.x * size.y, 0x77);
  renderer.MarkFirstBand();
  cells.Rewind();
  PageSource* sources[] = {s.store.get()};
  BandCellSet* sets[] = {&cells};
  for (int32_t i = 0; i < planner.BandCount(); ++i) {
    const RECT band = planner.BandRect(i);
    renderer.ClearBand();
    renderer.RenderBand(sources, sets, std::span<const PagePlacement>(&placement, 1), &band);
    const uint8_t* bits = renderer.BufferBits(0);
    for (int32_t y = band.top; y < band.bottom; ++y) {
      std::copy_n(bits + (y - band.top) * stride, bytes * (band.right - band.left),
                  sheet.begin() + (size_t(y) * size.x + band.left) * bytes);
    }
    cells.Advance();
  }
  return sheet;
}

std::unique_ptr<BufferedBandRenderer> Real(RendererKind kind) { return MakeRenderer(kind, nullptr); }

TEST(RendererPixelsTest, OneBandSceneHasItsRecordsPixels) {
  Sheet s;
  WritePixelScene(s);
  s.Open();
  LinesPlanner one(kSceneHeight);
  const IntPair size{kSceneWidth, kSceneHeight}, res{360, 360};
  one.Init(0, &size, &res, &res);
  auto renderer = Real(RendererKind::kColor);
  const auto sheet = DrawPixels(s, one, *renderer);
  auto px = [&](int x, int y) {
    const uint8_t* p = &sheet[(size_t(y) * kSceneWidth + x) * 3];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(px(5, 5), (std::vector<int>{0, 0, 255}));        // red fill, stored B, G, R
  EXPECT_EQ(px(1, 1), (std::vector<int>{0, 0, 0}));          // black pixel
  EXPECT_EQ(px(95, 79), (std::vector<int>{0x12, 0x34, 0x56}));  // colour 0x123456: red 0x56
  EXPECT_EQ(px(65, 8), (std::vector<int>{0, 255, 0}));       // green rectangle
  EXPECT_EQ(px(0, 0), (std::vector<int>{255, 255, 255}));    // untouched
  EXPECT_NE(px(88, 3), (std::vector<int>{255, 255, 255}));   // the mirrored image
  EXPECT_NE(px(48, 40), (std::vector<int>{255, 255, 255}));  // the enlarged image
  // The inverting fill turned the red fill's right part: red ^ blue.
  EXPECT_EQ(px(35, 5), (std::vector<int>{255, 0, 255}));
}

struct PixelBands {
  RendererKind renderer;
  int direction;
  int32_t lines;
};

class RendererPixelsBandsTest : public ::testing::TestWithParam<PixelBands> {};

TEST_P(RendererPixelsBandsTest, ManyBandsGiveTheOneBandPixels) {
  const PixelBands c = GetParam();
  const IntPair size{kSceneWidth, kSceneHeight}, res{360, 360};
  const bool columns = c.direction >= 2;
  Sheet s;
  WritePixelScene(s);
  s.Open();
  LinesPlanner one(columns ? kSceneWidth : kSceneHeight);
  one.Init(c.direction, &size, &res, &res);
  ASSERT_EQ(one.BandCount(), 1);
  auto first = Real(c.renderer);
  const auto expected = DrawPixels(s, one, *first);
  LinesPlanner many(c.lines);
  many.Init(c.direction, &size, &res, &res);
  auto second = Real(c.renderer);
  const auto got = DrawPixels(s, many, *second);
  ASSERT_EQ(got.size(), expected.size());
  const size_t bytes = got.size() / (kSceneWidth * kSceneHeight);
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != expected[i]) {
      const size_t pixel = i / bytes;
      FAIL() << "first difference at x " << pixel % kSceneWidth << " y " << pixel / kSceneWidth;
    }
  }
}

std::vector<PixelBands> PixelBandCases() {
  std::vector<PixelBands> out;
  for (RendererKind r : {RendererKind::kColor, RendererKind::kGray, RendererKind::kBitmapGray})
    for (int direction = 0; direction < 4; ++direction)
      for (int32_t lines : {1, 7, 8, 9, 32}) out.push_back(PixelBands{r, direction, lines});
  return out;
}

std::string PixelBandName(const ::testing::TestParamInfo<PixelBands>& info) {
  static const char* const names[] = {"colour", "tagged", "grey", "bitmap", "bitmap_grey"};
  return std::string(names[static_cast<int>(info.param.renderer)]) + "_dir" + std::to_string(info.param.direction) +
         "_lines" + std::to_string(info.param.lines);
}

INSTANTIATE_TEST_SUITE_P(Bands, RendererPixelsBandsTest, ::testing::ValuesIn(PixelBandCases()), PixelBandName);

// The planners' own band sizes on an A4-wide sheet: 32 colour lines, 96
// grey lines.
TEST(RendererPixelsTest, PlannersOwnBandsGiveTheOneBandPixels) {
  const IntPair size{4960, 100}, res{600, 600};
  for (bool grey : {false, true}) {
    SCOPED_TRACE(grey);
    Sheet s;
    WritePixelScene(s);
    s.Open();
    std::unique_ptr<BandPlanner> own = grey ? std::unique_ptr<BandPlanner>(std::make_unique<GrayBandPlanner>())
                                            : std::make_unique<ColorBandPlanner>();
    own->Init(0, &size, &res, &res);
    EXPECT_EQ(own->BandCount(), grey ? 2 : 4);
    LinesPlanner one(100);
    one.Init(0, &size, &res, &res);
    const RendererKind kind = grey ? RendererKind::kGray : RendererKind::kColor;
    auto a = Real(kind), b = Real(kind);
    EXPECT_TRUE(DrawPixels(s, *own, *a) == DrawPixels(s, one, *b));
  }
}

// At equal resolutions the grey bitmap renderer draws in colour, then makes
// every pixel grey: (11 B + 59 G + 30 R) / 100 in all three bytes.
TEST(RendererPixelsTest, GreyBitmapBandHasEqualBlueGreenRed) {
  Sheet s;
  WritePixelScene(s);
  s.Open();
  FixedBandPlanner planner;
  const IntPair size{kSceneWidth, kSceneHeight}, res{360, 360};
  planner.Init(0, &size, &res, &res);
  BitmapGrayBandRenderer renderer;
  const auto sheet = DrawPixels(s, planner, renderer);
  for (size_t i = 0; i < sheet.size(); i += 3) {
    ASSERT_EQ(sheet[i], sheet[i + 1]) << i / 3;
    ASSERT_EQ(sheet[i], sheet[i + 2]) << i / 3;
  }
  EXPECT_EQ(sheet[(5 * kSceneWidth + 5) * 3], 76);   // red: 30 x 255 / 100
  EXPECT_EQ(sheet[(8 * kSceneWidth + 65) * 3], 150);  // green: 59 x 255 / 100
  EXPECT_EQ(sheet[(1 * kSceneWidth + 1) * 3], 0);
}

// Formats this engine has no surface for yet are refused as a PmpError;
// the recording engine above shows what the renderer asks for.
TEST(RendererPixelsTest, RealEngineTakesOrRefusesEveryFormatCleanly) {
  for (RendererKind kind : {RendererKind::kTagged, RendererKind::kBitmap, RendererKind::kBitmapGray}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Sheet s;
    s.Open();
    FixedBandPlanner planner;
    const IntPair size{64, 64}, journal{720, 720}, device{360, 360};
    planner.Init(0, &size, kind == RendererKind::kTagged ? &device : &journal, &device);
    auto renderer = Real(kind);
    try {
      renderer->Begin(s.reader.get(), &planner);
    } catch (const rx::PmpError&) {
      EXPECT_EQ(renderer->surface(), nullptr);
      EXPECT_EQ(renderer->BufferBits(0), nullptr);
      continue;
    }
    renderer->ClearBand();
    EXPECT_EQ(renderer->BufferBits(0)[0], 0xFF);
  }
}

}  // namespace
}  // namespace tessaril
