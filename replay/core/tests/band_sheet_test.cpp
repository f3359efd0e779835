// Whole sheets drawn by the renderers and the raster engine in one band and
// in many: the tag plane beside the colour (images that end inside the
// sheet, text after them, stretches reaching past their source) and the
// converting surface of a bitmap document above the journal resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "band_cells.h"
#include "band_fakes.h"
#include "band_renderer.h"
#include "dirty_rect.h"
#include "font_writer.h"
#include "samples.h"

namespace tessaril {
namespace {

namespace sw = spoolwriter;
using testing::LinesPlanner;
using testing::RecordingSurfaceEngine;
using testing::Sheet;

constexpr uint8_t kTagOpaqueCell = 0;
constexpr uint8_t kTagNonImage = 1;
constexpr uint8_t kTagImage = 3;

// The colour (and tags, for a renderer with a tag plane) of a sheet put
// together from its bands, row by row over the planner's size.
struct Drawn {
  std::vector<uint8_t> colour, tags;
  int32_t width = 0;
  uint8_t Tag(int x, int y) const { return tags.at(size_t(y) * width + x); }
  const uint8_t* Pixel(int x, int y) const { return &colour.at((size_t(y) * width + x) * 3); }
};

Drawn DrawSheet(Sheet& s, BandPlanner& planner, BufferedBandRenderer& renderer) {
  renderer.Begin(s.reader.get(), &planner);
  DirtyRectTracker tracker(planner);
  BandCellSet cells(planner);
  const IntPair size = planner.size();
  const PagePlacement placement{0, 0, 0, 0, size.x, size.y};
  cells.Bucket(*s.store, placement, tracker);
  Drawn out;
  out.width = size.x;
  const bool tagged = renderer.BufferHeader(1) != nullptr;
  out.colour.assign(size_t(3) * size.x * size.y, 0x77);
  if (tagged) out.tags.assign(size_t(size.x) * size.y, 0x77);
  renderer.MarkFirstBand();
  cells.Rewind();
  PageSource* sources[] = {s.store.get()};
  BandCellSet* sets[] = {&cells};
  for (int32_t i = 0; i < planner.BandCount(); ++i) {
    const RECT band = planner.BandRect(i);
    renderer.ClearBand();
    renderer.RenderBand(sources, sets, std::span<const PagePlacement>(&placement, 1), &band);
    const size_t w = size_t(band.right - band.left);
    for (int32_t y = band.top; y < band.bottom; ++y) {
      std::copy_n(renderer.BufferBits(0) + (y - band.top) * BandRowBytes(*renderer.BufferHeader(0)), 3 * w,
                  out.colour.begin() + (size_t(y) * size.x + band.left) * 3);
      if (tagged)
        std::copy_n(renderer.BufferBits(1) + (y - band.top) * BandRowBytes(*renderer.BufferHeader(1)), w,
                    out.tags.begin() + size_t(y) * size.x + band.left);
    }
    cells.Advance();
  }
  return out;
}

std::string FirstDifference(const Drawn& a, const Drawn& b) {
  for (size_t i = 0; i < a.colour.size(); ++i)
    if (a.colour[i] != b.colour[i])
      return "colour at x " + std::to_string(i / 3 % a.width) + " y " + std::to_string(i / 3 / a.width);
  for (size_t i = 0; i < a.tags.size(); ++i)
    if (a.tags[i] != b.tags[i])
      return "tag at x " + std::to_string(i % a.width) + " y " + std::to_string(i / a.width) + ": " +
             std::to_string(a.tags[i]) + " against " + std::to_string(b.tags[i]);
  return "";
}

std::vector<uint8_t> Ramp(size_t n, int a, int b) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * a + b) % 200);  // never white
  return v;
}

sw::StretchDIBitsCall Stretch(int16_t x, int16_t y, int16_t w, int16_t h, int16_t sx, int16_t sy, int16_t sw_,
                              int16_t sh, int32_t bw, int32_t bh) {
  sw::StretchDIBitsCall c;
  c.geometry.clip = {0, 0, 200, 200};
  c.geometry.dst_x = x, c.geometry.dst_y = y, c.geometry.dst_width = w, c.geometry.dst_height = h;
  c.geometry.src_x = sx, c.geometry.src_y = sy, c.geometry.src_width = sw_, c.geometry.src_height = sh;
  c.info = sw::DibInfo(bw, bh, 24);
  c.pixels.coding = sw::DibPixels::Coding::kRaw;
  c.pixels.raw = Ramp(size_t((bw * 3 + 3) & ~3) * bh, 29, 11);
  return c;
}

