// The noise filter stage, over value lines from a real band store.
#include <gtest/gtest.h>

#include <random>

#include "band_store.h"
#include "context.h"
#include "photo_fixtures.h"
#include "stages.h"

namespace photo {
namespace {

using testing::Format;
using testing::MakeReady;
using testing::Picture;
using testing::Session;

// Checks the noise filter in two parts: the plain helpers that choose a kernel size and turn value
// pixels into bytes, and the stage itself. A Filter joins the stage to a band store that has been
// given one picture, and the tests pull rectangles of lines through the stage's table. Its Input
// works out from the picture what the store hands to the stage, so a test can tell filtered pixels
// from untouched ones. A pull has a fixed order: begin with the rectangle, first_line once, then
// next_line for each further row.
TEST(NoiseFilter, KernelByTheLongerSide) {
  struct Case {
    int32_t w, h, samples;
  } const cases[] = {{1000, 10, 25}, {10, 1000, 25}, {999, 999, 17}, {500, 3, 17}, {499, 499, 9}, {1, 1, 9}};
  for (const Case& c : cases) EXPECT_EQ(NoiseKernelSamples(c.w, c.h), c.samples) << c.w << " x " << c.h;
}

// Green is the luma less (32 * (R-Y) + 12 * (B-Y)) >> 6, and results are clamped to a byte. {100,
// 20, -30} gives 280 >> 6 = 4, so green is 96. The shift rounds down for negative sums: {200, -10,
// -10} gives -440 >> 6 = -7, so green is 207. {10, -40, 250} leaves the range at both ends: red
// -30 becomes 0 and blue 260 becomes 255.
TEST(NoiseFilter, LumaDiffToRgb) {
  const struct {
    int32_t v[3];
    uint8_t rgb[3];
  } cases[] = {{{100, 0, 0}, {100, 100, 100}},
               {{100, 20, -30}, {120, 100 - ((640 - 360) >> 6), 70}},
               {{10, -40, 250}, {0, 0, 255}},
               {{200, -10, -10}, {190, 200 - ((-320 - 120) >> 6), 190}}};
  for (const auto& c : cases) {
    uint8_t rgb[3];
    LumaDiffToRgb(c.v, rgb);
    EXPECT_EQ(rgb[0], c.rgb[0]);
    EXPECT_EQ(rgb[1], c.rgb[1]);
    EXPECT_EQ(rgb[2], c.rgb[2]);
  }
}

// A noise filter on its own band store, holding one picture.
struct Filter {
  Session session;
  BandStore* store = nullptr;
  StageLink head{};
  Picture picture;

  // Builds the chain from its output end: the stage comes first because it gives out, through up,
  // the link that the store is created on. MakeReady has to run before both, since they take the
  // session's context. The checks are EXPECT because ASSERT returns from the function, which a
  // constructor does not allow.
  explicit Filter(Picture p, int32_t lines = 1) : picture(std::move(p)) {
    MakeReady(session, picture.format);
    CorrectionContext* c = session.context;
    c->margin_before = c->margin_after = 4;
    StageLink* up = nullptr;
    EXPECT_EQ(BuildNoiseFilterStage(c, &head, lines, 0, &up), 0);
    // Nine lines are the current one with four above and four below it, which matches the margins
    // of 4.
    EXPECT_EQ(CreateBandStore(c, up, 9, 1, &store), 0);
    EXPECT_EQ(PutPiece(store, 0, 0, picture.format, picture.bits()), 0);
  }
  // The body runs before the members are destroyed, so the stage is taken down while the session's
  // context still exists.
  ~Filter() { head.table->destroy(head.producer); }

