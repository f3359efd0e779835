// The tag-plane surface: clearing, the no-image flag, the tag values each
// kind of drawing leaves, the tag brushes, and the sources the tag rules
// read. Tags are shown as rows of digits.
#include "surface_fixture.h"

namespace raster::testing {
namespace {

const RECT kClip{0, 0, 1000, 1000};

// A 2 x 2 24-bit DIB drawn 1:1 at (0, 0): an image in the band.
void DrawImage(TaggedBand& band, int32_t x, int32_t y, int w, int h, uint32_t rop = kSrcCopy,
               const PhysicalBrush* brush = nullptr) {
  TestDib dib(w, h);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) dib.Set24(c, r, 0x40, 0x80, 0xC0);
  const DrawMode dm = MakeDrawMode();
  PmpStretchDIBits(band.handle(), 0, x, y, w, h, 0, 0, w, h, dib.Bits(), dib.Info(), 0, rop, brush, &dm, &kClip);
}

TEST(TaggedSurfaceTest, CreateAndClear) {
  std::vector<uint8_t> colour(StrideOf(24, 5) * 2), tags(StrideOf(8, 5) * 2);
  SurfaceFormat f{kFormatFixed, 24, 600, 5, 2, 600};
  PmpHandle* h = PmpCreate(&f, nullptr, BandBuffer{colour.data(), colour.size()}, BandBuffer{tags.data(), tags.size()});
  ASSERT_NE(h, nullptr);
  EXPECT_NE(dynamic_cast<TaggedRgbSurface*>(h->surface), nullptr);
  PmpDelete(h);
  // The tag plane needs a 24-bit band and its own rows.
  SurfaceFormat gray{kFormatFixed, 8, 600, 5, 2, 600};
  EXPECT_EQ(PmpCreate(&gray, nullptr, BandBuffer{colour.data(), colour.size()}, BandBuffer{tags.data(), tags.size()}),
            nullptr);
  EXPECT_EQ(PmpCreate(&f, nullptr, BandBuffer{colour.data(), colour.size()}, BandBuffer{tags.data(), tags.size() - 1}),
            nullptr);

  // Clearing: colour white over 16 x 2 bytes, tags 1 over 8 x 2, no image.
  TaggedBand band(5, 2);
  DrawImage(band, 0, 0, 2, 2);
  EXPECT_FALSE(band.surface().no_image());
  EXPECT_EQ(PmpControl(band.handle(), kPmpEscClearBand, nullptr, nullptr), 1u);
  EXPECT_TRUE(band.surface().no_image());
  EXPECT_EQ(band.TagRows(), "11111\n11111\n");
  for (int x = 0; x < 5; ++x) EXPECT_EQ(band.At(x, 1)[0], 0xFF);
  EXPECT_TRUE(band.CanariesIntact());
  // The offset and the band rectangle reach the tag plane too.
  const int32_t offset[2] = {3, 1};
  EXPECT_EQ(PmpControl(band.handle(), kPmpEscSetOffset, offset, nullptr), 1u);
  EXPECT_EQ(band.surface().tag_surface().offset_x(), 3);
  const RECT moved{0, 8, 5, 10};
  EXPECT_EQ(PmpControl(band.handle(), kPmpEscSetBandRect, &moved, nullptr), 1u);
  EXPECT_EQ(band.surface().tag_surface().band_rect().top, 8);
  const int32_t yes = 1;
  EXPECT_EQ(PmpControl(band.handle(), kPmpEscImageBefore, &yes, nullptr), 1u);
  EXPECT_EQ(PmpControl(band.handle(), 0x2004, nullptr, nullptr), 0u);
}

// A part of the band cleared: colour white and tags "no image" there only,
// cut to the buffers; the band holds no image again.
TEST(TaggedSurfaceTest, ClearingAPart) {
  TaggedBand band(5, 3);
  band.SetTags(0);
  for (int y = 0; y < 3; ++y) std::memset(band.At(0, y), 0x00, 15);
  DrawImage(band, 0, 0, 1, 1);
  EXPECT_FALSE(band.surface().no_image());
  band.SetTags(0);
  const RECT part{3, 1, 9, 9};
  EXPECT_EQ(PmpControl(band.handle(), kPmpEscClearBand, &part, nullptr), 1u);
  EXPECT_TRUE(band.surface().no_image());
  EXPECT_EQ(band.TagRows(), "00000\n00011\n00011\n");
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const int expected = x >= 3 && y >= 1 ? 0xFF : x == 0 && y == 0 ? 0x80 : 0x00;  // the image's green stays
      EXPECT_EQ(band.At(x, y)[1], expected) << x << "," << y;
    }
  EXPECT_TRUE(band.CanariesIntact());
}

