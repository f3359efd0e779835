// The two enlargements through the eleven calls: a small image set up at a
// size that asks for factor 2 (cubic) or 3 (edge-directed), put and rendered.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "context.h"
#include "enlarge.h"
#include "photo_fixtures.h"
#include "pipeline.h"
#include "platform/testing.h"
#include "processor_forms.h"
#include "testing/forms_report.h"

namespace photo {
namespace {

using testing::Format;
using testing::Picture;
using testing::Session;
using testing::Settings;

using Rgb = std::array<uint8_t, 3>;

// The output height that makes a 720 dpi device enlarge h lines by `factor`.
int32_t HeightFor(int32_t h, int32_t factor) { return factor == 2 ? 4 * h : 8 * h; }

// An engine and context that enlarge one picture. `level` -1 asks for no
// sharpness effect, else the effect at that level.
struct Enlarger {
  Session session;
  Picture picture;
  int32_t factor = 0;
  int32_t width = 0, height = 0;  // enlarged

  Enlarger(Picture p, int32_t wanted_factor, int32_t level = -1) : picture(std::move(p)) {
    const ImageFormat& in = picture.format;
    const CorrectionSettings s = Settings(1, -1, level < 0 ? -1 : 0, std::max(level, 0));
    EXPECT_EQ(session.Open(s), 0);
    EXPECT_EQ(session.Create(), 0);
    EXPECT_EQ(session.Setup(1, in, Format(in.width, HeightFor(in.height, wanted_factor), in.layout), 720), 0);
    EXPECT_EQ(session.factor, wanted_factor);
    factor = session.factor;
    if (session.context->analysis_needed) {
      EXPECT_EQ(CorrectionAnalyzeBand(session.context, 0, 0, nullptr, nullptr, 1), 0);
    }
    width = session.output.width;
    height = session.output.height;
  }
  void PutWhole() { ASSERT_EQ(CorrectionPutBand(session.context, 0, 0, &picture.format, picture.bits()), 0); }
  // The rectangle (x, y, w, h) of the enlarged image in the picture's layout.
  Picture Render(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t fill = 0x77) {
    Picture out(Format(w, h, picture.format.layout), fill);
    EXPECT_EQ(CorrectionRenderRect(session.context, x, y, w, h, &out.format, out.bits(), x, y), 0);
    EXPECT_TRUE(out.CanariesIntact());
    return out;
  }
  Picture Whole() { return Render(0, 0, width, height); }
};

Rgb At(const Picture& p, int32_t x, int32_t y) {
  Rgb c;
  p.Rgb(x, y, c.data());
  return c;
}

Picture Grey(int32_t w, int32_t h, uint32_t layout, uint8_t (*value)(int32_t x, int32_t y)) {
  Picture p(Format(w, h, layout), 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t v = value(x, y);
      p.SetRgb(x, y, v, v, v);
    }
  return p;
}

Picture Random(int32_t w, int32_t h, uint32_t layout, uint32_t seed) {
  Picture p(Format(w, h, layout), 0);
  std::mt19937 random(seed);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      p.SetRgb(x, y, static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random()));
  return p;
}

// The enlarged size and formats the set-up reports.
TEST(Enlarge, SizesOfEachFactor) {
  struct Case {
    int32_t w, h, factor, ew, eh;
  } const cases[] = {{1, 1, 2, 1, 1}, {2, 2, 2, 3, 3}, {7, 3, 2, 13, 5}, {1, 1, 3, 3, 3}, {2, 2, 3, 6, 6},
                     {7, 3, 3, 21, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << " by " << c.factor);
    Enlarger e(Random(c.w, c.h, 2, 1), c.factor);
    EXPECT_EQ(e.width, c.ew);
    EXPECT_EQ(e.height, c.eh);
    const PipelineHead* head = e.session.context->head;
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->delivered_width, c.ew);
    EXPECT_EQ(head->delivered_height, c.eh);
  }
}

// One pixel gives one pixel (factor 2) or a block of nine (factor 3), all of
// it the input pixel, whatever the level.
TEST(Enlarge, OnePixelStaysItself) {
  for (int32_t factor : {2, 3})
    for (int32_t level : {-1, 0, 5, 10}) {
      SCOPED_TRACE(::testing::Message() << "factor " << factor << " level " << level);
      Picture p(Format(1, 1, 1), 0);
      p.SetRgb(0, 0, 13, 140, 250);
      Enlarger e(std::move(p), factor, level);
      e.PutWhole();
      const Picture out = e.Whole();
      for (int32_t y = 0; y < e.height; ++y)
        for (int32_t x = 0; x < e.width; ++x) EXPECT_EQ(At(out, x, y), (Rgb{13, 140, 250})) << x << "," << y;
    }
}

// A flat field stays flat at every factor and level, in every layout; the
// fourth byte of a 4-byte pixel comes out 0.
TEST(Enlarge, FlatFieldStaysFlat) {
  for (int32_t factor : {2, 3})
    for (int32_t level : {-1, 0, 5, 10})
      for (uint32_t layout : {1u, 2u, 4u, 8u | kLayoutBottomUp})
        for (uint8_t v : {uint8_t{0}, uint8_t{1}, uint8_t{129}, uint8_t{255}}) {
          SCOPED_TRACE(::testing::Message() << "factor " << factor << " level " << level << " layout " << layout
                                            << " value " << int{v});
          Picture p(Format(9, 6, layout), 0);
          for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 9; ++x) p.SetRgb(x, y, v, static_cast<uint8_t>(255 - v), v);
          Enlarger e(std::move(p), factor, level);
          e.PutWhole();
          Picture out = e.Whole();
          const int32_t code = layout & 0xFFFF;
          for (int32_t y = 0; y < e.height; ++y)
            for (int32_t x = 0; x < e.width; ++x) {
              ASSERT_EQ(At(out, x, y), (Rgb{v, static_cast<uint8_t>(255 - v), v})) << x << "," << y;
              if (code == 4 || code == 8) {
                ASSERT_EQ(out.bits()[out.Offset(x, y) + (code == 4 ? 0 : 3)], 0) << x << "," << y;
              }
            }
        }
}

