// The fast forms of the one-bit engines (single ink and six inks) against
// their reference, which applies every share straight to the rows: dot for
// dot and entry for entry over random lines with white runs of every length
// at every position, lines continued across calls, bit phases, replication
// and selector lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "engine_fixture.h"
#include "error_diffusion.h"
#include "halftone_tables.h"
#include "one_bit_single_ink.h"
#include "one_bit_six_ink.h"
#include "one_bit_six_ink_avx2.h"
#include "one_bit_six_ink_sse2.h"

namespace {

using colour_test::EngineFixture;
using colour_test::Lcg;

struct OneBitCase {
  const char* name;
  int print_kind, x, y;
  int replication;
  bool selector_lines;  // two colour tables: each line brings its selector line
  int32_t p[4];
};

// A pair of objects with the same random tables, one of them the reference.
struct Pair {
  EngineFixture ref, fast;
  Pair(const OneBitCase& c, uint32_t seed, int max_width = 200)
      : ref(8, c.print_kind, c.x, c.y, max_width), fast(8, c.print_kind, c.x, c.y, max_width) {
    ref.h().referenceSpreads = true;
    Lcg rnd{seed};
    std::vector<uint16_t> matrix(16 * 16);
    for (uint16_t& v : matrix) v = static_cast<uint16_t>(rnd() & 0xFFF);
    std::vector<uint8_t> grids[2];
    for (auto& g : grids) {
      g.resize(32 * 32 * 32 * 6);
      // Mostly light levels, whose patterns reach furthest, and some zeros.
      for (uint8_t& v : g) v = static_cast<uint8_t>(rnd() % 3 == 0 ? rnd() % 12 : (rnd() % 5 == 0 ? 0 : rnd()));
    }
    std::vector<uint8_t> curve(256);
    // Every level, the lightest (whose patterns reach furthest) included.
    for (int i = 0; i < 256; ++i) curve[i] = static_cast<uint8_t>(255 - i);
    for (EngineFixture* f : {&ref, &fast}) {
      f->h().setup.replication = c.replication;
      f->h().lutCount = c.selector_lines ? 2 : 1;
      f->SetMatrix(16, 16, matrix);
      f->RealLevels(c.print_kind == 0 ? 250 : 100, 100);
      f->Limits(c.p[0], c.p[1], c.p[2], c.p[3]);
      const uint8_t zero[6] = {};
      f->UniformGrids(zero);
      for (int i = 0; i < 2; ++i) {
        f->grids[i] = grids[i];
        f->h().grid[i] = f->grids[i].data();
      }
      f->curve = curve;
      f->h().diagonalCurve = f->curve.data();
    }
  }
};

void PrintTo(const OneBitCase& c, std::ostream* os) { *os << c.name; }

// The second parameter: which forms the engines may take. On a processor
// without a form the run takes the one below it.
enum class Forms { kScalar, kAvx2, kLanes };

class OneBitFast : public testing::TestWithParam<std::tuple<OneBitCase, Forms>> {
 protected:
  void SetUp() override {
    const Forms f = std::get<1>(GetParam());
    if (f == Forms::kAvx2 && Case().print_kind == 0) GTEST_SKIP() << "the single-ink engine has no 256-bit form";
    mordavin::UseSixInkLanes(f == Forms::kLanes);
    mordavin::UseSixInkAvx2(f != Forms::kScalar);
    mordavin::UseSixInkSse2(f != Forms::kScalar);
    mordavin::UseSingleInkLanes(f == Forms::kLanes);
  }
  void TearDown() override {
    mordavin::UseSixInkLanes(true);
    mordavin::UseSixInkAvx2(true);
    mordavin::UseSixInkSse2(true);
    mordavin::UseSingleInkLanes(true);
  }
  const OneBitCase& Case() const { return std::get<0>(GetParam()); }
};

constexpr int kWidth = 90;  // dots per line; the fixture's W is 201

// One pixel that is not white, or (one time in `white_odds`) a white one.
void RandomPixel(Lcg& rnd, int bpp, int white_odds, uint8_t* px) {
  const bool white = rnd() % white_odds == 0;
  for (int b = 0; b < bpp; ++b) {
    const uint32_t r = rnd() % 6;
    px[b] = static_cast<uint8_t>(white ? 255 : (r == 0 ? 0 : (r == 1 ? 255 - rnd() % 8 : rnd())));
  }
  if (!white && bpp == 3 && px[0] == 255 && px[1] == 255 && px[2] == 255) px[1] = 254;
  if (!white && bpp == 1 && px[0] == 255) px[0] = static_cast<uint8_t>(250 + rnd() % 5);
}

TEST_P(OneBitFast, WhiteRunsOfEveryLengthAtEveryPosition) {
  const OneBitCase& c = Case();
  const uint32_t seed = 2024;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Pair pair(c, seed);
  Lcg rnd{seed ^ 0x5EED};
  const int bpp = c.print_kind == 0 ? 1 : 3, planes = c.print_kind == 0 ? 1 : 6;
  const int step = c.replication + 1;
  const int pixels = (kWidth + step - 1) / step;
  constexpr int kStride = 16;
  int line = 0;
  for (int length = 0; length <= 70; ++length) {
    for (int at = 0; at < pixels; ++at) {
      std::vector<uint8_t> in(static_cast<size_t>(pixels) * bpp), sel(static_cast<size_t>(pixels));
      for (int i = 0; i < pixels; ++i) {
        if (i >= at && i < at + length) {
          for (int b = 0; b < bpp; ++b) in[static_cast<size_t>(i) * bpp + b] = 255;
        } else {
          RandomPixel(rnd, bpp, 9, &in[static_cast<size_t>(i) * bpp]);
        }
        sel[i] = static_cast<uint8_t>(rnd() % 2);
      }
      // Now and then the line is split into two calls at a random point, the
      // second continuing the first; the bit phase is random.
      const int split = rnd() % 4 == 0 ? static_cast<int>(rnd() % kWidth) : kWidth;
      const int parts[2][2] = {{0, split}, {split, kWidth - split}};
      const int phase = static_cast<int>(rnd() % 8);
      for (const auto& part : parts) {
        if (part[1] == 0) continue;
        SCOPED_TRACE(testing::Message() << "white run of " << length << " at " << at << ", line " << line
                                        << " from " << part[0] << " width " << part[1] << " phase " << phase);
        // A call from a position between two replicated dots starts on its pixel.
        const size_t first = static_cast<size_t>(part[0] / step);
        std::vector<uint8_t> out_ref(planes * kStride, 0x5A), out_fast(planes * kStride, 0x5A);
        std::vector<const uint8_t*> inputs = {in.data() + first * bpp};
        if (c.selector_lines) inputs = {in.data() + first * bpp, nullptr, sel.data() + first};
        ASSERT_EQ(pair.ref.Run(inputs, {out_ref.data()}, part[1], part[0], line, phase, kStride), 0);
        ASSERT_EQ(pair.fast.Run(inputs, {out_fast.data()}, part[1], part[0], line, phase, kStride), 0);
        ASSERT_EQ(out_fast, out_ref);
        ASSERT_EQ(pair.fast.rows, pair.ref.rows);
      }
      ++line;
    }
  }
}

// Long lines of text-like content (white with dense inked stretches) and of
// photo-like content, two lines per call, across several calls; the lines
// are longer than the stretches the fast forms take at a time, so that
// white runs and inked stretches cross their ends.
TEST_P(OneBitFast, LongLinesTwoAtATime) {
  const OneBitCase& c = Case();
  for (const uint32_t seed : {7u, 31337u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const int width = 1301;
    Pair pair(c, seed, width - 1);
    Lcg rnd{seed};
    const int bpp = c.print_kind == 0 ? 1 : 3, planes = c.print_kind == 0 ? 1 : 6;
    constexpr int kStride = 168;
    for (int call = 0; call < 24; ++call) {
      const bool text = call % 2 == 0;
      std::vector<uint8_t> in[2], sel[2];
      for (int l = 0; l < 2; ++l) {
        in[l].assign(static_cast<size_t>(width) * bpp, 255);
        sel[l].resize(width);
        int i = 0;
        while (i < width) {
          // Now and then a stretch of several hundred positions.
          const int run = 1 + static_cast<int>(rnd() % (text ? (rnd() % 8 == 0 ? 400 : 40) : 6));
          const bool ink = text ? rnd() % 3 == 0 : rnd() % 8 != 0;
          for (int k = 0; k < run && i < width; ++k, ++i) {
            if (ink) RandomPixel(rnd, bpp, 1000, &in[l][static_cast<size_t>(i) * bpp]);
            sel[l][i] = static_cast<uint8_t>(rnd() % 2);
          }
        }
      }
      const int phase = static_cast<int>(rnd() % 8);
      SCOPED_TRACE(testing::Message() << "call " << call << " phase " << phase);
      std::vector<uint8_t> out_ref(2 * planes * kStride, 0x5A), out_fast(2 * planes * kStride, 0x5A);
      std::vector<const uint8_t*> inputs = {in[0].data(), in[1].data()};
      if (c.selector_lines) inputs = {in[0].data(), in[1].data(), sel[0].data(), sel[1].data()};
      const int x0 = call % 3 == 0 ? 0 : static_cast<int>(rnd() % 8);
      const int w = width - x0;
      ASSERT_EQ(pair.ref.Run(inputs, {out_ref.data(), out_ref.data() + planes * kStride}, w, x0, 2 * call, phase,
                             kStride),
                0);
      ASSERT_EQ(pair.fast.Run(inputs, {out_fast.data(), out_fast.data() + planes * kStride}, w, x0, 2 * call,
                              phase, kStride),
                0);
      ASSERT_EQ(out_fast, out_ref);
      ASSERT_EQ(pair.fast.rows, pair.ref.rows);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Engines, OneBitFast,
    testing::Combine(testing::Values(OneBitCase{"SingleInk", 0, 720, 720, 0, false, {32, 9, 4, 2}},
                    OneBitCase{"SingleInkReplicated", 0, 720, 720, 1, false, {32, 9, 4, 2}},
                    OneBitCase{"SingleInk1440x720", 0, 1440, 720, 0, false, {17, 9, 4, 2}},
                    OneBitCase{"SixInk", 3, 720, 720, 0, false, {16, 4, 2, 0}},
                    OneBitCase{"SixInkReplicated", 3, 720, 720, 1, false, {16, 4, 2, 0}},
                    OneBitCase{"SixInkSelectorLines", 3, 720, 720, 0, true, {16, 4, 2, 0}},
                    OneBitCase{"SixInkSelectorLinesReplicated", 3, 720, 720, 1, true, {60, 30, 2, 0}}),
                     testing::Values(Forms::kScalar, Forms::kAvx2, Forms::kLanes)),
    [](const testing::TestParamInfo<std::tuple<OneBitCase, Forms>>& i) {
      const Forms f = std::get<1>(i.param);
      return std::string(std::get<0>(i.param).name) +
             (f == Forms::kLanes ? "Lanes" : f == Forms::kAvx2 ? "Avx2" : "Scalar");
    });

}  // namespace
