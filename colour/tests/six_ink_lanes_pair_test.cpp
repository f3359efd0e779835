// The six-ink bi-level engine's two-line form (a call's two lines in the same
// registers, the second a fixed lag behind the first) against the reference
// that applies every share straight to the rows: dot for dot and entry for
// entry. Its own edges: widths about the lag and the stretch, so that either
// line's stretch ends while the other's runs; white positions (each alone and
// in runs the form keeps in its window) at every position near both lines'
// ends, and long white runs both lines share, which are left out of the
// window; lines continued from a one-line call before and into one after;
// two-line calls beside one-line calls of the same lines. Both two-line forms
// run every case: the 512-bit one (with its block lookup) and the 256-bit
// one (both lines' inks in 16-bit lanes of one register, the second line
// 2R + 1 positions behind), the latter also with shorter windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "engine_fixture.h"
#include "error_diffusion.h"
#include "halftone_tables.h"
#include "one_bit_six_ink.h"
#include "one_bit_six_ink_avx2.h"
#include "processor_forms.h"
#include "testing/forms_report.h"

namespace {

using colour_test::EngineFixture;
using colour_test::Lcg;
using colour_test::LightSixInkGrid;
using colour_test::SameSixInkTables;

constexpr int kMaxWidth = 1400;
constexpr int kStride = (kMaxWidth + 7) / 8;

struct PairCase {
  const char* name;
  int replication;
  bool selector_lines;
  int matrix_width, matrix_height;
  int32_t limits[4];  // the levels' form limits: {16, 4, 2, 0} reach +-7
};

// The two-line form under test.
enum class PairForm { kBlocks, kAvx2 };

PairForm FormUnderTest();

// Whether the processor, the cap and the switches let the form under test
// take a call's two lines.
bool FormSupported() {
  return FormUnderTest() == PairForm::kBlocks ? mordavin::SixInkPairsSupported() : mordavin::SixInkAvx2Supported();
}

uint64_t NarrowRedone() {
  return FormUnderTest() == PairForm::kBlocks ? mordavin::SixInkNarrowPairsRedone()
                                              : mordavin::SixInkAvx2PairsRedone();
}

void UseNarrow(bool on) {
  mordavin::UseSixInkNarrowPairs(on);
  mordavin::UseSixInkAvx2Narrow(on);
}

void UsePairs(bool on) {
  mordavin::UseSixInkPairs(on);
  mordavin::UseSixInkAvx2Pairs(on);
}

// A reference object and a fast one with the same random tables.
struct Objects {
  EngineFixture ref, fast;
  int step;
  bool selector_lines;
  Objects(const PairCase& c, uint32_t seed)
      : ref(8, 3, 720, 720, kMaxWidth - 1),
        fast(8, 3, 720, 720, kMaxWidth - 1),
        step(c.replication + 1),
        selector_lines(c.selector_lines) {
    Lcg rnd{seed};
    SameSixInkTables(ref, fast, rnd, c.replication, c.selector_lines, c.matrix_width, c.matrix_height, c.limits,
                     LightSixInkGrid);
  }

  int Pixels(int width) const { return (width + step - 1) / step + 1; }

  // One call of `lines` lines (inputs in[0], in[1]) on both objects; the
  // printer bytes and the rows must agree.
  void Call(const std::vector<uint8_t> in[2], const std::vector<uint8_t> sel[2], int lines, int width, int x0,
            int line, int phase) {
    std::vector<const uint8_t*> inputs = {in[0].data(), in[1].data()};
    if (selector_lines) inputs = {in[0].data(), in[1].data(), sel[0].data(), sel[1].data()};
    std::vector<uint8_t> out_ref(2 * 6 * kStride, 0x5A), out_fast(2 * 6 * kStride, 0x5A);
    std::vector<uint8_t*> outs_ref = {out_ref.data()}, outs_fast = {out_fast.data()};
    if (lines == 2) {
      outs_ref.push_back(out_ref.data() + 6 * kStride);
      outs_fast.push_back(out_fast.data() + 6 * kStride);
    }
    ASSERT_EQ(ref.Run(inputs, outs_ref, width, x0, line, phase, kStride), 0);
    ASSERT_EQ(fast.Run(inputs, outs_fast, width, x0, line, phase, kStride), 0);
    ASSERT_EQ(out_fast, out_ref);
    ASSERT_EQ(fast.rows, ref.rows);
  }