// A linear ramp is reproduced exactly by the cubic taps, which sum to 1024
// and are symmetric: away from the borders output (X, Y) is the ramp at
// (X / 2, Y / 2).
TEST(CubicEnlarge, RampStaysARamp) {
  for (int32_t level : {-1, 0, 5, 10}) {
    SCOPED_TRACE(level);
    const int32_t w = 10, h = 8;
    Enlarger e(Grey(w, h, 2, [](int32_t x, int32_t y) { return static_cast<uint8_t>(4 + 10 * x + 16 * y); }), 2,
               level);
    e.PutWhole();
    const Picture out = e.Whole();
    // Up to output column 2 (W - 3) + 1 every window lies inside the image.
    for (int32_t y = 2; y <= 2 * (h - 3) + 1; ++y)
      for (int32_t x = 2; x <= 2 * (w - 3) + 1; ++x) {
        const uint8_t v = static_cast<uint8_t>(4 + 5 * x + 8 * y);
        ASSERT_EQ(At(out, x, y), (Rgb{v, v, v})) << x << "," << y;
      }
  }
}

// Even coordinates are the input pixels, at every level.
TEST(CubicEnlarge, EvenCoordinatesAreTheInput) {
  for (int32_t level : {-1, 0, 5, 10}) {
    SCOPED_TRACE(level);
    Enlarger e(Random(11, 7, 8, static_cast<uint32_t>(level + 2)), 2, level);
    e.PutWhole();
    const Picture out = e.Whole();
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 11; ++x) ASSERT_EQ(At(out, 2 * x, 2 * y), At(e.picture, x, y)) << x << "," << y;
  }
}

// A vertical step between columns 3 and 4, worked by hand. On even rows the
// pixel between columns 2 and 3 is (t0 64 + t1 64 + t1 64 + t0 192 + 512) >> 10,
// the one between 4 and 5 (t0 64 + t1 192 + t1 192 + t0 192 + 512) >> 10, the
// one on the step the mean, a half rounded down. Odd rows take the diagonal
// taps, which are the level-0 ones also without the sharpness effect. Clamped,
// a step from 0 to 255 shows no overshoot.
TEST(CubicEnlarge, StepOvershootsMoreWithTheLevel) {
  struct Case {
    int32_t level;
    uint8_t dark, light;
    uint8_t before, on, after;  // output columns 5, 7 and 9 of even rows
    uint8_t odd_before, odd_after;
  } const cases[] = {
      {-1, 64, 192, 64, 128, 192, 40, 216}, {0, 64, 192, 40, 128, 216, 40, 216},
      {5, 64, 192, 32, 128, 224, 32, 224},  {10, 64, 192, 16, 128, 240, 16, 240},
      {10, 0, 255, 0, 128, 255, 0, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << c.level << ", " << int{c.dark} << " to " << int{c.light});
    Picture p(Format(8, 5, 1), 0);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        const uint8_t v = x < 4 ? c.dark : c.light;
        p.SetRgb(x, y, v, v, v);
      }
    Enlarger e(std::move(p), 2, c.level);
    e.PutWhole();
    const Picture out = e.Whole();
    for (int32_t y = 0; y < e.height; ++y) {
      const bool odd = y % 2 == 1;
      EXPECT_EQ(At(out, 5, y)[0], odd ? c.odd_before : c.before) << y;
      EXPECT_EQ(At(out, 7, y)[1], c.on) << y;
      EXPECT_EQ(At(out, 9, y)[2], odd ? c.odd_after : c.after) << y;
      EXPECT_EQ(At(out, 6, y)[0], c.dark) << y;
      EXPECT_EQ(At(out, 8, y)[0], c.light) << y;
    }
  }
}

// Without the sharpness effect the row and column taps are linear: the
// pixels between two input pixels of a row or a column are their mean,
// halves rounded up. The diagonal ones keep the level-0 taps (-192, 704).
TEST(CubicEnlarge, LinearWithoutSharpnessButForTheDiagonal) {
  Enlarger e(Random(6, 6, 2, 9), 2);
  e.PutWhole();
  const Picture out = e.Whole();
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 5; ++x)
      for (int32_t ch = 0; ch < 3; ++ch) {
        ASSERT_EQ(At(out, 2 * x + 1, 2 * y)[ch], (At(e.picture, x, y)[ch] + At(e.picture, x + 1, y)[ch] + 1) / 2);
        ASSERT_EQ(At(out, 2 * y, 2 * x + 1)[ch], (At(e.picture, y, x)[ch] + At(e.picture, y, x + 1)[ch] + 1) / 2);
      }
  // One pixel of 200 at (2, 2) in a field of 100. The vertical sums are
  // 512 (P1 + P2): 153600 in the pixel's column, 102400 elsewhere.
  // (5, 5): (704 (153600 + 102400) - 192 (2 x 102400) + 524288) >> 20 = 134;
  // (3, 3) the same; (7, 5), the pixel one column beyond the window's middle:
  // (704 (2 x 102400) - 192 (153600 + 102400) + 524288) >> 20 = 91; (7, 7),
  // two rows below, has no weight from it: 100.
  Picture p(Format(6, 6, 2), 0);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 6; ++x) p.SetRgb(x, y, 100, 100, 100);
  p.SetRgb(2, 2, 200, 200, 200);
  Enlarger d(std::move(p), 2);
  d.PutWhole();
  const Picture dot = d.Whole();
  EXPECT_EQ(At(dot, 5, 5)[0], 134);
  EXPECT_EQ(At(dot, 3, 3)[0], 134);
  EXPECT_EQ(At(dot, 7, 5)[0], 91);
  EXPECT_EQ(At(dot, 7, 7)[0], 100);
  EXPECT_EQ(At(dot, 5, 4)[0], 150);
  EXPECT_EQ(At(dot, 4, 5)[0], 150);
}