  // Value pixels of the rectangle, row by row.
  std::vector<std::vector<int32_t>> Pull(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    std::vector<std::vector<int32_t>> rows;
    // Both corners belong to the rectangle, so a row holds x1 - x0 + 1 pixels of three values.
    EXPECT_EQ(head.table->begin(head.producer, x0, y0, x1, y1), 0);
    for (int32_t y = y0; y <= y1; ++y) {
      int32_t* values = nullptr;
      uint8_t* bytes = nullptr;
      EXPECT_EQ((y == y0 ? head.table->first_line : head.table->next_line)(head.producer, &bytes, &values), 0);
      // Copied at once, so the result does not depend on what the stage does with its line at the
      // next call.
      rows.emplace_back(values, values + 3 * (x1 - x0 + 1));
      // A line arrives both as values and as bytes. The bytes must be exactly what LumaDiffToRgb
      // makes of the values, so a test that pulls checks this as well.
      for (int32_t i = 0; i <= x1 - x0; ++i) {
        uint8_t rgb[3];
        LumaDiffToRgb(values + 3 * i, rgb);
        EXPECT_EQ(std::vector<uint8_t>(bytes + 3 * i, bytes + 3 * i + 3), std::vector<uint8_t>(rgb, rgb + 3));
      }
    }
    return rows;
  }
  // The value pixel the store makes of pixel (x, y).
  std::array<int32_t, 3> Input(int32_t x, int32_t y) const {
    uint8_t rgb[3];
    picture.Rgb(x, y, rgb);
    // The weights add up to 128, so a grey pixel keeps its level and has zero differences: (128 *
    // 120) >> 7 = 120.
    const int32_t luma = (38 * rgb[0] + 76 * rgb[1] + 14 * rgb[2]) >> 7;
    return {luma, rgb[0] - luma, rgb[2] - luma};
  }
};

Picture Noisy(int32_t w, int32_t h, uint32_t seed) {
  Picture p(Format(w, h, 2), 0);
  std::mt19937 random(seed);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      p.SetRgb(x, y, static_cast<uint8_t>(random() % 256), static_cast<uint8_t>(random() % 256),
               static_cast<uint8_t>(random() % 256));
  return p;
}

TEST(NoiseFilter, UniformGreyStaysAsItIs) {
  Picture p(Format(20, 12, 2), 0);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 20; ++x) p.SetRgb(x, y, 120, 120, 120);
  Filter f(std::move(p));
  for (const auto& row : f.Pull(0, 0, 19, 11))
    for (size_t i = 0; i < row.size(); i += 3) {
      ASSERT_EQ(row[i], 120);
      ASSERT_EQ(row[i + 1], 0);
      ASSERT_EQ(row[i + 2], 0);
    }
}

TEST(NoiseFilter, NarrowImagesAndTheLeftColumns) {
  // Widths 1 and 4 have no column that is filtered, while 5 has just one, column 4, which is also
  // the right edge.
  for (int32_t width : {1, 4, 5, 12}) {
    SCOPED_TRACE(width);
    Filter f(Noisy(width, 9, static_cast<uint32_t>(width)));
    const auto rows = f.Pull(0, 0, width - 1, 8);
    bool changed = false;
    for (int32_t y = 0; y < 9; ++y)
      for (int32_t x = 0; x < width; ++x) {
        const auto in = f.Input(x, y);
        const bool same = rows[y][3 * x] == in[0] && rows[y][3 * x + 1] == in[1] && rows[y][3 * x + 2] == in[2];
        // The four leftmost columns are never filtered.
        if (x < 4) {
          ASSERT_TRUE(same) << x << "," << y;
        }
        changed = changed || !same;
      }
    // Guards against a filter that passes its input through, which would satisfy the check on the
    // left columns.
    EXPECT_EQ(changed, width > 4);
  }
}

TEST(NoiseFilter, MeanWhereFlatMedianWhereNot) {
  // Constant luma 100 (R-Y and B-Y from the pixels), a 3 x 3 kernel.
  struct Case {
    const char* name;
    int32_t neighbour_red, centre_red, odd_red;
    int32_t expected_red_diff;
  } const cases[] = {
      // ring blend C' = (8*10 + 24*20) >> 5 = 17; (9 values 100 - 20 + 17) / 8 = 12
      {"flat: the mean with divisor 8", 10, 20, 10, (8 * 10 + 20 - 20 + 17) / 8},
      // C' = (7*0 + 100 + 24*50) >> 5 = 40; median of {0 x7, 40, 100} is 0
      {"not flat: the median", 0, 50, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pixels with Y = 100 exactly: choose G so that the luma stays 100.
    Picture p(Format(9, 3, 2), 0);
    auto set = [&](int32_t x, int32_t y, int32_t red_diff) {
      // A green rounded up keeps k from 0 to 75, so the shift by 7 still gives 100. For red_diff
      // 10, r is 110 and g is 7295 / 76 = 95, and 4180 + 7220 + 1400 is exactly 12800.
      const int32_t r = 100 + red_diff;
      // 38 r + 76 g + 14 b = 12800 + k with b = 100 and 0 <= k < 128
      const int32_t g = (12800 - 38 * r - 14 * 100 + 75) / 76;
      p.SetRgb(x, y, static_cast<uint8_t>(r), static_cast<uint8_t>(g), 100);
    };
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 9; ++x) set(x, y, c.neighbour_red);
    set(4, 1, c.centre_red);
    set(5, 2, c.odd_red);
    Filter f(std::move(p));
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 9; ++x) ASSERT_EQ(f.Input(x, y)[0], 100) << "fixture luma at " << x << "," << y;
    // Column 4 is the first one filtered, and its 3 x 3 neighbourhood just fits the three lines,
    // so no edge is involved. The odd pixel at (5, 2) is its diagonal neighbour.
    const auto rows = f.Pull(4, 1, 4, 1);
    const auto in = f.Input(4, 1);
    EXPECT_EQ(rows[0][0], 100);
    // The bracket is zero while the fixture's luma is 100, because in[1] is then centre_red
    // itself.
    EXPECT_EQ(rows[0][1], c.expected_red_diff + (in[1] - c.centre_red));
  }
}