TEST(TaggedSurfaceTest, NothingButImagesTagsUntilTheBandHoldsAnImage) {
  TaggedBand band(6, 2);
  band.Clear();
  const DrawMode dm = MakeDrawMode();
  const PhysicalBrush red = SolidBrush(0x0000FF);
  EXPECT_EQ(PmpBitBlt(band.handle(), 0, 0, nullptr, 0, 0, 6, 2, kPatCopy, &red, &dm, &kNoClip), 1u);
  EXPECT_EQ(band.At(0, 0)[2], 0xFF);
  EXPECT_EQ(band.At(0, 0)[0], 0x00);
  EXPECT_EQ(band.TagRows(), "111111\n111111\n");
  // An image sets 3 under its clipped rectangle.
  DrawImage(band, 1, 0, 2, 2);
  EXPECT_EQ(band.TagRows(), "133111\n133111\n");
}

// The tag value each kind of drawing leaves once the band holds an image.
TEST(TaggedSurfaceTest, TagValuesPerDrawingKind) {
  TestBitmap colour_src = TestBitmap::Packed(6, 1, 24);
  for (int x = 0; x < 6; ++x) {  // white, red, white, black, white, white
    const bool white = x != 1 && x != 3;
    colour_src.Row(0)[3 * x] = (white || x == 1) ? 0xFF : 0;
    colour_src.Row(0)[3 * x + 1] = colour_src.Row(0)[3 * x + 2] = white ? 0xFF : 0;
  }
  TestBitmap mono = TestBitmap::Packed(6, 1, 1);
  mono.Row(0)[0] = 0xA8;  // set, clear, set, clear, set, clear
  TestBitmap bytes8 = TestBitmap::Packed(6, 1, 8);
  const PhysicalBrush black = SolidBrush(0), white = SolidBrush(0xFFFFFF), red = SolidBrush(0x0000FF);
  const DrawMode plain = MakeDrawMode(/*background=*/0xFFFFFF, /*text=*/0x0000FF);

  const struct {
    const char* name;
    std::function<uint32_t(PmpHandle*)> draw;
    const char* tags;  // from all 3
  } cases[] = {
      {"SRCCOPY of a colour source tags the destination",
       [&](PmpHandle* h) { return PmpBitBlt(h, 0, 0, &colour_src.bitmap, 0, 0, 6, 1, kSrcCopy, nullptr, &plain, &kNoClip); },
       "111111"},
      {"SRCINVERT leaves the tags",
       [&](PmpHandle* h) { return PmpBitBlt(h, 0, 0, &colour_src.bitmap, 0, 0, 6, 1, kSrcInvert, nullptr, &plain, &kNoClip); },
       "333333"},
      {"DSTINVERT leaves the tags",
       [&](PmpHandle* h) { return PmpBitBlt(h, 0, 0, nullptr, 0, 0, 6, 1, kDstInvert, nullptr, &plain, &kNoClip); },
       "333333"},
      {"SRCAND tags where the source is not white",
       [&](PmpHandle* h) { return PmpBitBlt(h, 0, 0, &colour_src.bitmap, 0, 0, 6, 1, kSrcAnd, nullptr, &plain, &kNoClip); },
       "313133"},
      {"SRCPAINT of a monochrome source tags where its colour is not black",
       // Set bits paint white, clear bits red: both differ from black.
       [&](PmpHandle* h) { return PmpBitBlt(h, 0, 0, &mono.bitmap, 0, 0, 6, 1, kSrcPaint, nullptr, &plain, &kNoClip); },
       "111111"},
      {"SRCAND of a monochrome source tags the text-colour bits",
       [&](PmpHandle* h) { return PmpBitBlt(h, 0, 0, &mono.bitmap, 0, 0, 6, 1, kSrcAnd, nullptr, &plain, &kNoClip); },
       "313131"},
      {"PATPAINT, black brush: no brush pass, source pass where not white",
       [&](PmpHandle* h) { return PmpBitBlt(h, 0, 0, &mono.bitmap, 0, 0, 6, 1, kPatPaint, &black, &plain, &kNoClip); },
       "313131"},
      {"PATPAINT, white brush: the brush pass tags everything",
       [&](PmpHandle* h) { return PmpBitBlt(h, 0, 0, &mono.bitmap, 0, 0, 6, 1, kPatPaint, &white, &plain, &kNoClip); },
       "111111"},
      {"D | P with a black brush leaves the tags",
       [&](PmpHandle* h) { return PmpBitBlt(h, 0, 0, nullptr, 0, 0, 6, 1, 0x00FA0089, &black, &plain, &kNoClip); },
       "333333"},
      {"D & P with a red brush tags (red is not white)",
       [&](PmpHandle* h) { return PmpBitBlt(h, 0, 0, nullptr, 0, 0, 6, 1, 0x00A000C9, &red, &plain, &kNoClip); },
       "111111"},
      {"PATCOPY with a black brush tags", 
       [&](PmpHandle* h) { return PmpBitBlt(h, 1, 0, nullptr, 0, 0, 3, 1, kPatCopy, &black, &plain, &kNoClip); },
       "311133"},
      {"a clip limits the tags as it limits the colour",
       [&](PmpHandle* h) {
         const RECT clip{2, 0, 4, 1};
         return PmpBitBlt(h, 0, 0, nullptr, 0, 0, 6, 1, kWhiteness, nullptr, &plain, &clip);
       },
       "331133"},
      {"an 8-bit source is drawn by no rule: tags and answer unchanged",
       [&](PmpHandle* h) { return PmpBitBlt(h, 0, 0, &bytes8.bitmap, 0, 0, 6, 1, kSrcAnd, nullptr, &plain, &kNoClip); },
       "333333"},
      {"Pixel with copy tags its point",
       [&](PmpHandle* h) { PmpPixel(h, 4, 0, 0x123456, &plain, &kClip); return 1u; }, "333313"},
      {"Pixel with XOR leaves the tag",
       [&](PmpHandle* h) {
         const DrawMode x = MakeDrawMode(0, 0, 1, kRop2Xor);
         PmpPixel(h, 4, 0, 0x123456, &x, &kClip);
         return 1u;
       },
       "333333"},
      {"Pixel with no operation (11) leaves the tag",
       [&](PmpHandle* h) {
         const DrawMode nop = MakeDrawMode(0, 0, 1, 11);
         PmpPixel(h, 4, 0, 0x123456, &nop, &kClip);
         return 1u;
       },
       "333333"},
      {"Pixel with AND (9) of white leaves the tag, of black tags",
       [&](PmpHandle* h) {
         const DrawMode and_mode = MakeDrawMode(0, 0, 1, 9);
         PmpPixel(h, 1, 0, 0xFFFFFF, &and_mode, &kClip);
         PmpPixel(h, 2, 0, 0x000000, &and_mode, &kClip);
         return 1u;
       },
       "331333"},
      {"Pixel with an all-zero clip draws and tags nothing",
       [&](PmpHandle* h) { PmpPixel(h, 4, 0, 0x123456, &plain, &kNoClip); return 1u; }, "333333"},
      {"PixelRect tags its inclusive rectangle",
       [&](PmpHandle* h) { PmpPixelRect(h, 1, 0, 3, 0, 0x80, &plain, &kClip); return 1u; }, "311133"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TaggedBand band(6, 1);
    band.Clear();
    DrawImage(band, 0, 0, 6, 1);
    ASSERT_EQ(band.TagRows(), "333333\n");
    EXPECT_EQ(c.draw(band.handle()), 1u);
    EXPECT_EQ(band.TagRows(), std::string(c.tags) + "\n");
    EXPECT_TRUE(band.CanariesIntact());
  }
}

TEST(TaggedSurfaceTest, ImageCallsTagThree) {
  const DrawMode dm = MakeDrawMode();
  // SetDIBitsToDevice: the stretch 1:1, tag 3 under the rows drawn.
  {
    TaggedBand band(4, 3);
    band.Clear();
    TestDib dib(2, 2);
    PmpSetDIBitsToDevice(band.handle(), 1, 1, 0, 2, &kClip, &dm, dib.Bits(), dib.Info(), 0);
    EXPECT_EQ(band.TagRows(), "1111\n1331\n1331\n");
  }
  // Darkening tags 3 where the image is not white.
  {
    TaggedBand band(4, 1);
    band.Clear();
    TestDib dib(4, 1);
    dib.Set24(0, 0, 255, 255, 255);
    dib.Set24(1, 0, 10, 20, 30);
    dib.Set24(2, 0, 255, 255, 255);
    dib.Set24(3, 0, 255, 255, 254);
    PmpStretchDIBits(band.handle(), 0, 0, 0, 4, 1, 0, 0, 4, 1, dib.Bits(), dib.Info(), 0, kPmpRopDarken, nullptr, &dm,
                     &kClip);
    EXPECT_EQ(band.TagRows(), "1313\n");
    EXPECT_EQ(band.At(1, 0)[0], 30);
  }
  // Other codes by their rule, with the image's tag: SRCAND of an image
  // tags 3 where it is not white; a later non-image SRCAND tags 1.
  {
    TaggedBand band(4, 1);
    band.Clear();
    TestDib dib(4, 1);
    for (int x = 0; x < 4; ++x) dib.Set24(x, 0, 255, 255, 255);
    dib.Set24(2, 0, 1, 2, 3);
    PmpStretchDIBits(band.handle(), 0, 0, 0, 4, 1, 0, 0, 4, 1, dib.Bits(), dib.Info(), 0, kSrcAnd, nullptr, &dm,
                     &kClip);
    EXPECT_EQ(band.TagRows(), "1131\n");
    EXPECT_EQ(band.At(2, 0)[2], 1);
  }
  // The page offset holds for the tags during the call and after it.
  {
    TaggedBand band(4, 2);
    band.Clear();
    const int32_t offset[2] = {1, 1};
    PmpControl(band.handle(), kPmpEscSetOffset, offset, nullptr);
    DrawImage(band, 0, 0, 2, 1);
    EXPECT_EQ(band.TagRows(), "1111\n1331\n");
    const PhysicalBrush black = SolidBrush(0);
    PmpBitBlt(band.handle(), 1, 0, nullptr, 0, 0, 1, 1, kPatCopy, &black, &dm, &kNoClip);
    EXPECT_EQ(band.TagRows(), "1111\n1311\n");
    EXPECT_EQ(band.surface().tag_surface().offset_x(), 1);
  }
}

// Image calls take tag 3 by the class of their code, except the classes
// that always tag 1: 0xEA (D | P & S), 0xB8, 0xE2 and PATCOPY's. The band
// starts with an image over its left half, so that either value shows.
TEST(TaggedSurfaceTest, ImageCallsTagByTheClassOfTheirCode) {
  TestBitmap src = TestBitmap::Packed(6, 1, 24);
  for (int x = 0; x < 6; ++x) {  // white, red, white, black, white, white
    const bool white = x != 1 && x != 3;
    src.Row(0)[3 * x] = (white || x == 1) ? 0xFF : 0;
    src.Row(0)[3 * x + 1] = src.Row(0)[3 * x + 2] = white ? 0xFF : 0;
  }
  const PhysicalBrush red = SolidBrush(0x0000FF);
  const DrawMode dm = MakeDrawMode();
  const struct {
    uint32_t rop;
    const char* tags;  // from 333111
  } cases[] = {
      {0x00EE0086, "333133"},  // D | S: 3 where the source is not black
      {0x00110000, "333133"},  // its inverse shares the class
      {0x00EA02E9, "111111"},  // D | (P & S): 1 where the source is not black
      {0x00150000, "111111"},  // its inverse shares the class
      {0x008800C6, "333311"},  // D & S: 3 where the source is not white
      {0x00B8074A, "313111"},  // (P & ~S) | (D & S): 1 where the source is not white
      {0x00F00021, "111111"},  // P: 1 over the destination
      {0x00CC0020, "333333"},  // S: 3 over the destination
      {0x00660046, "333111"},  // D ^ S: none
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.rop);
    TaggedBand band(6, 1);
    band.Clear();
    DrawImage(band, 0, 0, 3, 1);
    ASSERT_EQ(band.TagRows(), "333111\n");
    EXPECT_EQ(band.surface().TagBitBlt(0, 0, &src.bitmap, 0, 0, 6, 1, c.rop, &red, &dm, &kNoClip, 24), 1u);
    EXPECT_EQ(band.TagRows(), std::string(c.tags) + "\n");
  }
}