// Borders: an image enlarges at its edges as if its first and last rows and
// columns were repeated outwards. The same image with those copies added (one
// row and column before, two after, for factor 2; two on each side for
// factor 3) gives the same pixels in its inside.
TEST(Enlarge, BordersRepeatTheEdgePixels) {
  for (int32_t factor : {2, 3})
    for (int32_t level : {-1, 10})
      for (auto [w, h] : {std::pair{1, 1}, std::pair{2, 3}, std::pair{6, 5}, std::pair{9, 2}}) {
        SCOPED_TRACE(::testing::Message() << "factor " << factor << " level " << level << ", " << w << " x " << h);
        Picture small = Random(w, h, 2, static_cast<uint32_t>(w * 7 + h));
        const int32_t before = factor == 2 ? 1 : 2, after = 2;
        Picture padded(Format(w + before + after, h + before + after, 2), 0);
        for (int32_t y = 0; y < padded.format.height; ++y)
          for (int32_t x = 0; x < padded.format.width; ++x) {
            const Rgb c = At(small, std::clamp(x - before, 0, w - 1), std::clamp(y - before, 0, h - 1));
            padded.SetRgb(x, y, c[0], c[1], c[2]);
          }
        Enlarger a(std::move(small), factor, level);
        Enlarger b(std::move(padded), factor, level);
        a.PutWhole();
        b.PutWhole();
        const Picture inner = a.Whole();
        const Picture outer = b.Whole();
        const int32_t shift = factor * before;
        for (int32_t y = 0; y < a.height; ++y)
          for (int32_t x = 0; x < a.width; ++x)
            ASSERT_EQ(At(inner, x, y), At(outer, x + shift, y + shift)) << x << "," << y;
      }
}

// Puts the picture in horizontal bands of `band` lines, each a copy in the
// picture's own row order.
void PutInBands(Enlarger& e, int32_t band, std::vector<Picture>& keep) {
  const Picture& p = e.picture;
  for (int32_t y0 = 0; y0 < p.format.height; y0 += band) {
    const int32_t bh = std::min(band, p.format.height - y0);
    Picture piece(Format(p.format.width, bh, p.format.layout), 0);
    for (int32_t y = 0; y < bh; ++y)
      for (int32_t x = 0; x < p.format.width; ++x) {
        const Rgb c = At(p, x, y0 + y);
        piece.SetRgb(x, y, c[0], c[1], c[2]);
      }
    keep.push_back(std::move(piece));
    ASSERT_EQ(CorrectionPutBand(e.session.context, 0, y0, &keep.back().format, keep.back().bits()), 0);
  }
}

// Rendered in tiles of a given size, the picture comes out as when rendered
// whole.
void ExpectTilesMatch(Enlarger& e, const Picture& whole, int32_t tw, int32_t th) {
  for (int32_t ty = 0; ty < e.height; ty += th)
    for (int32_t tx = 0; tx < e.width; tx += tw) {
      const int32_t cw = std::min(tw, e.width - tx), ch = std::min(th, e.height - ty);
      const Picture tile = e.Render(tx, ty, cw, ch);
      for (int32_t y = 0; y < ch; ++y)
        for (int32_t x = 0; x < cw; ++x)
          ASSERT_EQ(At(tile, x, y), At(whole, tx + x, ty + y))
              << "tile " << tw << " x " << th << " at " << tx + x << "," << ty + y;
    }
}

// Any cut into bands and any tiling gives the pixels of the whole: odd first
// rows and columns, rectangles of one input row or column, the right and
// bottom edges.
TEST(Enlarge, OutputDoesNotDependOnTheCut) {
  const char* fixed = std::getenv("SEED");
  const unsigned first = fixed ? static_cast<unsigned>(std::atoi(fixed)) : 1;
  const unsigned last = fixed ? first : 12;
  for (unsigned seed = first; seed <= last; ++seed) {
    SCOPED_TRACE(::testing::Message() << "SEED=" << seed);
    std::mt19937 random(seed);
    const int32_t factor = 2 + static_cast<int32_t>(seed % 2);
    const int32_t level = std::array{-1, 0, 5, 10}[random() % 4];
    const uint32_t layout = std::array{1u, 2u, 4u, 8u}[random() % 4] | (random() % 2 ? kLayoutBottomUp : 0);
    const int32_t w = 1 + static_cast<int32_t>(random() % 17), h = 1 + static_cast<int32_t>(random() % 13);
    Enlarger reference(Random(w, h, layout, seed), factor, level);
    reference.PutWhole();
    const Picture whole = reference.Whole();

    Enlarger e(Random(w, h, layout, seed), factor, level);
    std::vector<Picture> pieces;
    PutInBands(e, 1 + static_cast<int32_t>(random() % h), pieces);
    // Tiles of one to three pixels meet every phase of a group; larger ones
    // of random size.
    for (auto [tw, th] : {std::pair{1, 1}, std::pair{2, 3}, std::pair{3, 2}, std::pair{e.width, 1}, std::pair{1, e.height}})
      ExpectTilesMatch(e, whole, tw, th);
    ExpectTilesMatch(e, whole, 1 + static_cast<int32_t>(random() % e.width),
                     1 + static_cast<int32_t>(random() % e.height));
    ASSERT_EQ(CorrectionReleaseBands(e.session.context, -10, -10, w + 10, h + 10), 0);
  }
}

