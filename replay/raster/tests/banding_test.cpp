// A sheet drawn in bands shows exactly the pixels of the same sheet drawn
// as one band: brush patterns of every repeat factor, monochrome and colour
// sources, stretched images (up, down, odd ratios, mirrored, RLE) and single
// pixels, in horizontal and vertical bands of many sizes.
#include <functional>
#include <string>

#include "band_fixture.h"
#include "raster/dib.h"

namespace raster::testing {
namespace {

constexpr int kSheetWidth = 45;
constexpr int kSheetHeight = 53;

// A DIB whose header, table and bits are each an exactly sized block.
struct Dib {
  std::vector<uint8_t> info;
  std::vector<uint8_t> bits;

  Dib(int width, int height, int bpp, uint32_t compression = kBiRgb, int table_entries = 0) : info(40) {
    Put(0, 40), Put(4, static_cast<uint32_t>(width)), Put(8, static_cast<uint32_t>(height));
    info[12] = 1, info[14] = static_cast<uint8_t>(bpp);
    Put(16, compression);
    for (int i = 0; i < table_entries; ++i) {
      // A table whose entries differ in every channel.
      info.push_back(static_cast<uint8_t>(37 * i + 5));
      info.push_back(static_cast<uint8_t>(255 - 23 * i));
      info.push_back(static_cast<uint8_t>(11 * i * i));
      info.push_back(0);
    }
    if (compression == kBiRgb) {
      const size_t stride = ((static_cast<size_t>(width) * bpp + 7) / 8 + 3) & ~size_t{3};
      bits.resize(stride * static_cast<size_t>(height < 0 ? -height : height));
      std::mt19937 rng(static_cast<uint32_t>(width * 131 + height * 7 + bpp));
      for (auto& b : bits) b = static_cast<uint8_t>(rng());
    }
  }
  void Put(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) info[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  ByteView Bits() const { return {bits.data(), bits.size()}; }
  ByteView Info() const { return {info.data(), info.size()}; }
};

// Everything one scene draws with, made once so that every band sees the
// same inputs.
struct Inputs {
  TestBitmap mono = TestBitmap::Packed(29, 23, 1);
  TestBitmap colour = TestBitmap::Packed(31, 27, 24);
  TestBitmap grey = TestBitmap::Packed(31, 27, 8);
  TestBitmap pattern24 = TestBitmap::Packed(8, 8, 24);
  TestBitmap pattern1 = TestBitmap::Packed(8, 8, 1);
  Dib rgb24{7, 5, 24};
  Dib rgb24_top_down{9, -11, 24};
  Dib indexed8{13, 17, 8, kBiRgb, 256};
  Dib indexed1{19, 6, 1, kBiRgb, 2};
  Dib big{30, 30, 24};
  Dib rle8{6, 5, 8, kBiRle8, 256};
  Dib rle4{7, 4, 4, kBiRle4, 16};

