// A sheet of lines and text drawn through the records, the object cache and
// the real raster engine: output records of every style and text records in
// raster fonts draw, whatever the band height, and a font that does not hold
// its glyphs fails its record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "draw_fakes.h"
#include "replay_exception.h"
#include "samples.h"

namespace tessaril {
namespace {

namespace sw = spoolwriter;
namespace rx = ReplayException;

constexpr int kSheetWidth = 600, kSheetHeight = 400;

// The sheet's files, opened once; each band draws every record.
struct LinesAndText {
  testing::TempFolder dir;
  std::unique_ptr<RecordStore> store;
  std::unique_ptr<DrawObjectReader> reader;
  explicit LinesAndText(const sw::SampleSheet& sheet) {
    store = std::make_unique<RecordStore>(nullptr, dir.Write("sheet.dcf", sheet.commands).c_str());
    store->Open();
    reader = std::make_unique<DrawObjectReader>(dir.Write("job.dof", sheet.objects).c_str());
  }
};

// One 24-bit band of the sheet: rows [top, top + height).
struct Band {
  int top, height;
  size_t stride = (3 * kSheetWidth + 3) & ~size_t{3};
  std::vector<uint8_t> pixels;
  raster::PmpHandle* handle = nullptr;
  std::unique_ptr<PmpRasterCalls> pmp;
  DrawObjectCache cache;
  std::unique_ptr<RecordDrawer> drawer;