// The column-sharing cubic kernel gives the pixels of the plain per-group
// one: random pictures of widths across its block of 64 groups (and one
// group more or less), every tap set and layout, rendered whole and in
// random rectangles (odd first columns and rows, one-column and one-row
// rectangles, the right edge inside or outside a block).
TEST(CubicEnlarge, ColumnKernelMatchesThePlainKernel) {
  struct ReferenceKernels {
    explicit ReferenceKernels(bool on) { UseReferenceCubicKernels(on); }
    ~ReferenceKernels() { UseReferenceCubicKernels(false); }
  };
  const char* fixed = std::getenv("SEED");
  const unsigned first = fixed ? static_cast<unsigned>(std::atoi(fixed)) : 1;
  const unsigned last = fixed ? first : 16;
  const int32_t widths[] = {1, 2, 3, 5, 62, 63, 64, 65, 66, 127, 130, 200};
  for (unsigned seed = first; seed <= last; ++seed) {
    SCOPED_TRACE(::testing::Message() << "SEED=" << seed);
    std::mt19937 random(seed);
    const int32_t level = std::array{-1, 0, 5, 10}[seed % 4];
    const uint32_t layout = std::array{1u, 2u, 4u, 8u}[random() % 4] | (random() % 2 ? kLayoutBottomUp : 0);
    const int32_t w = widths[random() % std::size(widths)], h = 1 + static_cast<int32_t>(random() % 9);
    auto rendered = [&](bool reference) {
      ReferenceKernels use(reference);
      Enlarger e(Random(w, h, layout, seed), 2, level);
      e.PutWhole();
      std::vector<Picture> out;
      out.push_back(e.Whole());
      std::mt19937 rects(seed + 1000);
      for (int i = 0; i < 6; ++i) {
        const int32_t x = static_cast<int32_t>(rects() % e.width), y = static_cast<int32_t>(rects() % e.height);
        const int32_t cw = 1 + static_cast<int32_t>(rects() % (e.width - x));
        const int32_t ch = 1 + static_cast<int32_t>(rects() % (e.height - y));
        out.push_back(e.Render(x, y, cw, ch));
      }
      return out;
    };
    const std::vector<Picture> plain = rendered(true);
    const std::vector<Picture> columns = rendered(false);
    ASSERT_EQ(plain.size(), columns.size());
    for (size_t i = 0; i < plain.size(); ++i) {
      const Picture& a = plain[i];
      const Picture& b = columns[i];
      ASSERT_EQ(a.format.width, b.format.width);
      ASSERT_EQ(a.format.height, b.format.height);
      for (int32_t y = 0; y < a.format.height; ++y)
        for (int32_t x = 0; x < a.format.width; ++x)
          ASSERT_EQ(At(a, x, y), At(b, x, y)) << "picture " << i << " at " << x << "," << y << " of " << w << " x "
                                              << h << ", level " << level << ", layout " << layout;
    }
  }
}

// Each fast cubic kernel (the column-sharing one, the portable form, and the
// eight-elements-a-step one where the processor runs it) gives the plain
// per-group kernel's pixels: random pictures whose rows end at every phase
// of the eight-element steps and of the block of 64 groups, every tap set and
// layout, whole and in random rectangles (a first group at the left edge or
// not, right edges inside a step). Extreme pictures (all 0 or 255 with single
// pixels of the other) drive the sums to both clamps.
TEST(CubicEnlarge, EveryKernelFormMatchesThePlainKernel) {
  struct Form {
    explicit Form(CubicKernelForm f) { ok = UseCubicKernelForm(f); }
    ~Form() { UseCubicKernelForm(CubicKernelForm::kFastest); }
    bool ok = false;
  };
  const char* fixed = std::getenv("SEED");
  const unsigned first = fixed ? static_cast<unsigned>(std::atoi(fixed)) : 1;
  const unsigned last = fixed ? first : 24;
  const int32_t widths[] = {1, 2, 3, 4, 5, 6, 7, 9, 17, 43, 63, 64, 65, 66, 67, 129, 131, 200};
  for (CubicKernelForm form : {CubicKernelForm::kColumns, CubicKernelForm::kAvx2}) {
    if (!Form(form).ok) {
      std::printf("[ note ] cubic kernel form %d not run: %s\n", static_cast<int>(form),
                  cpu_forms::testing::NotTaken(kCubicEnlargeForm).c_str());
      continue;
    }
    for (unsigned seed = first; seed <= last; ++seed) {
      SCOPED_TRACE(::testing::Message() << "SEED=" << seed << " form " << static_cast<int>(form));
      std::mt19937 random(seed);
      const int32_t level = std::array{-1, 0, 5, 10}[seed % 4];
      const uint32_t layout = std::array{1u, 2u, 4u, 8u}[random() % 4] | (random() % 2 ? kLayoutBottomUp : 0);
      const int32_t w = widths[random() % std::size(widths)], h = 1 + static_cast<int32_t>(random() % 9);
      Picture picture = Random(w, h, layout, seed);
      if (seed % 3 == 0) {
        // Black or white with scattered pixels of the other: the overshoot
        // of the negative taps passes 0 and 255.
        const uint8_t ground = seed % 2 ? 255 : 0;
        for (size_t k = 0; k < picture.Bytes(); ++k)
          picture.bits()[k] = random() % 5 == 0 ? static_cast<uint8_t>(255 - ground) : ground;
      }
      auto rendered = [&](CubicKernelForm f) {
        Form use(f);
        Enlarger e(picture, 2, level);
        e.PutWhole();
        std::vector<Picture> out;
        out.push_back(e.Whole());
        std::mt19937 rects(seed + 1000);
        for (int i = 0; i < 8; ++i) {
          const int32_t x = i == 0 ? 0 : static_cast<int32_t>(rects() % e.width);
          const int32_t y = static_cast<int32_t>(rects() % e.height);
          const int32_t cw = 1 + static_cast<int32_t>(rects() % (e.width - x));
          const int32_t ch = 1 + static_cast<int32_t>(rects() % (e.height - y));
          out.push_back(e.Render(x, y, cw, ch));
        }
        return out;
      };
      const std::vector<Picture> plain = rendered(CubicKernelForm::kPlain);
      const std::vector<Picture> fast = rendered(form);
      ASSERT_EQ(plain.size(), fast.size());
      for (size_t i = 0; i < plain.size(); ++i) {
        const Picture& a = plain[i];
        const Picture& b = fast[i];
        ASSERT_EQ(a.format.width, b.format.width);
        ASSERT_EQ(a.format.height, b.format.height);
        for (int32_t y = 0; y < a.format.height; ++y)
          for (int32_t x = 0; x < a.format.width; ++x)
            ASSERT_EQ(At(a, x, y), At(b, x, y)) << "picture " << i << " at " << x << "," << y << " of " << w
                                                << " x " << h << ", level " << level << ", layout " << layout;
      }
    }
  }
}