sw::ExtTextOutCall Text(int16_t x, int16_t y, const std::string& s, int16_t count, int16_t background_mode,
                        sw::Rect16 opaque = sw::kNoRect, uint16_t options = 0) {
  sw::ExtTextOutCall t;
  t.clip = {0, 0, 200, 200};
  t.x = x, t.y = y;
  t.string = s;
  t.char_count = static_cast<uint16_t>(count);
  t.background_mode = background_mode;
  t.background = 0x00C0E0F0;
  t.text = 0x00400000;
  t.opaque = opaque;
  t.options = options;
  t.has_font = true;
  t.font = sw::FontLines(sw::SampleFont().Bytes());
  return t;
}

constexpr int32_t kWidth = 64, kHeight = 60;
constexpr int16_t kOpaqueMode = 2;
constexpr uint16_t kEtoOpaque = 2;

// Drawing order: opaque text before any image (no cell tags), an image in
// rows 0-9, a stretch whose source reaches past its bitmap (rows 2-26 are
// asked for, only the middle is painted), opaque text at row 40 (after the
// images, in bands they do not reach), and an extent-only call whose opaque
// rectangle lies over the first image.
void WriteTagScene(Sheet& s) {
  auto& c = s.commands;
  c.Text(Text(4, 50, "Tags", 4, kOpaqueMode));
  c.StretchDIBits(Stretch(2, 0, 20, 10, 0, 0, 3, 4, 3, 4));
  c.StretchDIBits(Stretch(30, 2, 24, 24, 0, -2, 4, 8, 4, 4));
  c.Text(Text(4, 40, "Tags", 4, kOpaqueMode));
  c.Text(Text(4, 2, "ab", -2, kOpaqueMode, sw::Rect16{5, 3, 9, 6}, kEtoOpaque));
}

Drawn DrawTagScene(int32_t lines, int direction = 0) {
  Sheet s;
  WriteTagScene(s);
  s.Open();
  LinesPlanner planner(lines);
  const IntPair size{kWidth, kHeight}, res{360, 360};
  planner.Init(direction, &size, &res, &res);
  TaggedBandRenderer renderer;
  return DrawSheet(s, planner, renderer);
}

TEST(BandSheetTagsTest, OneBandTagsByHand) {
  const Drawn one = DrawTagScene(kHeight);
  auto count_in = [&](int left, int top, int right, int bottom, uint8_t tag) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n += one.Tag(x, y) == tag;
    return n;
  };
  // The text at row 40 comes after the images: its cells' background is 0.
  const int cells = count_in(4, 40, 30, 47, kTagOpaqueCell);
  EXPECT_GT(cells, 20);
  EXPECT_EQ(count_in(0, 0, kWidth, kHeight, kTagOpaqueCell), cells);
  // The same text before any image leaves its tags.
  EXPECT_EQ(count_in(4, 50, 30, 57, kTagNonImage), 26 * 7);
  // The first image, rows 0-9, is tagged 3 but for the extent-only call's
  // opaque rectangle (5, 3)-(9, 6), whose colour fill tags 1.
  EXPECT_EQ(count_in(2, 0, 22, 10, kTagImage), 20 * 10 - 4 * 3);
  EXPECT_EQ(count_in(5, 3, 9, 6, kTagNonImage), 4 * 3);
  EXPECT_EQ(one.Pixel(6, 4)[0], 0xC0);  // the background colour: blue byte
  EXPECT_EQ(one.Pixel(6, 4)[2], 0xF0);  // red byte
  // The stretch that reaches past its source paints rows 8-19 of 2-26
  // (source rows 0-3 of -2..6, a third of a row per destination row):
  // tags only there, where its colour is.
  for (int y = 2; y < 26; ++y) {
    SCOPED_TRACE(y);
    const bool painted = y >= 8 && y < 20;
    EXPECT_EQ(one.Tag(40, y), painted ? kTagImage : kTagNonImage);
    EXPECT_EQ(one.Pixel(40, y)[0] != 0xFF || one.Pixel(40, y)[1] != 0xFF, painted);
  }
}

