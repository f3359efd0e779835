// The six-ink bi-level engine's block lookup against the reference, dot for
// dot and entry for entry, where its fast forms have edges of their own: the
// smoothing chain (held one above the level, one rounding-up average a
// position) over grids whose nodes sit at the ends of the level range, long
// runs of equal and of near pixels, a far jump or a white gap at every
// position across the block and stretch edges, lines split into calls at
// those edges; and the lane words' +1 weights taken from the forms byte
// under every pattern-form choice the tables make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "engine_fixture.h"
#include "error_diffusion.h"
#include "halftone_tables.h"
#include "one_bit_six_ink.h"
#include "processor_forms.h"
#include "testing/forms_report.h"

namespace {

using colour_test::EngineFixture;
using colour_test::Lcg;
using colour_test::LightSixInkGrid;
using colour_test::SameSixInkTables;

constexpr int kMaxWidth = 1100;
constexpr int kStride = (kMaxWidth + 7) / 8;

struct LookupCase {
  const char* name;
  int replication;
  bool selector_lines;
  int matrix_width, matrix_height;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

// Node values of a grid: `ends` takes each byte from 0, 1, 254 and 255 (the
// smoothed sum's ends: a level of 255 held one above is 256), otherwise
// mostly light levels and some zeros.
std::vector<uint8_t> Grid(Lcg& rnd, bool ends) {
  if (!ends) return LightSixInkGrid(rnd);
  std::vector<uint8_t> g(32 * 32 * 32 * 6);
  constexpr uint8_t kEnds[4] = {0, 1, 254, 255};
  for (uint8_t& v : g) v = kEnds[rnd() % 4];
  return g;
}

// A reference object and a fast one with the same tables.
struct Pair {
  EngineFixture ref, fast;
  Pair(const LookupCase& c, uint32_t seed, bool ends)
      : ref(8, 3, 720, 720, kMaxWidth - 1), fast(8, 3, 720, 720, kMaxWidth - 1) {
    Lcg rnd{seed};
    constexpr int32_t kLimits[4] = {16, 4, 2, 0};
    SameSixInkTables(ref, fast, rnd, c.replication, c.selector_lines, c.matrix_width, c.matrix_height, kLimits,
                     [ends](Lcg& r) { return Grid(r, ends); });
  }

