// The six-ink bi-level engine's vector form, its colour lookup done in
// blocks of positions, against the reference that applies every share
// straight to the rows: dot for dot and entry for entry over photo-like
// lines (smooth runs, so that positions are smoothed with the one before)
// broken by white runs of every length, at random widths and offsets, lines
// continued across calls, matrices narrower and wider than a stretch, with
// and without replication and selector lines; and the page's cached table
// rebuilt when the tables it comes from change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "engine_fixture.h"
#include "error_diffusion.h"
#include "halftone_tables.h"
#include "one_bit_six_ink.h"
#include "one_bit_six_ink_avx2.h"
#include "one_bit_six_ink_sse2.h"
#include "processor_forms.h"
#include "spread_patterns.h"
#include "testing/forms_report.h"

namespace {

using colour_test::EngineFixture;
using colour_test::Lcg;
using colour_test::LightSixInkGrid;
using colour_test::SameSixInkTables;

struct LanesCase {
  const char* name;
  int replication;
  bool selector_lines;
  int matrix_width, matrix_height;
  int32_t p[4];
};

void PrintTo(const LanesCase& c, std::ostream* os) { *os << c.name; }

constexpr int kMaxWidth = 1400;

// A reference object and a fast one with the same random tables.
struct Pair {
  EngineFixture ref, fast;
  Pair(const LanesCase& c, uint32_t seed)
      : ref(8, 3, 720, 720, kMaxWidth - 1), fast(8, 3, 720, 720, kMaxWidth - 1) {
    Lcg rnd{seed};
    SameSixInkTables(ref, fast, rnd, c.replication, c.selector_lines, c.matrix_width, c.matrix_height, c.p,
                     LightSixInkGrid);
  }
  // Both objects' tables changed the same way.
  template <typename Change>
  void Both(Change change) {
    change(ref);
    change(fast);
  }
};

// A photo-like line of `pixels` pixels: each channel a random walk with
// now and then a jump, broken by white runs of random length (a few of
// them longer than a stretch).
void PhotoLine(Lcg& rnd, int pixels, std::vector<uint8_t>* in, std::vector<uint8_t>* sel) {
  in->assign(static_cast<size_t>(pixels) * 3, 255);
  sel->resize(pixels);
  int v[3] = {static_cast<int>(rnd() % 256), static_cast<int>(rnd() % 256), static_cast<int>(rnd() % 256)};
  int i = 0;
  while (i < pixels) {
    const uint32_t kind = rnd() % 10;
    const int run = kind == 0 ? 1 + static_cast<int>(rnd() % (rnd() % 4 == 0 ? 300 : 40)) : 1 + static_cast<int>(rnd() % 80);
    for (int k = 0; k < run && i < pixels; ++k, ++i) {
      (*sel)[i] = static_cast<uint8_t>(rnd() % 7 == 0 ? rnd() % 3 : 1);
      if (kind == 0) continue;  // white
      for (int c = 0; c < 3; ++c) {
        v[c] += static_cast<int>(rnd() % 7) - 3;
        if (rnd() % 50 == 0) v[c] = static_cast<int>(rnd() % 256);
        v[c] = v[c] < 0 ? 0 : (v[c] > 255 ? 255 : v[c]);
        (*in)[static_cast<size_t>(i) * 3 + c] = static_cast<uint8_t>(v[c]);
      }
      if ((*in)[static_cast<size_t>(i) * 3] == 255 && (*in)[static_cast<size_t>(i) * 3 + 1] == 255 &&
          (*in)[static_cast<size_t>(i) * 3 + 2] == 255) {
        (*in)[static_cast<size_t>(i) * 3 + 1] = 254;
      }
    }
  }
}

// The second parameter: the form under test. The 512-bit form looks its
// positions up in blocks, by byte permutes or by word permutes (where a page
// does not suit them the 256-bit form runs, as on a processor without them)
// or, with the 256-bit form off, one at a time; the 256-bit form one at a
// time; the 128-bit form with both wider forms off (as at the sse2 cap). On
// a processor without the form asked for, the runs take the form below it.
enum class Form { kBlockBytes, kBlockWords, kOneByOne, kAvx2, kSse2 };

class SixInkLanes : public testing::TestWithParam<std::tuple<LanesCase, Form>> {
 protected:
  void SetUp() override {
    const Form f = std::get<1>(GetParam());
    mordavin::UseSixInkBlocks(f == Form::kBlockBytes || f == Form::kBlockWords);
    mordavin::UseSixInkBlockBytes(f == Form::kBlockBytes);
    mordavin::UseSixInkLanes(f != Form::kAvx2 && f != Form::kSse2);
    mordavin::UseSixInkAvx2(f != Form::kOneByOne && f != Form::kSse2);
    // A form ruled out would repeat the runs of the form below it.
    switch (f) {
      case Form::kBlockBytes:
        SKIP_UNLESS_FORM(mordavin::SixInkBlockBytesSupported(), mordavin::kSixInkBlockBytesForm);
        break;
      case Form::kBlockWords:
        SKIP_UNLESS_FORM(mordavin::SixInkBlocksSupported(), mordavin::kSixInkBlocksForm);
        break;
      case Form::kOneByOne:
        SKIP_UNLESS_FORM(mordavin::SixInkLanesSupported(), mordavin::kSixInkLanesForm);
        break;
      case Form::kAvx2:
        SKIP_UNLESS_FORM(mordavin::SixInkAvx2Supported(), mordavin::kSixInkAvx2Form);
        break;
      case Form::kSse2:
        SKIP_UNLESS_FORM(mordavin::SixInkSse2Supported(), mordavin::kSixInkSse2Form);
        break;
    }
  }
  void TearDown() override {
    mordavin::UseSixInkBlocks(true);
    mordavin::UseSixInkBlockBytes(true);
    mordavin::UseSixInkLanes(true);
    mordavin::UseSixInkAvx2(true);
  }
  const LanesCase& Case() const { return std::get<0>(GetParam()); }