class BandSheetTagsBandsTest : public ::testing::TestWithParam<std::pair<int32_t, int>> {};

// Bands of 30 lines split the sheet between the images and the text after
// them; the others are no multiple of 8, and columns cut the cells.
TEST_P(BandSheetTagsBandsTest, BandsGiveTheOneBandColourAndTags) {
  const auto [lines, direction] = GetParam();
  const Drawn one = DrawTagScene(direction >= 2 ? kWidth : kHeight, direction);
  const Drawn banded = DrawTagScene(lines, direction);
  EXPECT_TRUE(banded.colour == one.colour && banded.tags == one.tags) << FirstDifference(banded, one);
}

INSTANTIATE_TEST_SUITE_P(Bands, BandSheetTagsBandsTest,
                         ::testing::Values(std::pair{30, 0}, std::pair{1, 0}, std::pair{7, 0}, std::pair{13, 0},
                                           std::pair{30, 1}, std::pair{9, 1}, std::pair{7, 2}, std::pair{13, 3}),
                         [](const auto& info) {
                           return "lines" + std::to_string(info.param.first) + "_dir" +
                                  std::to_string(info.param.second);
                         });

// The renderer tells the tag plane, before every text record, whether an
// image comes before it on the sheet: from the whole sheet, in every band.
TEST(BandSheetTagsTest, TextRecordsAreToldWhetherAnImageComesBefore) {
  Sheet s;
  WriteTagScene(s);
  s.Open();
  LinesPlanner planner(30);
  const IntPair size{kWidth, kHeight}, res{360, 360};
  planner.Init(0, &size, &res, &res);
  for (bool tagged : {true, false}) {
    SCOPED_TRACE(tagged);
    RecordingSurfaceEngine engine;
    std::unique_ptr<BufferedBandRenderer> renderer;
    if (tagged)
      renderer = std::make_unique<TaggedBandRenderer>(&engine);
    else
      renderer = std::make_unique<ColorBandRenderer>(&engine);
    renderer->Begin(s.reader.get(), &planner);
    DirtyRectTracker tracker(planner);
    BandCellSet cells(planner);
    const PagePlacement placement{0, 0, 0, 0, kWidth, kHeight};
    cells.Bucket(*s.store, placement, tracker);
    EXPECT_EQ(cells.FirstImage(), 1u);
    renderer->MarkFirstBand();
    cells.Rewind();
    PageSource* sources[] = {s.store.get()};
    BandCellSet* sets[] = {&cells};
    std::vector<std::string> told;
    for (int32_t i = 0; i < planner.BandCount(); ++i) {
      const RECT band = planner.BandRect(i);
      renderer->ClearBand();
      engine.raster.calls.clear();
      renderer->RenderBand(sources, sets, std::span<const PagePlacement>(&placement, 1), &band);
      for (const std::string& c : engine.raster.calls)
        if (c.rfind("ImageBefore", 0) == 0) told.push_back(c);
      cells.Advance();
    }
    // The text records (0, 3 and 4) reach both bands: before the image, and
    // twice after it, also in band 1, which holds no image. Only the tag
    // plane is told.
    const std::vector<std::string> per_band{"ImageBefore(0)", "ImageBefore(1)", "ImageBefore(1)"};
    std::vector<std::string> expected;
    if (tagged) {
      expected = per_band;
      expected.insert(expected.end(), per_band.begin(), per_band.end());
    }
    EXPECT_EQ(told, expected);
  }
}

// A second source comes after the first in every band: an image of the
// first counts for the text of the second, in a band without that image.
TEST(BandSheetTagsTest, AnImageOfAnEarlierSourceCountsForTheNextSource) {
  Sheet first, second;
  first.commands.StretchDIBits(Stretch(2, 0, 20, 10, 0, 0, 3, 4, 3, 4));
  second.commands.Text(Text(4, 40, "Tags", 4, kOpaqueMode));
  first.Open();
  second.Open();
  LinesPlanner planner(30);
  const IntPair size{kWidth, kHeight}, res{360, 360};
  planner.Init(0, &size, &res, &res);
  RecordingSurfaceEngine engine;
  TaggedBandRenderer renderer(&engine);
  renderer.Begin(first.reader.get(), &planner);
  DirtyRectTracker tracker(planner);
  BandCellSet a(planner), b(planner);
  const PagePlacement placements[] = {{0, 0, 0, 0, kWidth, kHeight}, {0, 0, 0, 0, kWidth, kHeight}};
  a.Bucket(*first.store, placements[0], tracker);
  b.Bucket(*second.store, placements[1], tracker);
  renderer.MarkFirstBand();
  a.Rewind();
  b.Rewind();
  a.Advance();
  b.Advance();  // band 1: the text only
  PageSource* sources[] = {first.store.get(), second.store.get()};
  BandCellSet* sets[] = {&a, &b};
  const RECT band = planner.BandRect(1);
  renderer.ClearBand();
  engine.raster.calls.clear();
  renderer.RenderBand(sources, sets, placements, &band);
  EXPECT_NE(std::find(engine.raster.calls.begin(), engine.raster.calls.end(), "ImageBefore(1)"),
            engine.raster.calls.end());
}