// The rectangle mappings, worked from the stages' margins on a 10 x 8 image.
TEST(Enlarge, MapRect) {
  struct Case {
    int32_t factor, direction;
    std::array<int32_t, 4> in;
    int32_t status;
    std::array<int32_t, 4> out;
  } const cases[] = {
      // Factor 2, enlarged 19 x 15: one column and row before, three after.
      {2, 0, {3, 4, 12, 13}, 0, {0, 1, 9, 7}},
      {2, 0, {10, 10, 11, 11}, 0, {4, 4, 8, 7}},
      {2, 1, {2, 3, 6, 7}, 0, {6, 8, 9, 11}},
      {2, 1, {0, 0, 9, 7}, 0, {2, 2, 15, 11}},
      {2, 1, {-1, -1, 11, 9}, 0, {0, 0, 18, 14}},
      {2, 1, {-2, 0, 11, 9}, -1, {}},
      {2, 1, {0, 0, 12, 9}, -1, {}},
      {2, 1, {3, 0, 5, 9}, -1, {}},
      {2, 1, {3, 0, 6, 9}, 0, {8, 2, 9, 14}},
      // Factor 3, enlarged 30 x 24: two before, three after.
      {3, 0, {7, 8, 20, 23}, 0, {0, 0, 9, 7}},
      {3, 0, {15, 12, 17, 14}, 0, {3, 2, 8, 7}},
      {3, 1, {1, 0, 8, 9}, 0, {9, 6, 20, 23}},
      {3, 1, {-2, -2, 11, 9}, 0, {0, 0, 29, 23}},
      {3, 1, {-3, 0, 11, 9}, -1, {}},
      {3, 1, {0, 0, 9, 10}, -1, {}},
      {3, 1, {2, 0, 5, 9}, -1, {}},
      {3, 1, {2, 0, 6, 9}, 0, {12, 6, 14, 23}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "factor " << c.factor << " direction " << c.direction << " " << c.in[0]
                                      << "," << c.in[1] << " - " << c.in[2] << "," << c.in[3]);
    Enlarger e(Random(10, 8, 2, 3), c.factor);
    std::array<int32_t, 4> r = c.in;
    EXPECT_EQ(CorrectionMapRect(e.session.context, c.direction, &r[0], &r[1], &r[2], &r[3]), c.status);
    if (c.status == 0) {
      EXPECT_EQ(r, c.out);
    }
  }
}

// The table of centre patterns and lines, checked against their pictures:
// 1 light, 0 dark, - not tested.
uint32_t PictureBits(const std::string& picture, bool values) {
  uint32_t bits = 0;
  for (char ch : picture) {
    if (ch == '/') continue;
    bits = bits << 1 | (values ? ch == '1' : ch != '-');
  }
  return bits;
}

TEST(EdgeEnlarge, PatternTablesMatchTheirPictures) {
  struct Row {
    const char* picture;
    int32_t code;
  };
  const Row centre[] = {
      {"001/01-/1--", 450},  {"--1/-10/100", 451}, {"100/-10/--1", 1350}, {"1--/01-/001", 1351},
      {"-00/011/1--", 300},  {"--1/110/00-", 301}, {"1--/011/-00", 302},  {"00-/110/--1", 303},
      {"-01/01-/01-", 600},  {"-10/-10/10-", 601}, {"10-/-10/-10", 602},  {"01-/01-/-01", 603},
      {"-11/100/0--", 304},  {"--0/001/11-", 305}, {"0--/100/-11", 306},  {"11-/001/--0", 307},
      {"-10/10-/10-", 604},  {"-01/-01/01-", 605}, {"01-/-01/-01", 606},  {"10-/10-/-10", 607},
      {"001/001/111", 902},  {"100/100/111", 903}, {"111/001/001", 904},  {"111/100/100", 905},
      {"111/011/101", 452},  {"101/110/111", 453}, {"101/011/111", 1352}, {"111/110/101", 1353},
  };
  const Row lines[] = {
      {"01---/-01--/-01--/-01--/--01-", 900},
      {"---10/--10-/--10-/--10-/-10--", 901},
      {"----0/-0001/0111-/1----/-----", 1800},
      {"-----/1----/0111-/-0001/----0", 1801},
  };
  const EdgePatterns t = EdgePatternTables();
  ASSERT_EQ(t.centre_count, 28);
  ASSERT_EQ(t.line_count, 4);
  for (int32_t i = 0; i < 28; ++i) {
    SCOPED_TRACE(centre[i].picture);
    // Hexadecimal digits of three bits each: spread the picture's nine bits.
    auto spread = [](uint32_t nine) { return (nine >> 6 & 7) << 8 | (nine >> 3 & 7) << 4 | (nine & 7); };
    EXPECT_EQ(t.centre[i].mask, spread(PictureBits(centre[i].picture, false)));
    EXPECT_EQ(t.centre[i].value, spread(PictureBits(centre[i].picture, true)));
    EXPECT_EQ(t.centre[i].code, centre[i].code);
  }
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(lines[i].picture);
    EXPECT_EQ(t.lines[i].mask, PictureBits(lines[i].picture, false));
    EXPECT_EQ(t.lines[i].value, PictureBits(lines[i].picture, true));
    EXPECT_EQ(t.lines[i].code, lines[i].code);
  }
}

// A 5 x 5 plane from a picture of rows; each letter a value.
std::array<uint8_t, 25> Plane(const char* rows, uint8_t dark, uint8_t light) {
  std::array<uint8_t, 25> p{};
  for (int32_t i = 0, k = 0; rows[i]; ++i) {
    if (rows[i] == '/') continue;
    p[k++] = rows[i] == '1' ? light : dark;
  }
  return p;
}