  Band(int band_top, int band_height, DrawObjectReader* objects)
      : top(band_top), height(band_height), pixels(stride * band_height, 0xFF) {
    raster::SurfaceFormat format{raster::kFormatFixed, 24, 360, kSheetWidth, band_height, 360};
    handle = raster::PmpCreate(&format, nullptr, raster::BandBuffer{pixels.data(), pixels.size()});
    const RECT rect{0, top, kSheetWidth, top + height};
    raster::PmpControl(handle, raster::kPmpEscSetBandRect, &rect, nullptr);
    const int32_t offset[2] = {0, 0};
    raster::PmpControl(handle, raster::kPmpEscSetOffset, offset, nullptr);
    pmp = std::make_unique<PmpRasterCalls>(handle);
    cache.Bind(objects, pmp.get());
    drawer = std::make_unique<RecordDrawer>(*pmp, cache);
  }
  ~Band() {
    drawer.reset();
    pmp.reset();
    raster::PmpDelete(handle);
  }
  void Draw(RecordStore& store, uint32_t i) {
    store.LoadRecord(i);
    DrawRecordKind kind{};
    const void* data = store.GetRecord(i, &kind);
    try {
      drawer->Draw(kind, data, RECT{0, 0, kSheetWidth, kSheetHeight});
    } catch (...) {
      store.UnloadRecord(i);
      throw;
    }
    store.UnloadRecord(i);
  }
  void DrawAll(RecordStore& store) {
    for (uint32_t i = 0; i < store.RecordCount(); ++i) Draw(store, i);
  }
  // Sheet pixel as blue, green, red.
  std::vector<uint8_t> At(int x, int y) const {
    const uint8_t* p = pixels.data() + stride * static_cast<size_t>(y - top) + 3 * static_cast<size_t>(x);
    return {p[0], p[1], p[2]};
  }
};

const std::vector<uint8_t> kRed{0x00, 0x00, 0xFF}, kWhite{0xFF, 0xFF, 0xFF};

TEST(LinesAndText, EveryRecordDrawsIntoTheSheet) {
  LinesAndText s(sw::LinesAndTextSheet());
  Band band(0, kSheetHeight, s.reader.get());
  ASSERT_NE(band.handle, nullptr);
  ASSERT_NO_THROW(band.DrawAll(*s.store));
  // Style 4, row 10: spans 10-299 and 320-589 in the red brush.
  EXPECT_EQ(band.At(9, 10), kWhite);
  EXPECT_EQ(band.At(10, 10), kRed);
  EXPECT_EQ(band.At(299, 10), kRed);
  EXPECT_EQ(band.At(300, 10), kWhite);
  EXPECT_EQ(band.At(589, 10), kRed);
  EXPECT_EQ(band.At(590, 10), kWhite);
  EXPECT_EQ(band.At(10, 9), kWhite);
  // Style 5: rows 20-39 spans 10-99 and 200-289, rows 40-59 span 150-249.
  EXPECT_EQ(band.At(50, 39), kRed);
  EXPECT_EQ(band.At(100, 30), kWhite);
  EXPECT_EQ(band.At(150, 40), kRed);
  EXPECT_EQ(band.At(150, 60), kWhite);
  // Text: the first string's cells are opaque (0xE0 grey) with dark glyphs,
  // starting at (20, 150), seven rows high.
  int glyph = 0, background = 0;
  for (int y = 150; y < 157; ++y) {
    for (int x = 20; x < 60; ++x) {
      const std::vector<uint8_t> p = band.At(x, y);
      glyph += p == std::vector<uint8_t>{0x20, 0x00, 0x00};
      background += p == std::vector<uint8_t>{0xE0, 0xE0, 0xE0};
    }
  }
  EXPECT_GT(glyph, 20);
  EXPECT_GT(background, 20);
  EXPECT_EQ(band.At(19, 150), kWhite);
  EXPECT_EQ(band.At(20, 157), kWhite);
}

TEST(LinesAndText, BandsDrawWhatOneBandDraws) {
  LinesAndText s(sw::LinesAndTextSheet());
  Band whole(0, kSheetHeight, s.reader.get());
  whole.DrawAll(*s.store);
  for (int h : {7, 32, 96}) {
    SCOPED_TRACE(h);
    for (int top = 0; top < kSheetHeight; top += h) {
      Band band(top, std::min(h, kSheetHeight - top), s.reader.get());
      band.DrawAll(*s.store);
      for (int y = 0; y < band.height; ++y)
        ASSERT_EQ(0, std::memcmp(band.pixels.data() + band.stride * y, whole.pixels.data() + whole.stride * (top + y),
                                 3 * kSheetWidth))
            << "sheet row " << top + y;
    }
  }
}

TEST(LinesAndText, AFontWithoutItsGlyphsFailsItsRecord) {
  LinesAndText s(sw::SampleSheet{sw::BadFontDrawCommandFile(), sw::SampleDrawObjectFile()});
  ASSERT_EQ(s.store->RecordCount(), 2u);
  Band band(0, 50, s.reader.get());
  EXPECT_THROW(band.Draw(*s.store, 0), rx::PmpError) << "'~' lies past the font's bytes";
  EXPECT_EQ(band.At(0, 0), kWhite);
  EXPECT_NO_THROW(band.Draw(*s.store, 1)) << "the glyphs of \"fine\" are all there";
}

// An extent-only text record (count 0x8000 and above) writes the break
// error into the engine's drawing mode; the record's own stays as decoded.
TEST(LinesAndText, ExtentOnlyTextLeavesTheRecordAsDecoded) {
  testing::Sheet s;
  sw::ExtTextOutCall t;
  t.clip = sw::Rect16{0, 0, 100, 100};
  t.string = "  ";
  t.char_count = 0xFFFE;  // -2
  t.spacing = {10, 0, 2, 0, 3, 0};
  t.has_font = true;
  t.font = sw::FontLines(sw::SampleFont().Bytes());
  s.commands.Text(t);
  s.Open();
  Band band(0, 20, s.reader.get());
  s.store->LoadRecord(0);
  DrawRecordKind kind{};
  const auto* d = static_cast<const ExtTextOutData*>(s.store->GetRecord(0, &kind));
  // Two breaks from error 2 (q 3, r 1) would leave 3.
  for (int band_pass = 0; band_pass < 2; ++band_pass) {
    band.drawer->Draw(kind, d, RECT{0, 0, kSheetWidth, kSheetHeight});
    EXPECT_EQ(d->mode.break_error, 2);
  }
  s.store->UnloadRecord(0);
  for (int y = 0; y < 20; ++y) EXPECT_EQ(band.At(0, y), kWhite);
}

}  // namespace
}  // namespace tessaril