  // Whether the fast object takes these two lines in one pass by the form
  // under test (the tests expect it exactly where FormSupported() holds).
  bool Paired(const std::vector<uint8_t> in[2], int width) {
    if (FormUnderTest() == PairForm::kAvx2) {
      if (!mordavin::SixInkAvx2Supported()) return false;
      const mordavin::SixInkLaneTable& table = mordavin::CachedSixInkLaneTable(fast.h());
      return mordavin::SixInkTakesAvx2(fast.h(), table) && mordavin::SixInkAvx2PairSuits(width);
    }
    if (!mordavin::SixInkLanesSupported()) return false;
    const uint8_t* const inputs[2] = {in[0].data(), in[1].data()};
    return mordavin::SixInkPairSuits(fast.h(), mordavin::CachedSixInkLaneTable(fast.h()), inputs, width);
  }
};

// A photo-like line: each channel a random walk with now and then a jump,
// with white pixels alone and in runs of up to `longest_white` pixels.
void PhotoLine(Lcg& rnd, int pixels, int longest_white, std::vector<uint8_t>* in, std::vector<uint8_t>* sel) {
  in->assign(static_cast<size_t>(pixels) * 3, 255);
  sel->resize(pixels);
  int v[3] = {static_cast<int>(rnd() % 256), static_cast<int>(rnd() % 256), static_cast<int>(rnd() % 256)};
  int i = 0;
  while (i < pixels) {
    const bool white = rnd() % 8 == 0;
    const int run = white ? 1 + static_cast<int>(rnd() % longest_white) : 1 + static_cast<int>(rnd() % 60);
    for (int k = 0; k < run && i < pixels; ++k, ++i) {
      (*sel)[i] = static_cast<uint8_t>(rnd() % 7 == 0 ? rnd() % 3 : 1);
      if (white) continue;
      for (int c = 0; c < 3; ++c) {
        v[c] += static_cast<int>(rnd() % 7) - 3;
        if (rnd() % 50 == 0) v[c] = static_cast<int>(rnd() % 256);
        v[c] = std::clamp(v[c], 0, 255);
        (*in)[static_cast<size_t>(i) * 3 + c] = static_cast<uint8_t>(v[c]);
      }
      if ((*in)[static_cast<size_t>(i) * 3] == 255 && (*in)[static_cast<size_t>(i) * 3 + 1] == 255 &&
          (*in)[static_cast<size_t>(i) * 3 + 2] == 255) {
        (*in)[static_cast<size_t>(i) * 3 + 1] = 254;
      }
    }
    // A white run ends with a pixel that is not white, so that runs do not
    // join into one longer than asked.
    if (white && i < pixels) (*in)[static_cast<size_t>(i) * 3] = 254;
  }
}

// Where the processor or the cap rules the two-line form out, every case
// runs all the same and must take the one-line forms instead.
class SixInkPairs : public testing::TestWithParam<std::tuple<PairCase, PairForm>> {
 protected:
  void SetUp() override {
    form_under_test = std::get<1>(GetParam());
    // The 256-bit form is taken where the block lookup is not.
    mordavin::UseSixInkBlocks(form_under_test == PairForm::kBlocks);
    if (!FormSupported()) {
      std::printf("[ note     ] %s: each call's lines go one by one\n",
                  cpu_forms::testing::NotTaken(form_under_test == PairForm::kBlocks ? mordavin::kSixInkBlocksForm
                                                                                    : mordavin::kSixInkAvx2Form)
                      .c_str());
    }
  }
  void TearDown() override {
    UsePairs(true);
    UseNarrow(true);
    mordavin::UseSixInkBlocks(true);
    form_under_test = PairForm::kBlocks;
  }
  const PairCase& Case() const { return std::get<0>(GetParam()); }