TEST(EdgeEnlarge, FillCodesOfNeighbourhoods) {
  struct Case {
    const char* name;
    std::array<uint8_t, 25> mean;
    int32_t code;
  };
  auto ramp = [](int32_t per_column, int32_t per_row) {
    std::array<uint8_t, 25> p{};
    for (int32_t r = 0; r < 5; ++r)
      for (int32_t j = 0; j < 5; ++j) p[5 * r + j] = static_cast<uint8_t>(100 + per_column * (j - 2) + per_row * (r - 2));
    return p;
  };
  const Case cases[] = {
      {"flat", Plane("00000/00000/00000/00000/00000", 90, 90), 0},
      {"vertical step", Plane("00111/00111/00111/00111/00111", 20, 220), 0},
      {"horizontal step", Plane("00000/00000/11111/11111/11111", 20, 220), 0},
      // Light above and right of the falling diagonal, the diagonal light.
      {"falling diagonal", Plane("11111/01111/00111/00011/00001", 20, 220), 1351},
      // Light below and right of the rising diagonal, the diagonal light.
      {"rising diagonal", Plane("00001/00011/00111/01111/11111", 20, 220), 450},
      // Means 20 and 31: the threshold (20 + 31) >> 1 is 25, and a mean equal
      // to it is light. The diagonal at 25 keeps the pattern of the one above;
      // taken as dark it would leave the centre without its light corner.
      {"rising diagonal at an odd threshold",
       [] {
         auto p = Plane("00001/00011/00111/01111/11111", 20, 31);
         for (int32_t r = 0; r < 5; ++r) p[5 * r + 4 - r] = 25;
         return p;
       }(),
       450},
      {"rising ramp", ramp(20, 4), 600},
      {"falling ramp", ramp(-20, -4), 601},
      // The corners are neither the smallest nor the largest mean.
      {"ramp with light corners",
       [&] {
         auto p = ramp(20, 4);
         p[0] = p[24] = 140;
         return p;
       }(),
       600},
      // The centre matches rows 1 and 2; the later one wins.
      {"centre of two rows", Plane("00000/00010/00100/01000/00000", 30, 200), 451},
      // Both upright lines match; the later one wins.
      {"two lines", Plane("01110/00100/00100/00100/01010", 30, 200), 901},
      // A thin dark line standing almost upright through a light field.
      {"line", Plane("01111/10111/10111/10111/11011", 30, 200), 900},
      // A corner whose two outer pixels are dark, and the same with one light.
      {"corner", Plane("11101/10011/10011/01111/11111", 30, 200), 902},
      {"corner without its outer pixel", Plane("11111/10011/10011/01111/11111", 30, 200), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EdgeFillCode(c.mean.data()), c.code);
  }
}