TEST(NoiseFilter, OutputDoesNotDependOnTheRectangles) {
  for (int32_t w : {7, 23, 40})
    for (uint32_t seed : {1u, 2u}) {
      SCOPED_TRACE(::testing::Message() << w << " wide, seed " << seed);
      const int32_t h = 17;
      Filter f(Noisy(w, h, seed), 3);
      const auto whole = f.Pull(0, 0, w - 1, h - 1);
      std::mt19937 random(seed);
      for (int trial = 0; trial < 20; ++trial) {
        const int32_t x0 = static_cast<int32_t>(random() % w), y0 = static_cast<int32_t>(random() % h);
        // The remainder is taken over the columns left from x0, so x1 stays inside the image and
        // is at least x0.
        const int32_t x1 = x0 + static_cast<int32_t>(random() % (w - x0));
        const int32_t y1 = y0 + static_cast<int32_t>(random() % (h - y0));
        SCOPED_TRACE(::testing::Message() << x0 << "," << y0 << " - " << x1 << "," << y1);
        const auto part = f.Pull(x0, y0, x1, y1);
        for (int32_t y = y0; y <= y1; ++y)
          for (int32_t x = x0; x <= x1; ++x)
            for (int32_t ch = 0; ch < 3; ++ch)
              ASSERT_EQ(part[y - y0][3 * (x - x0) + ch], whole[y][3 * x + ch]) << x << "," << y << " channel " << ch;
      }
    }
}

TEST(NoiseFilter, LargerKernelsKeepFlatAreasAndSmoothNoise) {
  // 520 and 1000 pixels choose the 17- and 25-sample kernels.
  for (int32_t w : {520, 1000}) {
    SCOPED_TRACE(w);
    Picture p(Format(w, 12, 2), 0);
    for (int32_t y = 0; y < 12; ++y)
      for (int32_t x = 0; x < w; ++x) p.SetRgb(x, y, 90, 90, 90);
    p.SetRgb(200, 6, 250, 30, 30);  // one impulse
    Filter f(std::move(p));
    const auto rows = f.Pull(190, 6, 210, 6);
    // Neighbours up to four columns from the impulse are left unchecked, as their kernels may take
    // it in.
    for (int32_t x = 190; x <= 210; ++x) {
      const int32_t* v = &rows[0][3 * (x - 190)];
      if (x == 200) {
        EXPECT_EQ(v[1], 0) << "the impulse's colour is the median's";
        EXPECT_EQ(v[2], 0);
      } else if (std::abs(x - 200) > 4) {
        EXPECT_EQ(v[1], 0) << x << " lies beyond the kernel's reach";
      }
    }
  }
}

TEST(NoiseFilter, RectangleMappings) {
  Filter f(Noisy(30, 20, 3));
  // The input rectangle is four pixels wider on each side, cut to the 30 x 20 image: x0 = 2 - 4
  // becomes 0, and y1 = 19 + 4 becomes 19.
  int32_t x0 = 2, y0 = 10, x1 = 20, y1 = 19;
  EXPECT_EQ(f.head.table->input_rect(f.head.producer, &x0, &y0, &x1, &y1), 0);
  EXPECT_EQ(std::vector<int32_t>({x0, y0, x1, y1}), (std::vector<int32_t>{0, 6, 24, 19}));
  // The opposite mapping takes four pixels off each side. Columns 0 to 8 leave only column 4, but
  // 0 to 7 would leave 4 to 3, which is refused. The input may reach four pixels past the image,
  // so x1 = 33 is accepted and 34 is not.
  struct Case {
    int32_t x0, y0, x1, y1;
    int32_t status;
    int32_t out[4];
  } const cases[] = {
      {0, 0, 29, 19, 0, {4, 4, 25, 15}},
      {0, 0, 7, 19, -1, {}},  // eight pixels wide leaves nothing
      {0, 0, 8, 19, 0, {4, 4, 4, 15}},
      {-5, 0, 20, 19, -1, {}},  // beyond the margin
      {0, 0, 33, 23, 0, {4, 4, 29, 19}},
      {0, 0, 34, 19, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1);
    int32_t r[4] = {c.x0, c.y0, c.x1, c.y1};
    EXPECT_EQ(f.head.table->output_rect(f.head.producer, &r[0], &r[1], &r[2], &r[3]), c.status);
    if (c.status == 0) {
      EXPECT_EQ(std::vector<int32_t>(r, r + 4), std::vector<int32_t>(c.out, c.out + 4));
    }
  }
}

}  // namespace
}  // namespace photo