 public:
  static PairForm form_under_test;
};

PairForm SixInkPairs::form_under_test = PairForm::kBlocks;

PairForm FormUnderTest() { return SixInkPairs::form_under_test; }

// Random widths, offsets and phases, the widths about the lag (15) and the
// stretch (256) among them; each call's lines must take the two-line form.
TEST_P(SixInkPairs, RandomTwoLineCallsMatchTheReference) {
  const int kEdges[] = {32, 33, 34, 45, 46, 47, 63, 64, 255, 256, 257, 270, 271, 272, 273, 286, 287, 512, 526, 527};
  for (const uint32_t seed : {11u, 4096u, 77777u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Objects o(Case(), seed);
    Lcg rnd{seed ^ 0x5A1Eu};
    int line = 0;
    for (int call = 0; call < 60; ++call) {
      const int width = call < static_cast<int>(std::size(kEdges)) ? kEdges[call]
                                                                   : 32 + static_cast<int>(rnd() % (kMaxWidth - 32));
      const int x0 = rnd() % 3 == 0 ? 0 : static_cast<int>(rnd() % (kMaxWidth - width + 1));
      const int phase = static_cast<int>(rnd() % 8);
      std::vector<uint8_t> in[2], sel[2];
      for (int l = 0; l < 2; ++l) PhotoLine(rnd, o.Pixels(width), 15, &in[l], &sel[l]);
      SCOPED_TRACE(testing::Message() << "call " << call << " line " << line << " from " << x0 << " width " << width
                                      << " phase " << phase);
      ASSERT_EQ(o.Paired(in, width), FormSupported());
      o.Call(in, sel, 2, width, x0, line, phase);
      if (testing::Test::HasFatalFailure()) return;
      line += rnd() % 4 == 0 ? 5 : 2;  // now and then lines skipped
    }
  }
}

// Two-line calls of every width up to a little past twice the longest lag
// (the second line starting after the first has ended, or while it runs)
// and about the stretch with the lag, at odd offsets and phases: the
// 256-bit form takes every one of them (the 512-bit form only from 32 on).
TEST_P(SixInkPairs, TwoLineCallsOfEveryWidthAboutTheLag) {
  const uint32_t seed = 6502;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Objects o(Case(), seed);
  Lcg rnd{seed};
  std::vector<int> widths;
  for (int w = 1; w <= 40; ++w) widths.push_back(w);
  for (int w = 256 - 16; w <= 256 + 16; ++w) widths.push_back(w);
  int line = 0;
  for (const int width : widths) {
    const int x0 = 1 + 2 * static_cast<int>(rnd() % 40);
    const int phase = static_cast<int>(rnd() % 8);
    std::vector<uint8_t> in[2], sel[2];
    for (int l = 0; l < 2; ++l) PhotoLine(rnd, o.Pixels(width), 6, &in[l], &sel[l]);
    SCOPED_TRACE(testing::Message() << "width " << width << " from " << x0 << " phase " << phase);
    if (FormUnderTest() == PairForm::kAvx2) {
      ASSERT_EQ(o.Paired(in, width), FormSupported());
    }
    o.Call(in, sel, 2, width, x0, line, phase);
    if (testing::Test::HasFatalFailure()) return;
    line += 2;
  }
}

// A one-line call, then a two-line call continuing its line (from its end or
// past a gap) and the next, then a one-line call continuing the second line;
// widths that take the two-line form and ones too short for it.
TEST_P(SixInkPairs, LinesContinuedAcrossCalls) {
  const uint32_t seed = 31337;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Objects o(Case(), seed);
  Lcg rnd{seed};
  int line = 0;
  for (int round = 0; round < 30; ++round) {
    int x0 = static_cast<int>(rnd() % 200);
    for (int part = 0; part < 3; ++part) {
      const int width = part == 1 ? (rnd() % 4 == 0 ? static_cast<int>(rnd() % 40) : 32 + static_cast<int>(rnd() % 400))
                                  : 1 + static_cast<int>(rnd() % 300);
      const int w = std::min(width, kMaxWidth - x0);
      const int phase = static_cast<int>(rnd() % 8);
      std::vector<uint8_t> in[2], sel[2];
      for (int l = 0; l < 2; ++l) PhotoLine(rnd, o.Pixels(w), 12, &in[l], &sel[l]);
      SCOPED_TRACE(testing::Message() << "round " << round << " part " << part << " line " << line << " from " << x0
                                      << " width " << w);
      o.Call(in, sel, part == 1 ? 2 : 1, w, x0, line, phase);
      if (testing::Test::HasFatalFailure()) return;
      if (part == 1) ++line;
      x0 = std::min(kMaxWidth - 1, x0 + w + (rnd() % 2 == 0 ? 0 : static_cast<int>(rnd() % 9)));
    }
    line += 3;
  }
}

// One white position and white runs, shorter than the window takes out and
// longer, starting at every position near the lines' start and end, in the
// first line, the second or both (in both, a run long enough is left out of
// the window, and what is left of the lines before it or after it may be too
// short to take both lines at once); the colour about them flat so that the
// errors reaching the run are those of a steady state.
TEST_P(SixInkPairs, WhitePositionsAtEveryPlace) {
  const uint32_t seed = 2024;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Objects o(Case(), seed);
  constexpr int kWidth = 300;
  const int pixels = o.Pixels(kWidth);
  int line = 0;
  for (const int length : {1, 2, 8, 15, 16, 17, 33}) {
    for (int start = 0; start < pixels - length; ++start) {
      const bool near_end = start + length >= pixels - 24;
      if (start >= 24 && !near_end && start != pixels / 2) continue;
      for (const int which : {1, 2, 3}) {
        std::vector<uint8_t> in[2], sel[2];
        for (int l = 0; l < 2; ++l) {
          in[l].resize(static_cast<size_t>(pixels) * 3);
          sel[l].assign(pixels, 1);
          for (int i = 0; i < pixels; ++i) {
            const bool white = (which >> l & 1) != 0 && i >= start && i < start + length;
            for (int ch = 0; ch < 3; ++ch) {
              in[l][static_cast<size_t>(i) * 3 + ch] = white ? 255 : static_cast<uint8_t>(150 + 20 * ch + (i % 3));
            }
            if (i % 7 == 3) sel[l][i] = 0;
          }
        }
        SCOPED_TRACE(testing::Message() << "white run of " << length << " at " << start << " in lines " << which);
        ASSERT_EQ(o.Paired(in, kWidth), FormSupported());
        o.Call(in, sel, 2, kWidth, 5, line, 0);
        if (testing::Test::HasFatalFailure()) return;
        line += 2;
      }
    }
  }
}

// White runs of lengths about the stretch (256 positions) and its
// multiples, starting at every position near each stretch's start, in the
// first line, the second or both, some reaching the lines' end and one the
// whole call: a stretch wholly inside a run both lines share is not looked
// up, and the lines' lookups must go on after it as though it had been (the
// colour about the runs flat, so that the position after a run is smoothed
// with the one before it).
TEST_P(SixInkPairs, WhiteStretchesAtEveryPlace) {
  const uint32_t seed = 4711;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Objects o(Case(), seed);
  constexpr int kWidth = 1100, kX0 = 9;
  const int pixels = o.Pixels(kWidth);
  int line = 0;
  for (const int length : {16, 255, 256, 257, 511, 512, 513, 700, kWidth}) {
    for (int boundary = 0; boundary < kWidth; boundary += 256) {
      for (int start = std::max(0, boundary - 9); start <= boundary + 9; ++start) {
        if (start + length > kWidth + 9) continue;
        for (const int which : {1, 2, 3}) {
          std::vector<uint8_t> in[2], sel[2];
          for (int l = 0; l < 2; ++l) {
            in[l].resize(static_cast<size_t>(pixels) * 3);
            sel[l].assign(pixels, 1);
            for (int i = 0; i < pixels; ++i) {
              // Positions [start, start + length) white, as pixels.
              const int x = i * o.step;
              const bool white = (which >> l & 1) != 0 && x + o.step > start && x < start + length;
              for (int ch = 0; ch < 3; ++ch) {
                in[l][static_cast<size_t>(i) * 3 + ch] = white ? 255 : static_cast<uint8_t>(140 + 25 * ch + (i % 5));
              }
              if (i % 11 == 4) sel[l][i] = 0;
            }
          }
          SCOPED_TRACE(testing::Message() << "white run of " << length << " at " << start << " in lines " << which);
          ASSERT_EQ(o.Paired(in, kWidth), FormSupported());
          o.Call(in, sel, 2, kWidth, kX0, line, 0);
          if (testing::Test::HasFatalFailure()) return;
          line += 2;
        }
      }
    }
  }
}

// Long white runs, each line's own and ones both lines share (the second
// line now and then the first one again, as where one band line makes two
// printed ones), some at the lines' ends: the shared ones are left out of
// the window, the others go through it.
TEST_P(SixInkPairs, LongWhiteRunsMatchTheReference) {
  const uint32_t seed = 5150;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Objects o(Case(), seed);
  Lcg rnd{seed};
  int line = 0;
  for (int call = 0; call < 40; ++call) {
    const int width = 32 + static_cast<int>(rnd() % (kMaxWidth - 32));
    const int x0 = static_cast<int>(rnd() % (kMaxWidth - width + 1));
    std::vector<uint8_t> in[2], sel[2];
    for (int l = 0; l < 2; ++l) PhotoLine(rnd, o.Pixels(width), 300, &in[l], &sel[l]);
    const int kind = call % 4;
    if (kind == 1) in[1] = in[0];
    if (kind == 2) {
      // White at both ends of both lines.
      for (int l = 0; l < 2; ++l) {
        const int head = static_cast<int>(rnd() % 40), tail = static_cast<int>(rnd() % 40);
        const int pixels = o.Pixels(width);
        std::fill(in[l].begin(), in[l].begin() + 3 * std::min(head, pixels), 255);
        std::fill(in[l].end() - 3 * std::min(tail, pixels), in[l].end(), 255);
      }
    }
    SCOPED_TRACE(testing::Message() << "call " << call << " line " << line << " from " << x0 << " width " << width
                                    << " kind " << kind);
    ASSERT_EQ(o.Paired(in, width), FormSupported());
    o.Call(in, sel, 2, width, x0, line, static_cast<int>(rnd() % 8));
    if (testing::Test::HasFatalFailure()) return;
    line += 2;
  }
}

// The same calls with the two-line form off and on give the same bytes and
// rows (the switch itself works, and both match the reference).
TEST_P(SixInkPairs, SwitchedOffMatchesToo) {
  const uint32_t seed = 909;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Objects o(Case(), seed);
  Lcg rnd{seed};
  UsePairs(false);
  for (int call = 0; call < 10; ++call) {
    const int width = 32 + static_cast<int>(rnd() % 800);
    std::vector<uint8_t> in[2], sel[2];
    for (int l = 0; l < 2; ++l) PhotoLine(rnd, o.Pixels(width), 10, &in[l], &sel[l]);
    EXPECT_FALSE(o.Paired(in, width));
    o.Call(in, sel, 2, width, static_cast<int>(rnd() % 100), 2 * call, 0);
    if (testing::Test::HasFatalFailure()) return;
  }
}

// The 16-bit window: on the fixture's tables (errors of a few hundred at
// most) every stretch stays in it; with thresholds no level reaches, the
// errors grow until an entry could leave 16 bits and those stretches are
// done again in 32 bits, from the windows as they were; with thresholds
// between, some stretches of a call are and some are not. Every result is
// the reference's, and with the 16-bit window off too.
TEST_P(SixInkPairs, NarrowWindowAndItsRedoneStretchesMatchTheReference) {
  struct Kind {
    const char* name;
    int32_t threshold;  // every level's, or 0: the fixture's own
    bool redone;        // whether some stretch must be done again
  };
  for (const Kind kind : {Kind{"own", 0, false}, Kind{"between", 700, true}, Kind{"none reached", 32000, true}}) {
    for (const bool narrow : {true, false}) {
      const uint32_t seed = 8086;
      SCOPED_TRACE(testing::Message() << "seed " << seed << " thresholds " << kind.name << " narrow " << narrow);
      Objects o(Case(), seed);
      if (kind.threshold != 0) {
        for (EngineFixture* f : {&o.ref, &o.fast}) std::fill_n(f->levels->threshold, 256, kind.threshold);
      }
      UseNarrow(narrow);
      const uint64_t before = NarrowRedone();
      Lcg rnd{seed};
      for (int call = 0; call < 12; ++call) {
        const int width = 32 + static_cast<int>(rnd() % (kMaxWidth - 32));
        const int x0 = static_cast<int>(rnd() % (kMaxWidth - width + 1));
        std::vector<uint8_t> in[2], sel[2];
        for (int l = 0; l < 2; ++l) PhotoLine(rnd, o.Pixels(width), 20, &in[l], &sel[l]);
        SCOPED_TRACE(testing::Message() << "call " << call << " from " << x0 << " width " << width);
        ASSERT_EQ(o.Paired(in, width), FormSupported());
        o.Call(in, sel, 2, width, x0, 2 * call, static_cast<int>(rnd() % 8));
        if (testing::Test::HasFatalFailure()) return;
      }
      const uint64_t redone = NarrowRedone() - before;
      if (!narrow || !FormSupported()) {
        EXPECT_EQ(redone, 0u);
      } else if (kind.redone) {
        EXPECT_GT(redone, 0u);
      } else {
        EXPECT_EQ(redone, 0u);
      }
    }
  }
}

// Entries the two lines find in the rows beyond what 16 bits hold (left by
// a line before, as far as any form lets them grow), at the window's start
// and entering it on the way: the 16-bit window must not take them wrapped.
TEST_P(SixInkPairs, EnteringEntriesBeyondSixteenBitsMatchTheReference) {
  const uint32_t seed = 1999;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Objects o(Case(), seed);
  Lcg rnd{seed};
  constexpr int kWidth = 600, kX0 = 40;
  int line = 0;
  for (const int32_t big : {100, 2000, 8000, 16000, 32767, 40000, 65536 + 100, -65536 - 100, -40000, 1 << 20}) {
    for (const int at : {0, 3, 7, 8, 20, 300, kWidth - 9, kWidth - 1}) {
      SCOPED_TRACE(testing::Message() << "entry " << big << " at " << at << " line " << line);
      std::vector<uint8_t> in[2], sel[2];
      for (int l = 0; l < 2; ++l) PhotoLine(rnd, o.Pixels(kWidth), 3, &in[l], &sel[l]);
      // A one-line call leaves the rows for the next line, where one entry
      // is then made large.
      o.Call(in, sel, 1, kWidth, kX0, line, 0);
      if (testing::Test::HasFatalFailure()) return;
      const int ink = static_cast<int>(rnd() % 6);
      for (EngineFixture* f : {&o.ref, &o.fast}) f->Row(ink)[kX0 + at] = big;
      o.Call(in, sel, 2, kWidth, kX0, line + 1, 0);
      if (testing::Test::HasFatalFailure()) return;
      line += 3;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SixInkPairs,
    testing::Combine(testing::Values(PairCase{"Plain", 0, false, 16, 16, {16, 4, 2, 0}},
                                     PairCase{"Replicated", 1, false, 16, 16, {16, 4, 2, 0}},
                                     PairCase{"SelectorLines", 0, true, 64, 8, {16, 4, 2, 0}},
                                     PairCase{"SelectorLinesReplicated", 1, true, 32, 32, {16, 4, 2, 0}},
                                     PairCase{"WideMatrix", 0, true, 512, 4, {16, 4, 2, 0}},
                                     // Every level's forms reach +-2 or +-5: the 256-bit form's
                                     // shorter windows and lags.
                                     PairCase{"ShortReach", 0, true, 16, 16, {-1, -1, 2, 0}},
                                     PairCase{"MiddleReach", 1, false, 16, 16, {0, -1, 2, 0}}),
                     testing::Values(PairForm::kBlocks, PairForm::kAvx2)),
    [](const testing::TestParamInfo<std::tuple<PairCase, PairForm>>& i) {
      return std::string(std::get<0>(i.param).name) + (std::get<1>(i.param) == PairForm::kBlocks ? "Blocks" : "Avx2");
    });

// The 16-bit window's bound by hand: forms A, B, C (both parities) and D of
// the spread patterns, whose largest weights per tap are, next line -7..+1:
// 1 1 2 2 2 4 8 8 4 (32) and current line +1..+7: 8 4 3 2 2 1 1 (21).
TEST(SixInkNarrowBound, ReachIsTheSumOfEachTapsLargestWeight) {
  mordavin::SixInkLaneTable t{};
  // [tap][form]: taps -7..-1 (next line), 0 (next line), +1..+7, next line +1.
  const int32_t forms[5][16] = {
      {0, 0, 0, 0, 0, 4, 4, 8, 8, 4, 0, 0, 0, 0, 0, 4},   // A
      {0, 0, 0, 0, 0, 4, 8, 8, 8, 4, 0, 0, 0, 0, 0, 0},   // B
      {0, 0, 0, 2, 2, 2, 4, 4, 4, 4, 2, 2, 2, 0, 0, 4},   // C, m even
      {0, 0, 0, 2, 2, 2, 4, 6, 4, 4, 2, 2, 0, 0, 0, 4},   // C, m odd
      {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 1, 1, 1, 1, 3}};  // D
  for (int f = 0; f < 5; ++f) {
    for (int k = 0; k < 16; ++k) t.taps[k][f] = forms[f][k];
  }
  EXPECT_EQ(mordavin::SixInkNarrowReach(t), 53);
  // A negative weight counts by its size.
  t.taps[3][7] = -5;
  EXPECT_EQ(mordavin::SixInkNarrowReach(t), 56);
}

TEST(SixInkNarrowBound, FitsUpToTheLimitAndNoFurther) {
  EXPECT_EQ(mordavin::kSixInkNarrowLimit, 32751);
  // 53 x 300 = 15 900: entering entries up to 16 851 fit.
  EXPECT_TRUE(mordavin::SixInkNarrowFits(53, 16851, 300));
  EXPECT_FALSE(mordavin::SixInkNarrowFits(53, 16852, 300));
  EXPECT_FALSE(mordavin::SixInkNarrowFits(53, 16851, 301));
  EXPECT_TRUE(mordavin::SixInkNarrowFits(53, 0, 617));   // 32 701
  EXPECT_FALSE(mordavin::SixInkNarrowFits(53, 0, 618));  // 32 754
  // A magnitude read from a saturated lane is far past the bound.
  EXPECT_FALSE(mordavin::SixInkNarrowFits(53, 0, 32768));
  EXPECT_FALSE(mordavin::SixInkNarrowFits(53, 2147483648ll, 0));
}

}  // namespace