TEST(TaggedSurfaceTest, BrushMasksTagWhereTheBrushDiffersFromTheReference) {
  const DrawMode transparent = MakeDrawMode(/*background=*/0xFFFFFF, 0, /*mode=*/1);
  // A horizontal hatch in red: line row 0, background rows 1-7 (the
  // drawing mode's white). D & P with reference white tags the line only.
  TaggedBand band(4, 3);
  band.Clear();
  DrawImage(band, 0, 0, 4, 3);
  LogicalBrush hatch{kBrushHatched, 0x0000FF, 0, 0, nullptr};
  PhysicalBrush brush;
  ASSERT_EQ(PmpRealizeObject(band.handle(), kObjBrush, &hatch, &brush, nullptr), kRealized);
  PmpBitBlt(band.handle(), 0, 0, nullptr, 0, 0, 4, 3, 0x00A000C9, &brush, &transparent, &kNoClip);
  EXPECT_EQ(band.TagRows(), "1111\n3333\n3333\n");

  // A monochrome pattern: set bits paint the background colour (white,
  // the reference), clear bits the text colour (red): only clear bits tag.
  TaggedBand pattern_band(8, 2);
  pattern_band.Clear();
  DrawImage(pattern_band, 0, 0, 8, 2);
  TestBitmap bits = TestBitmap::Packed(8, 8, 1);
  for (int r = 0; r < 8; ++r) bits.Row(r)[0] = r % 2 ? 0xFF : 0xF0;
  LogicalBrush mono{kBrushPattern, 0, 0, 0, &bits.bitmap};
  ASSERT_EQ(PmpRealizeObject(pattern_band.handle(), kObjBrush, &mono, &brush, nullptr), kRealized);
  const DrawMode red_text = MakeDrawMode(0xFFFFFF, 0x0000FF);
  PmpBitBlt(pattern_band.handle(), 0, 0, nullptr, 0, 0, 8, 2, 0x00A000C9, &brush, &red_text, &kNoClip);
  EXPECT_EQ(pattern_band.TagRows(), "33331111\n33333333\n");
  EXPECT_TRUE(pattern_band.CanariesIntact());
}