// Fills worked by hand from their groups' means, remainders dropped.
TEST(EdgeEnlarge, FillBlocks) {
  // Plane values: NW 10, N 20, NE 30, W 40, X 50, E 60, SW 70, S 80, SE 91.
  std::array<uint8_t, 25> plane{};
  plane.fill(255);
  const std::pair<int32_t, uint8_t> named[] = {{6, 10}, {7, 20}, {8, 30}, {11, 40}, {12, 50},
                                               {13, 60}, {16, 70}, {17, 80}, {18, 91}};
  for (auto [at, v] : named) plane[at] = v;
  struct Case {
    int32_t code;
    std::array<int32_t, 9> block;
  } const cases[] = {
      {0, {50, 50, 50, 50, 50, 50, 50, 50, 50}},
      {777, {50, 50, 50, 50, 50, 50, 50, 50, 50}},
      // a = (10 + 50 + 91) / 3 = 50, b = (40 + 70 + 80) / 3 = 63
      {1351, {50, 50, 50, 63, 50, 50, 63, 63, 50}},
      // a = (10 + 20 + 40) / 3 = 23, b = (30 + 50 + 70) / 3 = 50
      {450, {23, 23, 50, 23, 50, 50, 50, 50, 50}},
      // a = (10 + 20 + 40 + 50) / 4 = 30, b = (30 + 60 + 70 + 80 + 91) / 5 = 66
      {902, {30, 30, 66, 30, 30, 66, 66, 66, 66}},
      // a = (50 + 70) / 2 = 60, b = (40 + 80) / 2 = 60
      {452, {60, 60, 60, 60, 60, 60, 60, 60, 60}},
      // a = (40 + 50 + 60) / 3 = 50, b = (70 + 80 + 91) / 3 = 80
      {1801, {50, 50, 50, 50, 50, 50, 80, 80, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::array<int32_t, 9> block{};
    FillEdgeBlock(c.code, plane.data(), block.data());
    EXPECT_EQ(block, c.block);
  }
}

// A vertical step of 60 to 200 between columns 3 and 4 matches no pattern:
// the fill is the centre pixel, so each block is its cubic block held at or
// above the pixel in light surroundings and at or below it in dark ones.
// Worked with the level-0 taps (-152, 834, 417, -76), vertical sums 1023 P:
// the right third of column 2 is (1023 (-152 60 + 834 60 + 417 60 - 76 200)
// + 524288) >> 20 = 50, below 60 and kept; the right third of column 3 would
// be 106 and is held at 60; the left third of column 4 would be 153 and is
// held at 200; the left third of column 5 is 210 and kept. With the level-5
// taps (-228, 872, 493, -114) they are 44, 112, 148 and 215; with the
// level-10 ones (-303, 910, 569, -152), which sum to 1024, 39, 117, 143, 221.
TEST(EdgeEnlarge, StepWithoutAPattern) {
  struct Case {
    int32_t level;
    uint8_t undershoot, overshoot;
  } const cases[] = {{-1, 50, 210}, {0, 50, 210}, {5, 44, 215}, {10, 39, 221}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    Enlarger e(Grey(9, 7, 2, [](int32_t x, int32_t) { return static_cast<uint8_t>(x < 4 ? 60 : 200); }), 3,
               c.level);
    e.PutWhole();
    const Picture out = e.Whole();
    for (int32_t y = 0; y < e.height; ++y) {
      SCOPED_TRACE(y);
      for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(At(out, 3 * x + 1, y)[0], x < 4 ? 60 : 200) << x;
      EXPECT_EQ(At(out, 3 * 2 + 2, y)[0], c.undershoot);
      EXPECT_EQ(At(out, 3 * 3 + 2, y)[0], 60);
      EXPECT_EQ(At(out, 3 * 4, y)[0], 200);
      EXPECT_EQ(At(out, 3 * 5, y)[0], c.overshoot);
    }
  }
}

// The merge at a cubic mean of exactly 128 is "dark": the smaller value.
// A vertical step of 100 to 186 between columns 3 and 4 (no pattern, so the
// fill is the pixel, 100, in column 3), level-0 taps. The right third of
// column 3 in the block's top and bottom rows, from vertical sums of
// 1023 P, is (1023 (682 x 100 + 341 x 186) + 524288) >> 20 = 128 in every
// channel: a mean of 128, which keeps min(100, 128) = 100. In the middle row
// it is (682 x 100 + 341 x 186 + 512) >> 10 = 129: light, max(100, 129).
TEST(EdgeEnlarge, MergeAtAMeanOf128TakesTheSmaller) {
  Enlarger e(Grey(9, 7, 2, [](int32_t x, int32_t) { return static_cast<uint8_t>(x < 4 ? 100 : 186); }), 3, 0);
  e.PutWhole();
  const Picture out = e.Whole();
  for (int32_t y = 0; y < 7; ++y) {
    SCOPED_TRACE(y);
    EXPECT_EQ(At(out, 3 * 3 + 2, 3 * y)[0], 100);
    EXPECT_EQ(At(out, 3 * 3 + 2, 3 * y + 1)[0], 129);
    EXPECT_EQ(At(out, 3 * 3 + 2, 3 * y + 2)[0], 100);
  }
}

// A ramp along the rows (or down the columns) matches no pattern either and
// stays a ramp: every output row rises, all rows are alike, and each pixel
// lies within a third of a step of the ramp at its position.
TEST(EdgeEnlarge, RampStaysARamp) {
  for (bool across : {true, false})
    for (int32_t level : {-1, 5, 10}) {
      SCOPED_TRACE(::testing::Message() << (across ? "across" : "down") << ", level " << level);
      const int32_t w = across ? 12 : 5, h = across ? 5 : 12;
      Enlarger e(Grey(w, h, 2,
                      across ? +[](int32_t x, int32_t) { return static_cast<uint8_t>(20 + 15 * x); }
                             : +[](int32_t, int32_t y) { return static_cast<uint8_t>(20 + 15 * y); }),
                 3, level);
      e.PutWhole();
      const Picture out = e.Whole();
      const int32_t length = 3 * (across ? w : h), breadth = 3 * (across ? h : w);
      auto at = [&](int32_t along, int32_t side) {
        return static_cast<int32_t>(across ? At(out, along, side)[0] : At(out, side, along)[0]);
      };
      for (int32_t side = 0; side < breadth; ++side)
        for (int32_t along = 0; along < length; ++along) {
          ASSERT_EQ(at(along, side), at(along, 0)) << along << "," << side;
          if (along > 0) {
            ASSERT_GE(at(along, side), at(along - 1, side)) << along;
          }
          // Inside, output position p samples the ramp at (p - 1) / 3.
          if (along >= 6 && along < length - 6) {
            ASSERT_NEAR(at(along, side), 20 + 15 * (along - 1) / 3.0, 6.0) << along;
          }
        }
    }
}

// A diagonal edge, light where x >= y, worked on its pixel (5, 5). The
// neighbourhood matches fill 1351: 220 above the diagonal and on it, 30 below.
// The cubic block, from the vertical sums at y - 1/3 (16250, 95480, 253940,
// 225060, 225060), the middle row (160270, 220, 253940 before rounding) and
// the sums at y + 1/3 (30690, 1810, 160270, 239500, 225060), is
//   206 248 261 / 157 220 248 / 91 157 206.
// Merged: where both sides agree the fill takes the pixel all the way, so
// the two corners across the diagonal come out 220 and 30, where the
// interpolation alone left them at 206 and 91.
TEST(EdgeEnlarge, DiagonalEdgeStaysSharp) {
  auto diagonal = [](int32_t x, int32_t y) { return static_cast<uint8_t>(x >= y ? 220 : 30); };
  Enlarger edge(Grey(12, 12, 2, diagonal), 3);
  edge.PutWhole();
  const Picture e = edge.Whole();
  const uint8_t expected[3][3] = {{220, 248, 255}, {157, 220, 248}, {30, 157, 220}};
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(At(e, 3 * 5 + k, 3 * 5 + r)[0], expected[r][k]) << r << "," << k;

  // Across the whole edge the edge-directed output has fewer in-between
  // values per output pixel of edge length than the cubic one.
  Enlarger cubic(Grey(12, 12, 2, diagonal), 2);
  cubic.PutWhole();
  const Picture c = cubic.Whole();
  auto blurred = [](const Picture& p, int32_t w, int32_t h) {
    int32_t n = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const int32_t v = At(p, x, y)[0];
        n += v > 60 && v < 190;
      }
    return n;
  };
  const double per_edge_cubic = blurred(c, cubic.width, cubic.height) / (2.0 * 12);
  const double per_edge_edge = blurred(e, edge.width, edge.height) / (3.0 * 12);
  EXPECT_LT(per_edge_edge, per_edge_cubic);
}

// Per position of a block the merged value lies on the fill's side: above
// 128 on average no channel is below its fill, else none above it.
TEST(EdgeEnlarge, MergeKeepsToTheFillsSide) {
  const Picture p = Random(8, 8, 2, 77);
  Enlarger e(Random(8, 8, 2, 77), 3);
  e.PutWhole();
  const Picture out = e.Whole();
  for (int32_t y = 2; y < 6; ++y)
    for (int32_t x = 2; x < 6; ++x) {
      std::array<uint8_t, 25> planes[3], mean;
      for (int32_t r = 0; r < 5; ++r)
        for (int32_t j = 0; j < 5; ++j) {
          const Rgb c = At(p, x + j - 2, y + r - 2);
          for (int32_t ch = 0; ch < 3; ++ch) planes[ch][5 * r + j] = c[ch];
          mean[5 * r + j] = static_cast<uint8_t>((c[0] + c[1] + c[2]) / 3);
        }
      int32_t fill[3][9];
      const uint8_t* in[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
      int32_t* blocks[3] = {fill[0], fill[1], fill[2]};
      ClassifyEdgeBlock(mean.data(), in, blocks);
      for (int32_t ch = 0; ch < 3; ++ch) {
        std::array<int32_t, 9> alone{};
        FillEdgeBlock(EdgeFillCode(mean.data()), planes[ch].data(), alone.data());
        ASSERT_EQ(std::vector<int32_t>(fill[ch], fill[ch] + 9), std::vector<int32_t>(alone.begin(), alone.end()));
      }
      for (int32_t k = 0; k < 9; ++k) {
        const Rgb o = At(out, 3 * x + k % 3, 3 * y + k / 3);
        const bool at_least = o[0] >= fill[0][k] && o[1] >= fill[1][k] && o[2] >= fill[2][k];
        const bool at_most = o[0] <= fill[0][k] && o[1] <= fill[1][k] && o[2] <= fill[2][k];
        ASSERT_TRUE(at_least || at_most) << x << "," << y << " position " << k;
      }
    }
}

// Every allocation of an enlarged render fails once in turn: the call that
// meets it answers 7, and nothing is left once everything is destroyed.
TEST(Enlarge, AllocationFailureAtEachBlock) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "allocations fail on demand only in our own layer";
  const size_t baseline = LiveBlockCount();
  for (int32_t factor : {2, 3}) {
    SCOPED_TRACE(factor);
    Picture in = Random(9, 6, 2, 5);
    auto run = [&](Picture* result) {
      const CorrectionSettings s = Settings(1, -1, 0, 5);
      CorrectionEngine* engine = nullptr;
      CorrectionContext* context = nullptr;
      ImageFormat out = Format(9, HeightFor(6, factor), 2);
      uint32_t r = testing::Dpi(720);
      int32_t m[4], f;
      int32_t status = CorrectionOpenEngine(1, 1, &s, &engine, testing::FakeModule());
      if (status == 0) status = CorrectionCreateContext(engine, nullptr, &context);
      if (status == 0)
        status = CorrectionSetupContext(context, 1, &in.format, &out, &r, 1, &m[0], &m[1], &m[2], &m[3], &f, 1, 0);
      if (status == 0) status = CorrectionAnalyzeBand(context, 0, 0, nullptr, nullptr, 1);
      if (status == 0) status = CorrectionPutBand(context, 0, 0, &in.format, in.bits());
      if (status == 0)
        status = CorrectionRenderRect(context, 0, 0, out.width, out.height, &result->format, result->bits(), 0, 0);
      if (context) {
        EXPECT_EQ(CorrectionDestroyContext(context), 0);
      }
      if (engine) {
        EXPECT_EQ(CorrectionCloseEngine(engine), 0);
      }
      return status;
    };
    const ImageFormat enlarged = Format(factor == 2 ? 17 : 27, factor == 2 ? 11 : 18, 2);
    Picture reference(enlarged, 0);
    ASSERT_EQ(run(&reference), 0);
    bool completed = false;
    for (unsigned nth = 1; !completed; ++nth) {
      SCOPED_TRACE(nth);
      ASSERT_LT(nth, 100u);
      Picture result(enlarged, 0);
      platform::testing::FailAllocation(nth);
      const int32_t status = run(&result);
      platform::testing::ClearFailures();
      if (status == 0) {
        completed = true;
        EXPECT_EQ(std::memcmp(result.bits(), reference.bits(), reference.Bytes()), 0);
      } else {
        EXPECT_EQ(status, 7);
      }
      EXPECT_EQ(LiveBlockCount(), baseline);
    }
  }
}

#if PHOTO_HAVE_CURVES
// A photograph the analysis accepts: gradient and noise.
Picture Photograph(int32_t w, int32_t h, uint32_t seed) {
  Picture p(Format(w, h, 2), 0);
  std::mt19937 random(seed);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int32_t base = 20 + (200 * (x + y)) / (w + h);
      auto noisy = [&](int32_t v) { return static_cast<uint8_t>(std::clamp<int32_t>(v + random() % 31 - 15, 1, 254)); };
      p.SetRgb(x, y, noisy(base + 20), noisy(base), noisy(base - 10));
    }
  return p;
}

