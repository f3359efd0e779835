// Scenes of drawing calls shared by the banding tests: every input is made
// once, so that every band sees the same calls.
#pragma once

#include <functional>
#include <string>

#include "band_fixture.h"
#include "font_writer.h"
#include "raster/dib.h"

namespace raster::testing {

inline constexpr int kSheetWidth = 45;
inline constexpr int kSheetHeight = 53;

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
  std::vector<uint8_t> font = spoolwriter::SampleFont().Bytes();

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

inline PhysicalBrush Realize(PmpHandle* h, const LogicalBrush& logical) {
  PhysicalBrush brush{};
  PmpRealizeObject(h, kObjBrush, &logical, &brush, nullptr);
  return brush;
}

inline PhysicalBrush Hatch(PmpHandle* h, int16_t index) {
  return Realize(h, LogicalBrush{kBrushHatched, 0x00336699, index, 0x00CCEE11, nullptr});
}

inline void SetOffset(PmpHandle* h, int32_t x, int32_t y) {
  const int32_t xy[2] = {x, y};
  PmpControl(h, kPmpEscSetOffset, xy, nullptr);
}

inline const RECT kAll{0, 0, 0, 0};
inline const RECT kWideClip{-500, -500, 500, 500};

// Pattern fills over the whole sheet and over rectangles that start and end
// at odd rows, with a page offset.
inline Scene PatternFills() {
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
inline Scene Sources() {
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

inline Scene GreySources() {
  return [](PmpHandle* h, const Inputs& in) {
    const DrawMode dm = MakeDrawMode(0x00202020, 0x00F0F0F0, 1);
    SetOffset(h, 1, 1);
    PhysicalBrush hatch = Hatch(h, 2);
    PmpBitBlt(h, 0, 0, &in.grey.bitmap, 0, 0, 31, 27, kSrcCopy, nullptr, &dm, &kAll);
    PmpBitBlt(h, 10, 17, &in.grey.bitmap, 3, 4, 30, 30, 0x00E20746, &hatch, &dm, &kAll);
    PmpBitBlt(h, 6, 8, &in.mono.bitmap, 0, 0, 29, 23, kSrcAnd, nullptr, &dm, &kAll);
  };
}

inline Scene Stretches(bool through_bitblt) {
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

inline Scene Darken() {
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

inline Scene Pixels() {
  return [](PmpHandle* h, const Inputs&) {
    const DrawMode copy = MakeDrawMode();
    const DrawMode xored = MakeDrawMode(0xFFFFFF, 0, 1, 7);
    SetOffset(h, 3, 4);
    PmpPixelRect(h, -2, -1, 30, 40, 0x00405060, &copy, &kWideClip);
    PmpPixelRect(h, 25, 44, 5, 3, 0x00FF00FF, &xored, &kWideClip);
    for (int i = 0; i < 40; ++i) PmpPixel(h, i, (i * 7) % 49, 0x00123456, &xored, &kWideClip);
  };
}

// Point lists, 16-bit values.
inline std::vector<uint8_t> ListOf(std::initializer_list<int> values, std::initializer_list<uint8_t> tail = {}) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v)), out.push_back(static_cast<uint8_t>(v >> 8));
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// Scanline output in every list style, with solid, hatched, pattern and pen
// fills, copying, exclusive-or and masking codes, a clip and page offsets.
inline Scene Lines() {
  return [](PmpHandle* h, const Inputs& in) {
    std::vector<uint8_t> rows;  // style 305: a slanted band of spans
    for (int v : {-3, 0}) rows.push_back(static_cast<uint8_t>(v)), rows.push_back(static_cast<uint8_t>(v >> 8));
    for (int i = 0; i < 50; ++i)
      for (int v : {i / 2 - 2, i / 2 + 9 + i % 5}) rows.push_back(static_cast<uint8_t>(v)), rows.push_back(static_cast<uint8_t>(v >> 8));
    const std::vector<uint8_t> scans = ListOf({4, 2, 13, 1, 6, 20, 44, 4, 2, 30, 51, 3, 9, 2});
    const std::vector<uint8_t> row_lists = ListOf({5, 4, 0, 7, 9, 30, 2, 3, 40, 6, 1, 4, 11, 14, 20, 46});
    const std::vector<uint8_t> bytes = ListOf({20, 10, 12}, {0xFF, 0x01, 0xFE, 0x03, 0x01, 0xFF, 0x00, 0x02, 0xFF, 0xFF,
                                                             0x02, 0x00, 0xFD, 0x05, 0x01, 0x01});
    const std::vector<uint8_t> nibbles = ListOf({29, 30, 33}, {0x1F, 0x1F, 0xF1, 0x2E, 0x88, 0x77, 0x1F, 0x00, 0xF9});
    const std::vector<uint8_t> spans = ListOf({0, 44, -6, 3, 8, 19, 25, 60});
    PhysicalBrush solid = Realize(h, LogicalBrush{kBrushSolid, 0x00208040, 0, 0, nullptr});
    PhysicalBrush white = Realize(h, LogicalBrush{kBrushSolid, 0x00FFFFFF, 0, 0, nullptr});
    PhysicalBrush hatch = Hatch(h, 3);
    PhysicalBrush colour = Realize(h, LogicalBrush{kBrushPattern, 0, 0, 0, &in.pattern24.bitmap});
    PhysicalBrush mono = Realize(h, LogicalBrush{kBrushPattern, 0, 0, 0, &in.pattern1.bitmap});
    const PhysicalPen pen{kPenSolid, 1, 1, 0x00A03010};
    const RECT clip{-2, 1, 41, 50};
    auto out = [&](uint16_t style, uint16_t count, const std::vector<uint8_t>& list, const PhysicalPen* p,
                   const PhysicalBrush* b, int16_t rop2, int16_t background_mode, const RECT& c) {
      const DrawMode dm = MakeDrawMode(0x00E0C0A0, 0x00102030, background_mode, rop2);
      PmpOutput(h, style, count, ByteView{list.data(), list.size()}, p, b, &dm, &c);
    };
    SetOffset(h, 1, 2);
    out(305, 50, rows, nullptr, &colour, kRop2Copy, 1, kWideClip);
    out(5, 2, scans, nullptr, &hatch, kRop2Copy, kOpaque, clip);
    out(105, 2, scans, nullptr, &solid, kRop2Xor, 1, kWideClip);
    SetOffset(h, -1, 0);
    out(205, 3, row_lists, nullptr, &mono, kRop2Copy, 1, clip);
    out(405, 9, bytes, nullptr, &hatch, 9, 1, kWideClip);          // mask: only lines darker than white
    out(505, 10, nibbles, &pen, nullptr, kRop2Copy, 1, kWideClip);  // the pen's colour
    out(4, 4, spans, nullptr, &white, 15, 1, clip);                 // merge with white
    out(104, 4, spans, nullptr, &mono, 2, 1, kWideClip);
  };
}

// Text in the sample font: transparent and opaque cells, an opaque
// rectangle, clipping, an advance array, character extra, page offsets.
inline Scene Texts() {
  return [](PmpHandle* h, const Inputs& in) {
    const FontView font{ByteView{in.font.data(), in.font.size()}, 0};
    auto text = [&](int x, int y, const std::string& s, DrawMode dm, const RECT* clip, ByteView advances = {},
                    const RECT* opaque = nullptr, uint16_t options = 0) {
      PmpExtTextOut(h, x, y, clip, ByteView{reinterpret_cast<const uint8_t*>(s.data()), s.size()},
                    static_cast<int16_t>(s.size()), font, &dm, nullptr, advances, opaque, options);
    };
    const RECT clip{3, 4, 40, 47};
    SetOffset(h, 2, 1);
    text(-3, 0, "Band by band", MakeDrawMode(0x00E0C0A0, 0x00102030, 1), &kWideClip);
    text(1, 9, "text{|}~", MakeDrawMode(0x00E0C0A0, 0x00102030, kOpaque), &clip);
    DrawMode extra = MakeDrawMode(0x0020A0E0, 0x00FFFFFF, kOpaque);
    extra.char_extra = 2;
    text(0, 18, "A b C", extra, &kWideClip);
    const RECT opaque{5, 26, 30, 37};
    text(6, 27, "opaque", MakeDrawMode(0x00C0C0C0, 0x000000FF, 1), &clip, {}, &opaque, kEtoOpaque | kEtoClipped);
    SetOffset(h, -1, 3);
    const std::vector<uint8_t> advances = ListOf({7, 3, 9, 4, 6});
    text(2, 37, "wide!", MakeDrawMode(0x00FFFFFF, 0x00004080, kOpaque), &kWideClip,
         ByteView{advances.data(), advances.size()});
    text(30, 45, "tail", MakeDrawMode(0x00FFFFFF, 0x00800000, 1), &kWideClip);
  };
}

// Images that end inside the sheet and text after them, as the band
// renderer draws them: it tells the tag plane before every text call
// whether an image comes before it on the sheet. Text before any image;
// a copy into rows 0-9; a copy whose source reaches past its bitmap (only
// the middle rows of its rectangle are painted); then opaque text below
// both, an extent-only call whose opaque rectangle lies over the first
// image, and a null pen without a brush filling over it too.
inline Scene ImagesThenText() {
  return [](PmpHandle* h, const Inputs& in) {
    const FontView font{ByteView{in.font.data(), in.font.size()}, 0};
    auto tell = [&](int32_t image_before) { PmpControl(h, kPmpEscImageBefore, &image_before, nullptr); };
    auto text = [&](int x, int y, const std::string& s, int16_t count, const RECT* opaque, uint16_t options) {
      DrawMode dm = MakeDrawMode(0x00C0E0F0, 0x00400000, kOpaque);
      PmpExtTextOut(h, x, y, &kWideClip, ByteView{reinterpret_cast<const uint8_t*>(s.data()), s.size()}, count, font,
                    &dm, nullptr, {}, opaque, options);
    };
    const DrawMode dm = MakeDrawMode();
    SetOffset(h, 0, 0);
    tell(0);
    text(1, 44, "early", 5, nullptr, 0);
    PmpStretchDIBits(h, 0, 2, 0, 20, 10, 0, 0, 7, 5, in.rgb24.Bits(), in.rgb24.Info(), 0, kSrcCopy, nullptr, &dm,
                     &kWideClip);
    PmpStretchDIBits(h, 0, 24, 2, 18, 24, 0, -2, 7, 9, in.rgb24.Bits(), in.rgb24.Info(), 0, kSrcCopy, nullptr, &dm,
                     &kWideClip);
    tell(1);
    text(1, 30, "after", 5, nullptr, 0);
    const RECT opaque{4, 3, 9, 7};
    text(3, 2, "ab", -2, &opaque, kEtoOpaque);
    const PhysicalPen null_pen{kPenNull, 1, 1, 0x000000FF};
    const std::vector<uint8_t> rows = ListOf({5, 12, 16, 12, 16});  // style 305: rows 5 and 6
    PmpOutput(h, 305, 2, ByteView{rows.data(), rows.size()}, &null_pen, nullptr, &dm, &kWideClip);
  };
}

}  // namespace raster::testing
