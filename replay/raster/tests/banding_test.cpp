// A sheet drawn in bands shows exactly the pixels of the same sheet drawn
// as one band: brush patterns of every repeat factor, monochrome and colour
// sources, stretched images (up, down, odd ratios, mirrored, RLE) and single
// pixels, in horizontal and vertical bands of many sizes.
#include "banding_scenes.h"

namespace raster::testing {
namespace {

// A sheet drawn through bands of band_size lines (or columns when vertical);
// 0 draws it as one band.
std::vector<uint8_t> Draw(const SceneCase& sc, int bpp, int band_size, bool vertical, bool fast,
                          const Inputs& in) {
  const int bw = band_size == 0 || !vertical ? kSheetWidth : band_size;
  const int bh = band_size == 0 || vertical ? kSheetHeight : band_size;
  const size_t stride = StrideOf(bpp, bw), sheet_stride = StrideOf(bpp, kSheetWidth);
  std::vector<uint8_t> buffer(stride * bh);
  std::vector<uint8_t> sheet(sheet_stride * kSheetHeight, 0);
  SurfaceFormat format{kFormatFixed, static_cast<int16_t>(bpp), sc.resolution, bw, bh, sc.resolution};
  const RECT zero{0, 0, 0, 0};
  PmpHandle* h = PmpCreate(&format, &zero, BandBuffer{buffer.data(), buffer.size()}, {}, RasterOptions{fast});
  EXPECT_NE(h, nullptr);
  if (h == nullptr) return sheet;
  const int step = vertical ? bw : bh, extent = vertical ? kSheetWidth : kSheetHeight;
  for (int at = 0; at < extent; at += step) {
    const int end = std::min(at + step, extent);
    const RECT band = vertical ? RECT{at, 0, end, kSheetHeight} : RECT{0, at, kSheetWidth, end};
    PmpControl(h, kPmpEscSetBandRect, &band, nullptr);
    PmpControl(h, kPmpEscClearBand, nullptr, nullptr);
    sc.draw(h, in);
    const int bytes = bpp / 8;
    for (int y = band.top; y < band.bottom; ++y)
      std::memcpy(sheet.data() + y * sheet_stride + band.left * bytes,
                  buffer.data() + (y - band.top) * stride, static_cast<size_t>(band.right - band.left) * bytes);
  }
  PmpDelete(h);
  return sheet;
}

// Where two sheets first differ, for the failure message.
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int bpp) {
  const size_t stride = StrideOf(bpp, kSheetWidth);
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i])
      return "first difference at sheet column " + std::to_string((i % stride) / (bpp / 8)) + ", row " +
             std::to_string(i / stride);
  return "";
}

TEST(BandingTest, BandsGiveTheOneBandPixels) {
  const Inputs in;
  const SceneCase scenes[] = {
      {"patterns, factor 1", 600, PatternFills()},    {"patterns, factor 2", 720, PatternFills()},
      {"patterns, factor 3", 1440, PatternFills()},   {"patterns, factor 5", 2880, PatternFills()},
      {"sources", 720, Sources()},                    {"sources, factor 3", 1440, Sources()},
      {"grey sources", 1440, GreySources()},          {"stretches", 600, Stretches(false)},
      {"stretches through bitblt", 1440, Stretches(true)}, {"darkening and set bits", 600, Darken()},
      {"pixels", 600, Pixels()},                      {"lines", 600, Lines()},
      {"lines, factor 2", 720, Lines()},              {"text", 600, Texts()},
  };
  // The band planner's heights are multiples of 32 lines; the others are
  // the heights that show a fault first.
  const int sizes[] = {1, 7, 8, 9, 32, 64};
  for (const auto& sc : scenes) {
    for (int bpp : {24, 8}) {
      for (bool fast : {true, false}) {
        const std::vector<uint8_t> whole = Draw(sc, bpp, 0, false, fast, in);
        for (bool vertical : {false, true}) {
          for (int size : sizes) {
            SCOPED_TRACE(::testing::Message() << sc.name << ", " << bpp << " bits, " << (fast ? "fast" : "generic")
                                              << ", " << (vertical ? "columns " : "lines ") << size);
            const std::vector<uint8_t> banded = Draw(sc, bpp, size, vertical, fast, in);
            EXPECT_TRUE(banded == whole) << FirstDifference(banded, whole, bpp);
          }
        }
      }
    }
  }
}

// The scenes above must draw something: a scene that leaves the sheet
// white or the same everywhere would pass the comparison and show nothing.
TEST(BandingTest, ScenesDraw) {
  const Inputs in;
  const SceneCase scenes[] = {{"patterns", 1440, PatternFills()}, {"stretches", 600, Stretches(false)},
                              {"sources", 720, Sources()}};
  for (const auto& sc : scenes) {
    SCOPED_TRACE(sc.name);
    const std::vector<uint8_t> sheet = Draw(sc, 24, 0, false, true, in);
    size_t white = 0;
    std::vector<bool> seen(256);
    for (uint8_t b : sheet) white += b == 0xFF, seen[b] = true;
    EXPECT_LT(white, sheet.size() / 2);
    EXPECT_GT(std::count(seen.begin(), seen.end(), true), 16);
  }
}

}  // namespace
}  // namespace raster::testing