  Inputs() {
    std::mt19937 rng(77);
    for (TestBitmap* b : {&mono, &colour, &grey, &pattern24, &pattern1}) b->Randomize(rng);
    // Rows bottom-up: runs, an absolute run, a delta that skips a row, and
    // the end of the bitmap before the last row.
    rle8.bits = {3, 10, 0, 3, 20, 30, 40, 0, 0, 0,  //
                 6, 50, 0, 0,                       //
                 2, 60, 0, 2, 1, 1, 3, 70, 0, 0,    // delta: one row down, to column 3
                 0, 4, 80, 90, 100, 110, 0, 1};
    rle4.bits = {7, 0x12, 0, 0,              //
                 0, 5, 0x34, 0x56, 0x70, 0,  // absolute, padded to an even count
                 0, 0,                       //
                 2, 0xAB, 5, 0xCD, 0, 1};
  }
};

using Scene = std::function<void(PmpHandle*, const Inputs&)>;

struct SceneCase {
  const char* name;
  uint16_t resolution;  // journal and device resolution: the repeat factor
  Scene draw;
};

PhysicalBrush Realize(PmpHandle* h, const LogicalBrush& logical) {
  PhysicalBrush brush{};
  PmpRealizeObject(h, kObjBrush, &logical, &brush, nullptr);
  return brush;
}

PhysicalBrush Hatch(PmpHandle* h, int16_t index) {
  return Realize(h, LogicalBrush{kBrushHatched, 0x00336699, index, 0x00CCEE11, nullptr});
}

void SetOffset(PmpHandle* h, int32_t x, int32_t y) {
  const int32_t xy[2] = {x, y};
  PmpControl(h, kPmpEscSetOffset, xy, nullptr);
}

const RECT kAll{0, 0, 0, 0};
const RECT kWideClip{-500, -500, 500, 500};

// Pattern fills over the whole sheet and over rectangles that start and end
// at odd rows, with a page offset.
Scene PatternFills() {
  return [](PmpHandle* h, const Inputs& in) {
    const DrawMode transparent = MakeDrawMode(0x00FFFFFF, 0x00102030, 1);
    const DrawMode opaque = MakeDrawMode(0x00E0C0A0, 0x00102030, kOpaque);
    SetOffset(h, 0, 0);
    PhysicalBrush colour = Realize(h, LogicalBrush{kBrushPattern, 0, 0, 0, &in.pattern24.bitmap});
    PmpBitBlt(h, 0, 0, nullptr, 0, 0, kSheetWidth, kSheetHeight, kPatCopy, &colour, &transparent, &kAll);
    PhysicalBrush mono = Realize(h, LogicalBrush{kBrushPattern, 0, 0, 0, &in.pattern1.bitmap});
    PmpBitBlt(h, 3, 5, nullptr, 0, 0, 17, 29, kPatCopy, &mono, &opaque, &kAll);
    SetOffset(h, 2, 3);
    for (int16_t i = 0; i < 6; ++i) {
      PhysicalBrush hatch = Hatch(h, i);
      PmpBitBlt(h, 4 * i - 3, 7 * i - 2, nullptr, 0, 0, 19, 13, kPatInvert, &hatch, i % 2 ? &opaque : &transparent,
                &kAll);
    }
    // A code with pattern, source and destination through the evaluator.
    PmpBitBlt(h, 20, 1, &in.colour.bitmap, 2, 1, 25, 40, 0x00B8074A, &colour, &transparent, &kWideClip);
  };
}

// Sources, monochrome and colour, with and without a pattern, at source
// positions that are cut by the bitmap.
Scene Sources() {
  return [](PmpHandle* h, const Inputs& in) {
    const DrawMode dm = MakeDrawMode(0x000000FF, 0x00FF8000, 1);
    SetOffset(h, -1, 2);
    PhysicalBrush hatch = Hatch(h, 5);
    const RECT clip{2, 3, 40, 48};
    PmpBitBlt(h, 0, 0, &in.mono.bitmap, -3, 2, 40, 40, kSrcCopy, nullptr, &dm, &clip);
    PmpBitBlt(h, 9, 11, &in.mono.bitmap, 0, 0, 29, 23, 0x00E20746, &hatch, &dm, &kAll);
    PmpBitBlt(h, 14, 20, &in.colour.bitmap, 1, 0, 31, 27, kSrcInvert, nullptr, &dm, &kAll);
    PmpBitBlt(h, 5, 30, &in.colour.bitmap, 0, 3, 20, 20, kMergeCopy, &hatch, &dm, &kAll);
  };
}

Scene GreySources() {
  return [](PmpHandle* h, const Inputs& in) {
    const DrawMode dm = MakeDrawMode(0x00202020, 0x00F0F0F0, 1);
    SetOffset(h, 1, 1);
    PhysicalBrush hatch = Hatch(h, 2);
    PmpBitBlt(h, 0, 0, &in.grey.bitmap, 0, 0, 31, 27, kSrcCopy, nullptr, &dm, &kAll);
    PmpBitBlt(h, 10, 17, &in.grey.bitmap, 3, 4, 30, 30, 0x00E20746, &hatch, &dm, &kAll);
    PmpBitBlt(h, 6, 8, &in.mono.bitmap, 0, 0, 29, 23, kSrcAnd, nullptr, &dm, &kAll);
  };
}

Scene Stretches(bool through_bitblt) {
  return [through_bitblt](PmpHandle* h, const Inputs& in) {
    const DrawMode dm = MakeDrawMode(0x00FFFFFF, 0, 1);
    SetOffset(h, 1, -2);
    PhysicalBrush hatch = Hatch(h, 4);
    // Every stretch in SRCCOPY, or through BitBlt with a pattern code.
    const uint32_t rop = through_bitblt ? 0x00E20746 : kSrcCopy;
    auto stretch = [&](const Dib& d, int x, int y, int w, int hgt, int sx, int sy, int sw, int sh,
                       const RECT& clip = kWideClip) {
      PmpStretchDIBits(h, 0, x, y, w, hgt, sx, sy, sw, sh, d.Bits(), d.Info(), 0, rop, &hatch, &dm, &clip);
    };
    stretch(in.rgb24, 0, 1, 37, 41, 0, 0, 7, 5);         // up, odd ratio
    stretch(in.big, 3, 4, 11, 13, 0, 0, 30, 30);         // down
    stretch(in.rgb24_top_down, 20, 2, 23, 19, 1, 2, 7, 8);  // top-down rows, odd ratio
    stretch(in.indexed8, 40, 10, -33, 29, 0, 0, 13, 17);  // mirrored left to right
    stretch(in.indexed8, 2, 50, 17, -43, 2, 1, 11, 16);   // mirrored top to bottom
    stretch(in.indexed1, 44, 52, -41, -47, 0, 0, 19, 6);  // both
    stretch(in.big, 5, 7, 31, 37, -4, -3, 25, 40);        // source beyond the bitmap
    stretch(in.rgb24, 8, 9, 29, 31, 0, 0, 7, 5, RECT{10, 12, 30, 40});  // clipped
    stretch(in.rle8, 1, 6, 40, 23, 0, 0, 6, 5);
    stretch(in.rle4, 30, 3, -13, 47, 0, 0, 7, 4);
  };
}

Scene Darken() {
  return [](PmpHandle* h, const Inputs& in) {
    const DrawMode dm = MakeDrawMode();
    SetOffset(h, 0, 0);
    PmpStretchDIBits(h, 0, 2, 3, 41, 47, 0, 0, 13, 17, in.indexed8.Bits(), in.indexed8.Info(), 0, kSrcCopy,
                     nullptr, &dm, &kWideClip);
    PmpStretchDIBits(h, 0, 5, 1, 33, 51, 0, 0, 30, 30, in.big.Bits(), in.big.Info(), 0, kPmpRopDarken, nullptr, &dm,
                     &kWideClip);
    PmpSetDIBitsToDevice(h, 12, 20, 1, 3, &kWideClip, &dm, in.rgb24.Bits(), in.rgb24.Info(), 0);
  };
}

Scene Pixels() {
  return [](PmpHandle* h, const Inputs&) {
    const DrawMode copy = MakeDrawMode();
    const DrawMode xored = MakeDrawMode(0xFFFFFF, 0, 1, 7);
    SetOffset(h, 3, 4);
    PmpPixelRect(h, -2, -1, 30, 40, 0x00405060, &copy, &kWideClip);
    PmpPixelRect(h, 25, 44, 5, 3, 0x00FF00FF, &xored, &kWideClip);
    for (int i = 0; i < 40; ++i) PmpPixel(h, i, (i * 7) % 49, 0x00123456, &xored, &kWideClip);
  };
}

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
      {"pixels", 600, Pixels()},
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