// Corrected and enlarged: the chain puts the enlargement before the tone and
// colour stage and the noise filter, and the output still does not depend
// on the cut.
TEST(Enlarge, CorrectedAndEnlarged) {
  struct Case {
    int32_t factor;
    CorrectionSettings settings;
    std::vector<ChainEntry> chain;
  } const cases[] = {
      {2, Settings(1, 1, -1, 0, 1),
       {{"CubicEnlargeStage", 1, 0}, {"ToneStage", 4, 0}, {"NoiseFilterStage", 1, 0}, {"BandStore", 9, 1}}},
      {3, Settings(1, 0, 0, 10), {{"EdgeEnlargeStage", 1, 0}, {"ToneStage", 5, 0}, {"BandStore", 1, 1}}},
      {3, Settings(1, -1, 0, 5), {{"EdgeEnlargeStage", 1, 0}, {"BandStore", 5, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "factor " << c.factor << ", chain of " << c.chain.size());
    const int32_t w = 30, h = 24;
    Picture p = Photograph(w, h, 3);
    Session session;
    ASSERT_EQ(session.Open(c.settings), 0);
    ASSERT_EQ(session.Create(), 0);
    ASSERT_EQ(session.Setup(1, p.format, Format(w, HeightFor(h, c.factor), 2), 720), 0);
    ASSERT_EQ(session.factor, c.factor);
    ASSERT_EQ(CorrectionAnalyzeBand(session.context, 0, 0, &p.format, p.bits(), 1), 0);
    const PipelineHead* head = session.context->head;
    ASSERT_NE(head, nullptr);
    ASSERT_EQ(head->chain_length, static_cast<int32_t>(c.chain.size()));
    for (size_t i = 0; i < c.chain.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_STREQ(head->chain[i].name, c.chain[i].name);
      EXPECT_EQ(head->chain[i].lines, c.chain[i].lines);
      EXPECT_EQ(head->chain[i].value_lines, c.chain[i].value_lines);
    }
    ASSERT_EQ(CorrectionPutBand(session.context, 0, 0, &p.format, p.bits()), 0);
    const int32_t ew = session.output.width, eh = session.output.height;
    Picture whole(Format(ew, eh, 2), 0);
    ASSERT_EQ(CorrectionRenderRect(session.context, 0, 0, ew, eh, &whole.format, whole.bits(), 0, 0), 0);
    for (auto [tw, th] : {std::pair{7, 5}, std::pair{ew, 1}, std::pair{4, eh}})
      for (int32_t ty = 0; ty < eh; ty += th)
        for (int32_t tx = 0; tx < ew; tx += tw) {
          const int32_t cw = std::min(tw, ew - tx), ch = std::min(th, eh - ty);
          Picture tile(Format(cw, ch, 2), 0);
          ASSERT_EQ(CorrectionRenderRect(session.context, tx, ty, cw, ch, &tile.format, tile.bits(), tx, ty), 0);
          for (int32_t y = 0; y < ch; ++y)
            for (int32_t x = 0; x < cw; ++x) ASSERT_EQ(At(tile, x, y), At(whole, tx + x, ty + y)) << tx + x << "," << ty + y;
        }
  }
}
#endif

}  // namespace
}  // namespace photo