  // One line of `width` dots from x0 through both objects; both the dots and
  // the rows must agree.
  void Line(const LookupCase& c, const std::vector<uint8_t>& in, const std::vector<uint8_t>& sel, int width, int x0,
            int line, int phase = 0) {
    std::vector<const uint8_t*> inputs = {in.data()};
    if (c.selector_lines) inputs = {in.data(), nullptr, sel.data(), nullptr};
    std::vector<uint8_t> out_ref(6 * kStride, 0x5A), out_fast(6 * kStride, 0x5A);
    ASSERT_EQ(ref.Run(inputs, {out_ref.data()}, width, x0, line, phase, kStride), 0);
    ASSERT_EQ(fast.Run(inputs, {out_fast.data()}, width, x0, line, phase, kStride), 0);
    ASSERT_EQ(out_fast, out_ref);
    ASSERT_EQ(fast.rows, ref.rows);
  }
};

// A photograph's line: runs of equal pixels, runs that walk a few input
// values a pixel (about one grid step in eight: near nodes), now and then a
// far jump, a white run or a black one.
void PhotoLine(Lcg& rnd, int pixels, std::vector<uint8_t>* in, std::vector<uint8_t>* sel) {
  in->assign(static_cast<size_t>(pixels) * 3, 255);
  sel->assign(static_cast<size_t>(pixels), 1);
  int v[3] = {static_cast<int>(rnd() % 255), static_cast<int>(rnd() % 255), static_cast<int>(rnd() % 255)};
  for (int i = 0; i < pixels;) {
    const uint32_t kind = rnd() % 12;
    const int run = 1 + static_cast<int>(rnd() % (kind < 2 ? 300 : 60));
    if (kind == 2) {
      for (int c = 0; c < 3; ++c) v[c] = static_cast<int>(rnd() % 255);  // far
    }
    for (int k = 0; k < run && i < pixels; ++k, ++i) {
      if (rnd() % 9 == 0) (*sel)[i] = static_cast<uint8_t>(rnd() % 3);
      if (kind == 3) continue;  // white
      for (int c = 0; c < 3; ++c) {
        if (kind == 4) {
          v[c] = 0;  // black
        } else if (kind != 0) {
          v[c] = std::clamp(v[c] + static_cast<int>(rnd() % 9) - 4, 0, 254);  // near (kind 0: equal)
        }
        (*in)[static_cast<size_t>(i) * 3 + c] = static_cast<uint8_t>(v[c]);
      }
    }
  }
}

// The second parameter: the block lookup's form, by byte permutes or by
// word permutes (the byte form switched off). The byte form's cases skip
// where it is ruled out; where the processor or the cap rules the block
// lookup out, the word form's cases run all the same through the form taken
// instead, which must equal the reference too.
enum class LookupForm { kBytes, kWords };

class SixInkLookup : public testing::TestWithParam<std::tuple<LookupCase, LookupForm>> {
 protected:
  void SetUp() override {
    const LookupForm f = std::get<1>(GetParam());
    mordavin::UseSixInkBlockBytes(f == LookupForm::kBytes);
    if (f == LookupForm::kBytes) {
      SKIP_UNLESS_FORM(mordavin::SixInkBlockBytesSupported(), mordavin::kSixInkBlockBytesForm);
    } else if (!mordavin::SixInkBlocksSupported()) {
      std::printf("[ note     ] %s: the lines take the forms below it\n",
                  cpu_forms::testing::NotTaken(mordavin::kSixInkBlocksForm).c_str());
    }
  }
  void TearDown() override { mordavin::UseSixInkBlockBytes(true); }
  const LookupCase& Case() const { return std::get<0>(GetParam()); }
};

// Random photograph lines at random widths, offsets and bit phases, over
// grids at the level range's ends and over ordinary ones; a quarter of the
// calls continue the line before from its end.
TEST_P(SixInkLookup, PhotographLinesMatchTheReference) {
  const LookupCase& c = Case();
  const int step = c.replication + 1;
  for (const bool ends : {true, false}) {
    for (const uint32_t seed : {11u, 4093u}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << (ends ? ", nodes at the ends" : ", ordinary nodes"));
      Pair pair(c, seed, ends);
      Lcg rnd{seed * 7 + 1};
      int line = 0, end = 0;
      for (int call = 0; call < 30; ++call) {
        const bool continued = rnd() % 4 == 0 && end < kMaxWidth - 1;
        const int x0 = continued ? end : static_cast<int>(rnd() % 200);
        const int width = std::min(kMaxWidth - x0, 1 + static_cast<int>(rnd() % 1000));
        if (!continued) line += 2;
        const int phase = static_cast<int>(rnd() % 8);
        std::vector<uint8_t> in, sel;
        PhotoLine(rnd, (width + step - 1) / step + 1, &in, &sel);
        SCOPED_TRACE(testing::Message() << "call " << call << " from " << x0 << " width " << width);
        pair.Line(c, in, sel, width, x0, line, phase);
        if (HasFatalFailure()) return;
        end = x0 + width;
      }
    }
  }
}

// A line of near pixels (grey, or black) broken at one position by a far
// jump, a near step, a white pixel or a white run that leaves the window,
// the position taken over the first blocks' edges and the stretch's.
TEST_P(SixInkLookup, OneBreakAtEveryPositionAcrossTheEdges) {
  const LookupCase& c = Case();
  const int step = c.replication + 1;
  const uint32_t seed = 6021;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Pair pair(c, seed, true);
  constexpr int kWidth = 601;
  enum Break { kFar, kNear, kWhitePixel, kWhiteRun };
  int line = 0;
  std::vector<int> at;
  for (int p = 0; p < 70; ++p) at.push_back(p);
  for (int p = 120; p < 136; ++p) at.push_back(p);
  for (int p = 248; p < 264; ++p) at.push_back(p);
  for (int p = 505; p < 518; ++p) at.push_back(p);
  for (const int base : {120, 0}) {
    for (const Break kind : {kFar, kNear, kWhitePixel, kWhiteRun}) {
      for (const int p : at) {
        const int pixels = (kWidth + step - 1) / step + 1;
        std::vector<uint8_t> in(static_cast<size_t>(pixels) * 3), sel(static_cast<size_t>(pixels), 1);
        for (int i = 0; i < pixels; ++i) {
          const int x = i * step;
          const bool after = x >= p;
          const bool white = (kind == kWhitePixel && x >= p && x < p + step) || (kind == kWhiteRun && x >= p && x < p + 20);
          for (int ch = 0; ch < 3; ++ch) {
            // The fixture's grid steps are about eight input values apart.
            int v = base + (base == 0 ? 0 : 9 * ch) + (x % 2);
            if (after && kind == kFar) v += 100;
            if (after && kind == kNear) v += 6;
            in[static_cast<size_t>(i) * 3 + ch] = white ? 255 : static_cast<uint8_t>(v);
          }
          if (i % 7 == 3) sel[i] = 0;
        }
        SCOPED_TRACE(testing::Message() << "base " << base << ", break " << kind << " at " << p);
        pair.Line(c, in, sel, kWidth, 0, line);
        if (HasFatalFailure()) return;
        line += 2;
      }
    }
  }
}

// Pixels each near the one before or far from it, in every pattern of four
// in turn (all sixteen, the far ones alternating up and down), after 0-3
// near pixels and a white gap of 0-3 pixels, so that each pattern falls at
// every place of the lookup's groups of four positions; the lines end at
// each place of a group as well.
TEST_P(SixInkLookup, EveryPatternOfFarPixelsAtEveryPlace) {
  const LookupCase& c = Case();
  const int step = c.replication + 1;
  const uint32_t seed = 2718;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Pair pair(c, seed, true);
  int line = 0;
  for (int lead = 0; lead < 4; ++lead) {
    for (int gap = 0; gap < 4; ++gap) {
      for (const int width : {300, 301, 302, 303}) {
        const int pixels = (width + step - 1) / step + 1;
        std::vector<uint8_t> in(static_cast<size_t>(pixels) * 3, 255), sel(static_cast<size_t>(pixels), 1);
        int v = 60, far = 0;
        for (int i = 0; i < pixels; ++i) {
          if (i >= lead && i < lead + gap) continue;  // white
          const int k = i < lead ? 0 : i - lead - gap;
          const bool is_far = i >= lead + gap && ((k / 4 % 16) >> (k % 4) & 1) != 0;
          if (is_far) {
            v += far++ % 2 == 0 ? 100 : -100;
          } else {
            v += (i % 3) - 1;  // near: within one grid step
          }
          for (int ch = 0; ch < 3; ++ch) in[static_cast<size_t>(i) * 3 + ch] = static_cast<uint8_t>(v + 7 * ch);
          if (i % 5 == 2) sel[i] = 0;
        }
        SCOPED_TRACE(testing::Message() << "lead " << lead << ", gap " << gap << ", width " << width);
        pair.Line(c, in, sel, width, 0, line);
        if (HasFatalFailure()) return;
        line += 2;
      }
    }
  }
}

// One line of near pixels split into two calls at each position about the
// block and stretch edges: the second call starts its own smoothing and
// takes the rows the first left.
TEST_P(SixInkLookup, LinesSplitIntoCallsAtTheEdges) {
  const LookupCase& c = Case();
  const int step = c.replication + 1;
  const uint32_t seed = 313;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Pair pair(c, seed, true);
  Lcg rnd{seed};
  constexpr int kWidth = 777;
  const int pixels = (kWidth + step - 1) / step + 2;
  std::vector<uint8_t> in, sel;
  PhotoLine(rnd, pixels, &in, &sel);
  int line = 0;
  for (const int split : {1, 63, 64, 65, 127, 128, 255, 256, 257, 511, 512, 513}) {
    // The second call's pixels start at the split's pixel.
    const int first = split - split % step;
    std::vector<uint8_t> rest(in.begin() + 3 * (first / step), in.end());
    std::vector<uint8_t> rest_sel(sel.begin() + first / step, sel.end());
    SCOPED_TRACE(testing::Message() << "split at " << first);
    pair.Line(c, in, sel, first, 0, line);
    if (HasFatalFailure()) return;
    pair.Line(c, rest, rest_sel, kWidth - first, first, line, first % 8);
    if (HasFatalFailure()) return;
    line += 2;
  }
}

// The pattern forms chosen again under other diffusion limits: the lane
// words' +1 weights follow the forms byte of each choice.
TEST_P(SixInkLookup, EveryFormChoiceOfTheLimits) {
  const LookupCase& c = Case();
  const int step = c.replication + 1;
  const struct {
    int32_t p[4];
  } kLimits[] = {{{16, 4, 2, 0}}, {{200, 120, 2, 0}}, {{60, 30, 2, 0}}, {{255, 0, 1, 0}}, {{1, 1, 1, 1}}};
  for (const uint32_t seed : {77u, 1009u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Pair pair(c, seed, false);
    Lcg rnd{seed};
    int line = 0;
    for (const auto& l : kLimits) {
      SCOPED_TRACE(testing::Message() << "limits " << l.p[0] << ", " << l.p[1] << ", " << l.p[2] << ", " << l.p[3]);
      for (EngineFixture* f : {&pair.ref, &pair.fast}) {
        f->Limits(l.p[0], l.p[1], l.p[2], l.p[3]);
        f->h().choiceKernel = 0;
      }
      for (int call = 0; call < 4; ++call) {
        const int width = 300 + static_cast<int>(rnd() % 700);
        std::vector<uint8_t> in, sel;
        PhotoLine(rnd, (width + step - 1) / step + 1, &in, &sel);
        pair.Line(c, in, sel, width, static_cast<int>(rnd() % 50), line);
        if (HasFatalFailure()) return;
        line += 2;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SixInkLookup,
    testing::Combine(testing::Values(LookupCase{"Plain", 0, false, 16, 16}, LookupCase{"Replicated", 1, false, 16, 16},
                                     LookupCase{"SelectorLines", 0, true, 64, 8},
                                     LookupCase{"SelectorLinesReplicated", 1, true, 32, 32}),
                     testing::Values(LookupForm::kBytes, LookupForm::kWords)),
    [](const testing::TestParamInfo<std::tuple<LookupCase, LookupForm>>& i) {
      return std::string(std::get<0>(i.param).name) + (std::get<1>(i.param) == LookupForm::kBytes ? "Bytes" : "Words");
    });

}  // namespace