TEST(TaggedSurfaceTest, TagBrushesAndReferenceMasks) {
  PhysicalBrush hatch{};
  hatch.style = kBrushHatched;
  hatch.hatch = 4;
  hatch.repeat_x = hatch.repeat_y = 2;
  hatch.colour = 0x0000FF;
  for (int k = 0; k < 64; ++k) hatch.pattern[k] = k % 3 == 0 ? 0xFF0000FF : 0x00123456;
  const DrawMode opaque = MakeDrawMode(0xFFFFFF, 0, kOpaque), transparent = MakeDrawMode(0xFFFFFF, 0, 1);
  PhysicalBrush out;
  // No brush: solid, colour tag x 0x010101.
  ASSERT_EQ(TaggedRgbSurface::MakeTagBrush(&out, nullptr, nullptr, 3), 1u);
  EXPECT_EQ(out.style, kBrushSolid);
  EXPECT_EQ(out.colour, 0x030303u);
  EXPECT_EQ(out.pattern_depth, 8);
  // A hatch in a transparent mode keeps its line pixels opaque only.
  ASSERT_EQ(TaggedRgbSurface::MakeTagBrush(&out, &hatch, &transparent, 1), 1u);
  EXPECT_EQ(out.style, kBrushHatched);
  EXPECT_EQ(out.repeat_x, 2);
  EXPECT_EQ(out.pattern[0], 0xFF010101u);
  EXPECT_EQ(out.pattern[1], 0x00010101u);
  // In an opaque mode it paints every pixel: solid.
  ASSERT_EQ(TaggedRgbSurface::MakeTagBrush(&out, &hatch, &opaque, 1), 1u);
  EXPECT_EQ(out.style, kBrushSolid);
  PhysicalBrush bad = hatch;
  bad.style = 4;
  EXPECT_EQ(TaggedRgbSurface::MakeTagBrush(&out, &bad, &opaque, 1), 0u);

  // Reference mask: values whose colour (the drawing mode's background for
  // background values) differs from the reference are set.
  ASSERT_EQ(TaggedRgbSurface::ReferenceMaskBrush(&out, hatch, &transparent, 0xFFFFFF), 1u);
  EXPECT_EQ(out.style, kBrushPattern);
  EXPECT_EQ(out.pattern_depth, 1);
  EXPECT_EQ(out.repeat_y, 2);
  EXPECT_EQ(out.pattern[0], 0x00FFFFFFu);  // red line
  EXPECT_EQ(out.pattern[1], 0u);           // background: white, the reference
  ASSERT_EQ(TaggedRgbSurface::ReferenceMaskBrush(&out, hatch, &transparent, 0x0000FF), 1u);
  EXPECT_EQ(out.pattern[0], 0u);
  EXPECT_EQ(out.pattern[1], 0x00FFFFFFu);
  EXPECT_EQ(TaggedRgbSurface::ReferenceMaskBrush(&out, SolidBrush(0), &transparent, 0), 0u);
}