// ---- bitmap documents above the journal resolution ---------------------------------

// Journal pixels cover 3 (100 -> 300) or 2 (360 -> 720) device rows each;
// records end mid-band, on band edges and one row short of them.
void WriteConvertedScene(Sheet& s) {
  auto& o = s.objects;
  auto& c = s.commands;
  const uint32_t red = o.AddBrush(0, 0x0000FF), hatch = o.AddBrush(2, 0xFF0000, 3, 0x00FFFF);
  sw::PatBltCall fill;
  fill.x = 2, fill.y = 3, fill.width = 30, fill.height = 8, fill.brush = red;  // rows 3-10
  c.PatBlt(fill);
  fill.x = 20, fill.y = 11, fill.width = 25, fill.height = 21, fill.brush = hatch;  // rows 11-31
  c.PatBlt(fill);
  c.PixelRect(40, 0, 47, 15, 13, 0x00FF00);
  c.Pixel(1, 10, 13, 0x000000);
  c.Pixel(46, 31, 13, 0x123456);
  c.StretchDIBits(Stretch(5, 12, 13, 9, 0, 0, 3, 4, 3, 4));
  c.Text(Text(3, 22, "Band", 4, kOpaqueMode));
}

Drawn DrawConverted(BandPlanner& planner, int32_t journal, int32_t device) {
  Sheet s;
  WriteConvertedScene(s);
  s.Open();
  // The bitmap document's size: (journal size - 1) scaled, + 1.
  const IntPair size{MulDiv(47, device, journal) + 1, MulDiv(35, device, journal) + 1};
  const IntPair j{journal, journal}, d{device, device};
  planner.Init(0, &size, &j, &d);
  BitmapBandRenderer renderer;
  return DrawSheet(s, planner, renderer);
}

class BandSheetConvertedTest : public ::testing::TestWithParam<std::pair<int32_t, int32_t>> {};

TEST_P(BandSheetConvertedTest, OwnAndOtherBandsGiveTheOneBandPixels) {
  const auto [journal, device] = GetParam();
  LinesPlanner one(4000);
  const Drawn whole = DrawConverted(one, journal, device);
  ASSERT_EQ(one.BandCount(), 1);
  // Something of every record is on the sheet, up to its last device row.
  const int last_fill_row = MulDiv(11, device, journal) - 1;
  EXPECT_EQ(whole.Pixel(10, last_fill_row)[2], 0xFF);
  EXPECT_EQ(whole.Pixel(10, last_fill_row)[0], 0x00) << "red fill, blue byte";
  FixedBandPlanner own;
  const Drawn banded = DrawConverted(own, journal, device);
  if (device > journal) {
    EXPECT_GT(own.BandCount(), 2);
  }
  EXPECT_TRUE(banded.colour == whole.colour) << "own 32-line bands: " << FirstDifference(banded, whole);
  for (int32_t lines : {7, 13, 31, 33}) {
    SCOPED_TRACE(lines);
    LinesPlanner planner(lines);
    const Drawn other = DrawConverted(planner, journal, device);
    EXPECT_TRUE(other.colour == whole.colour) << FirstDifference(other, whole);
  }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, BandSheetConvertedTest,
                         ::testing::Values(std::pair{100, 300}, std::pair{360, 720}, std::pair{720, 360}),
                         [](const auto& info) {
                           return std::to_string(info.param.first) + "_to_" + std::to_string(info.param.second);
                         });

}  // namespace
}  // namespace tessaril