  // Calls of one or two lines at random offsets and widths; now and then a
  // call continues the line before (from its end, or past a gap), and its
  // first call's width and offset are random too. Both objects get every call.
  void RunCalls(Pair& pair, Lcg& rnd, int calls, int first_line) {
    const LanesCase& c = Case();
    const int step = c.replication + 1;
    constexpr int kStride = (kMaxWidth + 7) / 8;
    int line = first_line, end = 0;
    for (int call = 0; call < calls; ++call) {
      const bool continued = rnd() % 4 == 0 && end < kMaxWidth - 1;
      const int x0 = continued ? end + (rnd() % 2 == 0 ? 0 : static_cast<int>(rnd() % 9))
                               : (rnd() % 3 == 0 ? 0 : static_cast<int>(rnd() % 300));
      const int room = kMaxWidth - std::min(x0, kMaxWidth - 1);
      const int width = std::min(room, rnd() % 5 == 0 ? static_cast<int>(rnd() % 70) : static_cast<int>(rnd() % room));
      const int lines = continued ? 1 : 1 + static_cast<int>(rnd() % 2);
      if (!continued) line += 2;
      const int phase = static_cast<int>(rnd() % 8);
      const int pixels = (width + step - 1) / step + 1;
      std::vector<uint8_t> in[2], sel[2];
      for (int l = 0; l < 2; ++l) PhotoLine(rnd, pixels, &in[l], &sel[l]);
      std::vector<const uint8_t*> inputs = {in[0].data(), in[1].data()};
      if (c.selector_lines) inputs = {in[0].data(), in[1].data(), sel[0].data(), sel[1].data()};
      SCOPED_TRACE(testing::Message() << "call " << call << " line " << line << " from " << x0 << " width " << width
                                      << " lines " << lines << " phase " << phase);
      std::vector<uint8_t> out_ref(2 * 6 * kStride, 0x5A), out_fast(2 * 6 * kStride, 0x5A);
      std::vector<uint8_t*> outs_ref = {out_ref.data()}, outs_fast = {out_fast.data()};
      if (lines == 2) {
        outs_ref.push_back(out_ref.data() + 6 * kStride);
        outs_fast.push_back(out_fast.data() + 6 * kStride);
      }
      ASSERT_EQ(pair.ref.Run(inputs, outs_ref, width, x0, line, phase, kStride), 0);
      ASSERT_EQ(pair.fast.Run(inputs, outs_fast, width, x0, line, phase, kStride), 0);
      ASSERT_EQ(out_fast, out_ref);
      ASSERT_EQ(pair.fast.rows, pair.ref.rows);
      end = x0 + width;
      if (lines == 2) ++line;
    }
  }
};

TEST_P(SixInkLanes, RandomCallsMatchTheReference) {
  for (const uint32_t seed : {3u, 2718u, 99991u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Pair pair(Case(), seed);
    Lcg rnd{seed ^ 0xB10C5u};
    RunCalls(pair, rnd, 40, 0);
    if (HasFatalFailure()) return;
  }
}

// The page's tables change between calls: the cached vector table must
// follow the thresholds, the grid steps and the pattern forms.
TEST_P(SixInkLanes, CachedTableFollowsTheTables) {
  const uint32_t seed = 4242;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Pair pair(Case(), seed);
  Lcg rnd{seed};
  RunCalls(pair, rnd, 6, 0);
  if (HasFatalFailure()) return;
  pair.Both([](EngineFixture& f) { f.RealLevels(180, 40); });
  RunCalls(pair, rnd, 6, 100);
  if (HasFatalFailure()) return;
  pair.Both([](EngineFixture& f) {
    std::vector<uint8_t> bp(32);
    for (int i = 0; i < 32; ++i) bp[i] = static_cast<uint8_t>(i * (i + 31) * 255 / (31 * 62));  // strictly rising
    mordavin::BuildGridStepTable(bp.data(), 32, f.levels->gridStep);
  });
  RunCalls(pair, rnd, 6, 200);
  if (HasFatalFailure()) return;
  pair.Both([](EngineFixture& f) {
    f.Limits(200, 120, 2, 0);
    f.h().choiceKernel = 0;  // the pattern forms are chosen again
  });
  RunCalls(pair, rnd, 6, 300);
}

// Thresholds at the ends of what the block tables hold: low ones, which the
// jitter takes below zero, and ones too large for them, where the vector
// form looks each position up alone.
TEST_P(SixInkLanes, ThresholdsAtTheTablesLimits) {
  const struct {
    const char* name;
    int32_t low, high;
  } kRanges[] = {{"near zero", 0, 12}, {"the largest held", 31990, 32000}, {"too large", 32001, 70000}};
  for (const auto& r : kRanges) {
    SCOPED_TRACE(r.name);
    const uint32_t seed = 777;
    Pair pair(Case(), seed);
    Lcg rnd{seed};
    pair.Both([&](EngineFixture& f) {
      Lcg t{seed};
      for (int i = 0; i < 256; ++i) f.levels->threshold[i] = r.low + static_cast<int32_t>(t() % (r.high - r.low + 1));
    });
    RunCalls(pair, rnd, 12, 0);
    if (HasFatalFailure()) return;
  }
}

// Many calls of two long lines each, as the raster output makes them, each
// line several stretches long.
TEST_P(SixInkLanes, ManyLongTwoLineCalls) {
  const LanesCase& c = Case();
  const uint32_t seed = 1234567;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Pair pair(c, seed);
  Lcg rnd{seed};
  const int step = c.replication + 1;
  constexpr int kStride = (kMaxWidth + 7) / 8;
  for (int call = 0; call < 60; ++call) {
    const int width = kMaxWidth - static_cast<int>(rnd() % 900);
    const int x0 = static_cast<int>(rnd() % (kMaxWidth - width + 1));
    const int pixels = (width + step - 1) / step + 1;
    std::vector<uint8_t> in[2], sel[2];
    for (int l = 0; l < 2; ++l) PhotoLine(rnd, pixels, &in[l], &sel[l]);
    std::vector<const uint8_t*> inputs = {in[0].data(), in[1].data()};
    if (c.selector_lines) inputs = {in[0].data(), in[1].data(), sel[0].data(), sel[1].data()};
    SCOPED_TRACE(testing::Message() << "call " << call << " from " << x0 << " width " << width);
    std::vector<uint8_t> out_ref(2 * 6 * kStride, 0x5A), out_fast(2 * 6 * kStride, 0x5A);
    ASSERT_EQ(pair.ref.Run(inputs, {out_ref.data(), out_ref.data() + 6 * kStride}, width, x0, 2 * call, 0, kStride),
              0);
    ASSERT_EQ(
        pair.fast.Run(inputs, {out_fast.data(), out_fast.data() + 6 * kStride}, width, x0, 2 * call, 0, kStride), 0);
    ASSERT_EQ(out_fast, out_ref);
    ASSERT_EQ(pair.fast.rows, pair.ref.rows);
  }
}

// A white gap of each length that matters (one position, one short of
// leaving the window, the length that leaves it, one past) starting at every
// position over the first blocks and the stretch's end, between two flat
// colours whose grid nodes are either next to each other (the position after
// the gap is smoothed with the last one before it) or far apart (it is not);
// the gap also at the line's start, so that the first position looked up is
// not the first of the line. The colours are mid-grey and black: black's
// grid indices are those a line starts from, so that its first position
// looked up, which has none before it, must not be smoothed.
TEST_P(SixInkLanes, WhiteGapsAtEveryPosition) {
  const LanesCase& c = Case();
  const uint32_t seed = 8088;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Pair pair(c, seed);
  const int step = c.replication + 1;
  constexpr int kStride = (kMaxWidth + 7) / 8;
  constexpr int kWidth = 330;
  int line = 0;
  for (const int base : {100, 0}) {
    for (const int length : {1, 15, 16, 17}) {
      for (int start = 0; start < kWidth - length; ++start) {
        for (const bool near : {true, false}) {
          const int pixels = (kWidth + step - 1) / step + 1;
          std::vector<uint8_t> in(static_cast<size_t>(pixels) * 3), sel(pixels, 1);
          for (int i = 0; i < pixels; ++i) {
            const int x = i * step;
            const bool after = x >= start + length;
            for (int ch = 0; ch < 3; ++ch) {
              // Grid steps of the fixture are about eight input values apart.
              const int v = base + (base == 0 ? 0 : 10 * ch) + (after ? (near ? 3 : 90) : 0) + (x % 3);
              in[static_cast<size_t>(i) * 3 + ch] = x >= start && x < start + length ? 255 : static_cast<uint8_t>(v);
            }
            if (i % 5 == 4) sel[i] = 0;
          }
          std::vector<const uint8_t*> inputs = {in.data()};
          if (c.selector_lines) inputs = {in.data(), nullptr, sel.data(), nullptr};
          SCOPED_TRACE(testing::Message()
                       << "base " << base << ", gap of " << length << " at " << start << (near ? " near" : " far"));
          std::vector<uint8_t> out_ref(6 * kStride, 0x5A), out_fast(6 * kStride, 0x5A);
          ASSERT_EQ(pair.ref.Run(inputs, {out_ref.data()}, kWidth, 0, line, 0, kStride), 0);
          ASSERT_EQ(pair.fast.Run(inputs, {out_fast.data()}, kWidth, 0, line, 0, kStride), 0);
          ASSERT_EQ(out_fast, out_ref);
          ASSERT_EQ(pair.fast.rows, pair.ref.rows);
          line += 2;
        }
      }
    }
  }
}

// Lines of every kind at their ends: widths of no common multiple (one
// position, a stretch and one, within and past a 16-pixel white block),
// all white, all black (every ink fires at its top level), a single
// non-white position in white, and each level on both sides of the band
// edges, flat across the line.
TEST_P(SixInkLanes, EdgeLines) {
  const LanesCase& c = Case();
  const uint32_t seed = 5150;
  Pair pair(c, seed);
  const int step = c.replication + 1;
  constexpr int kStride = (kMaxWidth + 7) / 8;
  struct Kind {
    const char* name;
    int value;  // every channel's value; -1: white but one pixel in the middle
  };
  const Kind kKinds[] = {{"white", 255}, {"black", 0}, {"one dot in white", -1}, {"mid grey", 128},
                         {"light", 240}, {"dark", 12}};
  int line = 0;
  for (const int width : {1, 2, 7, 15, 16, 17, 31, 33, 255, 257, 513, kMaxWidth - 4}) {
    for (const Kind& k : kKinds) {
      const int pixels = (width + step - 1) / step + 1;
      std::vector<uint8_t> in(static_cast<size_t>(pixels) * 3, static_cast<uint8_t>(k.value < 0 ? 255 : k.value));
      if (k.value < 0) std::fill_n(in.begin() + 3 * (pixels / 2), 3, uint8_t{100});
      std::vector<uint8_t> sel(pixels, 1);
      std::vector<const uint8_t*> inputs = {in.data()};
      if (c.selector_lines) inputs = {in.data(), nullptr, sel.data(), nullptr};
      SCOPED_TRACE(testing::Message() << k.name << ", width " << width);
      // Several lines, so that the next line's entries are taken up too.
      for (int l = 0; l < 4; ++l, ++line) {
        std::vector<uint8_t> out_ref(6 * kStride, 0x5A), out_fast(6 * kStride, 0x5A);
        ASSERT_EQ(pair.ref.Run(inputs, {out_ref.data()}, width, 3, line, l % 8, kStride), 0);
        ASSERT_EQ(pair.fast.Run(inputs, {out_fast.data()}, width, 3, line, l % 8, kStride), 0);
        ASSERT_EQ(out_fast, out_ref);
        ASSERT_EQ(pair.fast.rows, pair.ref.rows);
      }
    }
  }
  // Each level flat across a line, as every ink's level (the grid's nodes
  // all that level): the band edges from both sides.
  for (int level = 0; level < 256; level += 1) {
    pair.Both([&](EngineFixture& f) {
      for (int g = 0; g < 2; ++g) std::fill(f.grids[g].begin(), f.grids[g].end(), static_cast<uint8_t>(level));
    });
    const int pixels = (300 + step - 1) / step + 1;
    std::vector<uint8_t> in(static_cast<size_t>(pixels) * 3, 90), sel(pixels, 1);
    std::vector<const uint8_t*> inputs = {in.data()};
    if (c.selector_lines) inputs = {in.data(), nullptr, sel.data(), nullptr};
    SCOPED_TRACE(testing::Message() << "level " << level);
    std::vector<uint8_t> out_ref(6 * kStride, 0x5A), out_fast(6 * kStride, 0x5A);
    ASSERT_EQ(pair.ref.Run(inputs, {out_ref.data()}, 300, 0, line, 0, kStride), 0);
    ASSERT_EQ(pair.fast.Run(inputs, {out_fast.data()}, 300, 0, line, 0, kStride), 0);
    ASSERT_EQ(out_fast, out_ref);
    ASSERT_EQ(pair.fast.rows, pair.ref.rows);
    ++line;
  }
}

// Thresholds that no value reaches (or every value does) within what the
// 128-bit form holds: each ink's error grows along the line and down the
// page until the entries leave 16 bits, where the form takes its stretches
// again in 32 bits.
TEST_P(SixInkLanes, ErrorsPastSixteenBits) {
  const struct {
    const char* name;
    int32_t low, high;
  } kRanges[] = {{"never fires", 15000, 16000}, {"always fires", -16000, -15000}, {"mixed", -16000, 16000}};
  for (const auto& r : kRanges) {
    SCOPED_TRACE(r.name);
    const uint32_t seed = 31337;
    Pair pair(Case(), seed);
    Lcg rnd{seed};
    pair.Both([&](EngineFixture& f) {
      Lcg t{seed};
      for (int i = 0; i < 256; ++i) f.levels->threshold[i] = r.low + static_cast<int32_t>(t() % (r.high - r.low + 1));
    });
    const uint64_t redone = mordavin::SixInkSse2Redone();
    RunCalls(pair, rnd, 30, 0);
    if (HasFatalFailure()) return;
    if (std::get<1>(GetParam()) == Form::kSse2 && r.low > 0) {
      EXPECT_GT(mordavin::SixInkSse2Redone(), redone) << "no stretch left 16 bits";
    }
  }
}

// The 128-bit form is taken where neither wider six-ink form is (at the
// sse2 cap), and for the kernel's own forms whatever the band edges; a
// page whose forms by level are not the kernel's bands takes another form.
TEST(SixInkSse2Gate, TakenWhereNoWiderFormIs) {
  Pair pair(LanesCase{"Plain", 0, false, 16, 16, {16, 4, 2, 0}}, 11);
  constexpr int kStride = 8;
  std::vector<uint8_t> in(3 * 40, 100), out(6 * kStride);
  ASSERT_EQ(pair.fast.Run({in.data()}, {out.data()}, 40, 0, 0, 0, kStride), 0);  // chooses the forms
  const bool wider = cpu_forms::Takes(mordavin::kSixInkAvx2Form) || cpu_forms::Takes(mordavin::kSixInkLanesForm);
  mordavin::SixInkSse2Bands bands;
  EXPECT_EQ(mordavin::SixInkTakesSse2(pair.fast.h(), &bands), cpu_forms::Takes(mordavin::kSixInkSse2Form) && !wider);
  if (!cpu_forms::Takes(mordavin::kSixInkSse2Form) || wider) return;
  EXPECT_EQ(bands.above, 16);
  EXPECT_EQ(bands.middle, 4);
  // Form B with a dot at one level: no band edge gives that.
  pair.fast.h().spreadChoice[0][2][1] = mordavin::SpreadForm(mordavin::kSpreadB, 1);
  EXPECT_FALSE(mordavin::SixInkTakesSse2(pair.fast.h(), &bands));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SixInkLanes,
    testing::Combine(testing::Values(LanesCase{"Plain", 0, false, 16, 16, {16, 4, 2, 0}},
                                     LanesCase{"Replicated", 1, false, 16, 16, {16, 4, 2, 0}},
                                     LanesCase{"SelectorLines", 0, true, 64, 8, {60, 30, 2, 0}},
                                     LanesCase{"SelectorLinesReplicated", 1, true, 32, 32, {16, 4, 2, 0}},
                                     LanesCase{"WideMatrix", 0, true, 512, 4, {16, 4, 2, 0}},
                                     LanesCase{"WiderThanTheBlocksTake", 0, false, 2048, 2, {16, 4, 2, 0}},
                                     LanesCase{"NarrowMatrix", 1, true, 2, 2, {16, 4, 2, 0}},
                                     // Every level's forms reach +-2 (A and B only), or +-5 (C too): the
                                     // 256-bit form's shorter windows.
                                     LanesCase{"ShortReach", 0, true, 16, 16, {-1, -1, 2, 0}},
                                     LanesCase{"MiddleReach", 1, false, 16, 16, {0, -1, 2, 0}},
                                     // No C band (D below the top edge), and no A band (every level's
                                     // forms reach past the near taps when it fires).
                                     LanesCase{"NoMiddleBand", 0, true, 16, 16, {90, 200, 2, 0}},
                                     LanesCase{"NoTopBand", 0, false, 16, 16, {255, 100, 2, 0}}),
                     testing::Values(Form::kBlockBytes, Form::kBlockWords, Form::kOneByOne, Form::kAvx2, Form::kSse2)),
    [](const testing::TestParamInfo<std::tuple<LanesCase, Form>>& i) {
      const Form f = std::get<1>(i.param);
      return std::string(std::get<0>(i.param).name) + (f == Form::kBlockBytes   ? "BlockBytes"
                                                       : f == Form::kBlockWords ? "BlockWords"
                                                       : f == Form::kOneByOne   ? "OneByOne"
                                                       : f == Form::kAvx2       ? "Avx2"
                                                                                : "Sse2");
    });

}  // namespace