// A DIB whose bits are shorter than its rows draws nothing, on either surface.
TEST(TaggedSurfaceTest, ShortDibBitsDrawNothing) {
  TestDib dib(4, 4);
  dib.bits.resize(dib.bits.size() - 1);
  const DrawMode dm = MakeDrawMode();
  TaggedBand band(4, 4);
  band.Clear();
  for (uint32_t rop : {kSrcCopy, kPmpRopDarken, kSrcInvert})
    PmpStretchDIBits(band.handle(), 0, 0, 0, 4, 4, 0, 0, 4, 4, dib.Bits(), dib.Info(), 0, rop, nullptr, &dm, &kClip);
  EXPECT_EQ(band.Pixels(), std::vector<uint8_t>(4 * 4 * 3, 0xFF));
  EXPECT_EQ(band.TagRows(), "1111\n1111\n1111\n1111\n");
  ResampledBand resampled(720, 360, 4, 4);  // needs every byte of the image
  for (uint32_t rop : {kSrcCopy, kPmpRopDarken, kSrcInvert})
    PmpStretchDIBits(resampled.handle(), 0, 0, 0, 4, 4, 0, 0, 4, 4, dib.Bits(), dib.Info(), 0, rop, nullptr, &dm,
                     &kClip);
  EXPECT_EQ(resampled.Pixels(), std::vector<uint8_t>(4 * 4 * 3, 0xFF));
  EXPECT_TRUE(band.CanariesIntact() && resampled.buffer().CanariesIntact());
}

// The 24-bit source rule reads the source only where its bytes are: a
// 2 x 2 bitmap under a 10 x 10 block transfer from source x -1.
TEST(TaggedSurfaceTest, SourceSmallerThanTheBlockIsCutToIt) {
  TaggedBand band(6, 4);
  band.Clear();
  DrawImage(band, 0, 0, 6, 4);
  TestBitmap src = TestBitmap::Packed(2, 2, 24);  // exactly 12 bytes: black
  const DrawMode dm = MakeDrawMode();
  EXPECT_EQ(PmpBitBlt(band.handle(), 1, 1, &src.bitmap, -1, 0, 10, 10, kSrcAnd, nullptr, &dm, &kNoClip), 1u);
  // Source column 0 lands at x 2, rows 0-1 at y 1-2.
  EXPECT_EQ(band.TagRows(), "333333\n331133\n331133\n333333\n");
  EXPECT_TRUE(band.CanariesIntact());
}

}  // namespace
}  // namespace raster::testing
