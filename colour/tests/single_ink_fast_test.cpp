// The single-ink bi-level engine's fast forms (the two-pass form with the
// two lines of a call side by side or one after the other, the vector
// window and the scalar window) against its reference, which applies
// every share straight to the row: dot for dot and entry for entry over
// random lines with a fixed seed. Both lines of a call, one-line calls,
// lines continued across calls, odd widths, bit phases, replication, white
// runs of every length at every position, the light levels whose patterns
// reach furthest (alone among dark ones at every position, and every band
// of them at every block offset), and threshold matrices of every width.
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
#include "one_bit_single_ink_split.h"
#include "processor_forms.h"
#include "testing/forms_report.h"

namespace {

using colour_test::EngineFixture;
using colour_test::Lcg;

enum class FastForm { kSplit, kSplitLineByLine, kLanes, kScalar };

struct SingleInkCase {
  const char* name;
  int x, y;
  int replication;
  int32_t p[4];  // diffusion limits
};

void PrintTo(const SingleInkCase& c, std::ostream* os) { *os << c.name; }
const char* FormName(FastForm f) {
  switch (f) {
    case FastForm::kSplit: return "Split";
    case FastForm::kSplitLineByLine: return "SplitLineByLine";
    case FastForm::kLanes: return "Lanes";
    case FastForm::kScalar: return "Scalar";
  }
  return "";
}
void PrintTo(FastForm f, std::ostream* os) { *os << FormName(f); }

constexpr int kMaxWidth = 720;

// A reference object and a fast one with the same random tables.
struct Pair {
  EngineFixture ref, fast;
  Pair(const SingleInkCase& c, uint32_t seed) : ref(8, 0, c.x, c.y, kMaxWidth), fast(8, 0, c.x, c.y, kMaxWidth) {
    ref.h().referenceSpreads = true;
    Lcg rnd{seed};
    std::vector<uint16_t> matrix(16 * 16);
    for (uint16_t& v : matrix) v = static_cast<uint16_t>(rnd() & 0xFFF);
    for (EngineFixture* f : {&ref, &fast}) {
      f->h().setup.replication = c.replication;
      f->SetMatrix(16, 16, matrix);
      f->RealLevels(250, 100);
      f->Limits(c.p[0], c.p[1], c.p[2], c.p[3]);
    }
  }
};

// A grey byte: white now and then, the lightest levels (whose patterns
// reach furthest) often, and the rest anywhere.
uint8_t RandomByte(Lcg& rnd) {
  switch (rnd() % 6) {
    case 0: return 255;
    case 1: return static_cast<uint8_t>(255 - rnd() % 12);
    case 2: return static_cast<uint8_t>(rnd() % 8);
    default: return static_cast<uint8_t>(rnd());
  }
}

class SingleInkFast : public testing::TestWithParam<std::tuple<SingleInkCase, FastForm>> {
 protected:
  void SetUp() override {
    const FastForm form = std::get<1>(GetParam());
    mordavin::UseSingleInkSplit(form == FastForm::kSplit || form == FastForm::kSplitLineByLine);
    mordavin::UseSingleInkLinePairs(form != FastForm::kSplitLineByLine);
    mordavin::UseSingleInkLanes(form != FastForm::kScalar);
    // A form ruled out would repeat the forms below it.
    if (form == FastForm::kSplit || form == FastForm::kSplitLineByLine) {
      SKIP_UNLESS_FORM(mordavin::SingleInkSplitSupported(), mordavin::kSingleInkSplitForm);
    } else if (form == FastForm::kLanes) {
      SKIP_UNLESS_FORM(mordavin::SingleInkLanesSupported(), mordavin::kSingleInkWindowForm);
    }
  }
  void TearDown() override {
    mordavin::UseSingleInkSplit(true);
    mordavin::UseSingleInkLinePairs(true);
    mordavin::UseSingleInkLanes(true);
  }
  const SingleInkCase& Case() const { return std::get<0>(GetParam()); }

  // One call on both objects, `lines` lines of `width` dots from x0; the
  // outputs (guard bytes around them included) and the rows must agree.
  void Call(Pair& pair, const std::vector<std::vector<uint8_t>>& in, int lines, int width, int x0, int line,
            int phase) {
    constexpr int kStride = kMaxWidth / 8 + 8;
    std::vector<uint8_t> out_ref(2 * kStride, 0x5A), out_fast(2 * kStride, 0x5A);
    std::vector<const uint8_t*> inputs;
    std::vector<uint8_t*> ref_outputs, fast_outputs;
    for (int i = 0; i < lines; ++i) {
      inputs.push_back(in[i].data());
      ref_outputs.push_back(out_ref.data() + i * kStride);
      fast_outputs.push_back(out_fast.data() + i * kStride);
    }
    ASSERT_EQ(pair.ref.Run(inputs, ref_outputs, width, x0, line, phase, kStride), 0);
    ASSERT_EQ(pair.fast.Run(inputs, fast_outputs, width, x0, line, phase, kStride), 0);
    ASSERT_EQ(out_fast, out_ref);
    ASSERT_EQ(pair.fast.rows, pair.ref.rows);
  }
};

// Calls of every kind over odd and even widths, each width several calls
// long: two lines, one line, and a line continued by a second call.
TEST_P(SingleInkFast, RandomCallsAgreeWithTheReference) {
  const SingleInkCase& c = Case();
  const int step = c.replication + 1;
  for (const uint32_t seed : {11u, 4242u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Pair pair(c, seed);
    Lcg rnd{seed * 7 + 1};
    int line = 0;
    for (const int width : {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 64, 255, 256, 257, 511, 700}) {
      for (int call = 0; call < 6; ++call) {
        const int pixels = (kMaxWidth + step) / step + 1;
        std::vector<std::vector<uint8_t>> in(2, std::vector<uint8_t>(static_cast<size_t>(pixels)));
        for (auto& l : in) {
          for (uint8_t& b : l) b = RandomByte(rnd);
        }
        const int x0 = static_cast<int>(rnd() % static_cast<uint32_t>(kMaxWidth + 1 - width + 1));
        const int phase = static_cast<int>(rnd() % 8);
        const int kind = call % 3;
        SCOPED_TRACE(testing::Message() << "width " << width << " from " << x0 << " line " << line << " phase "
                                        << phase << " kind " << kind);
        if (kind == 0) {
          Call(pair, in, 2, width, x0, line, phase);
          line += 2;
        } else if (kind == 1) {
          Call(pair, in, 1, width, x0, line, phase);
          line += 1;
        } else {
          // The line in two calls, the second from where the first ended;
          // it starts on its own pixel, between two replicated dots or not.
          const int split = width / 2 - (width / 2) % step;
          if (split > 0) Call(pair, in, 1, split, x0, line, phase);
          const int from = x0 + split;
          std::vector<std::vector<uint8_t>> rest = {
              std::vector<uint8_t>(in[0].begin() + split / step, in[0].end())};
          Call(pair, rest, 1, width - split, from, line, phase);
          line += 1;
        }
        if (HasFatalFailure()) return;
      }
    }
  }
}

// A white run of every length at every position of both lines of a call,
// among inked positions, so that runs start and end at the line's ends and
// at every bit phase and block offset.
TEST_P(SingleInkFast, WhiteRunsOfEveryLengthAtEveryPosition) {
  const SingleInkCase& c = Case();
  const uint32_t seed = 2026;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Pair pair(c, seed);
  Lcg rnd{seed};
  const int step = c.replication + 1;
  constexpr int kWidth = 75;
  const int pixels = (kWidth + step - 1) / step;
  int line = 0;
  for (int length = 0; length <= 40; ++length) {
    for (int at = 0; at < pixels; ++at) {
      std::vector<std::vector<uint8_t>> in(2, std::vector<uint8_t>(static_cast<size_t>(pixels)));
      for (int l = 0; l < 2; ++l) {
        const int from = l == 0 ? at : pixels - 1 - at;
        for (int i = 0; i < pixels; ++i) {
          uint8_t b = RandomByte(rnd);
          if (b == 255) b = 254;
          in[l][i] = i >= from && i < from + length ? 255 : b;
        }
      }
      const int phase = static_cast<int>(rnd() % 8);
      const int x0 = static_cast<int>(rnd() % 20);
      SCOPED_TRACE(testing::Message() << "white run of " << length << " at " << at << " phase " << phase);
      Call(pair, in, 2, kWidth, x0, line, phase);
      if (HasFatalFailure()) return;
      line += 2;
    }
  }
}

// Long lines of text-like content (white with inked stretches of every
// length) and photo-like content, two lines a call, the whole width and
// from an offset, so that the errors carry from line to line and call to
// call.
TEST_P(SingleInkFast, LongLinesAcrossCalls) {
  const SingleInkCase& c = Case();
  const uint32_t seed = 99;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Pair pair(c, seed);
  Lcg rnd{seed};
  const int step = c.replication + 1;
  for (int call = 0; call < 20; ++call) {
    const bool text = call % 2 == 0;
    const int x0 = call % 4 < 2 ? 0 : static_cast<int>(rnd() % 9);
    const int width = kMaxWidth + 1 - x0;
    const int pixels = (width + step - 1) / step;
    std::vector<std::vector<uint8_t>> in(2, std::vector<uint8_t>(static_cast<size_t>(pixels), 255));
    for (auto& l : in) {
      int i = 0;
      while (i < pixels) {
        const int run = 1 + static_cast<int>(rnd() % (text ? 60 : 8));
        const bool ink = text ? rnd() % 3 == 0 : rnd() % 8 != 0;
        for (int k = 0; k < run && i < pixels; ++k, ++i) l[i] = ink ? RandomByte(rnd) : 255;
      }
    }
    const int phase = static_cast<int>(rnd() % 8);
    SCOPED_TRACE(testing::Message() << "call " << call << " from " << x0 << " phase " << phase);
    Call(pair, in, 2, width, x0, 2 * call, phase);
    if (HasFatalFailure()) return;
  }
}

// One light pixel (a level whose patterns reach furthest on the next line)
// at every position of dark lines, whose patterns reach only the nearest
// entries, so that the far taps start and end at every block offset; and
// the same with two light pixels a few positions apart.
TEST_P(SingleInkFast, OneLightPixelAtEveryPositionOfDarkLines) {
  const SingleInkCase& c = Case();
  const uint32_t seed = 31;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Pair pair(c, seed);
  Lcg rnd{seed};
  const int step = c.replication + 1;
  constexpr int kWidth = 101;
  const int pixels = (kWidth + step - 1) / step;
  int line = 0;
  for (const int apart : {0, 3, 17}) {
    for (int at = 0; at < pixels; ++at) {
      std::vector<std::vector<uint8_t>> in(2, std::vector<uint8_t>(static_cast<size_t>(pixels)));
      for (int l = 0; l < 2; ++l) {
        for (uint8_t& b : in[l]) b = static_cast<uint8_t>(rnd() % 60);
        const int light = l == 0 ? at : pixels - 1 - at;
        in[l][light] = static_cast<uint8_t>(248 + rnd() % 6);
        if (apart > 0 && light + apart < pixels) in[l][light + apart] = static_cast<uint8_t>(248 + rnd() % 6);
      }
      const int phase = static_cast<int>(rnd() % 8);
      const int x0 = static_cast<int>(rnd() % 33);
      SCOPED_TRACE(testing::Message() << "light pixel at " << at << " and " << apart << " on, from " << x0);
      Call(pair, in, 2, kWidth, x0, line, phase);
      if (HasFatalFailure()) return;
      line += 2;
    }
  }
}

// Light pixels of every band of light levels (each band's dot pattern
// reaching its own distance on the next line) at every offset of the first
// three blocks of sixteen and of the last two, among dark pixels: the
// next line's entries near a block take as many taps as the furthest
// pattern near them reaches, so a pattern reaching one tap more than the
// entries take shows at the block's edges.
TEST_P(SingleInkFast, EachLightBandAtEveryBlockOffset) {
  const SingleInkCase& c = Case();
  const uint32_t seed = 43;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Pair pair(c, seed);
  Lcg rnd{seed};
  const int step = c.replication + 1;
  constexpr int kWidth = 111;
  const int pixels = (kWidth + step - 1) / step;
  int line = 0;
  for (int light = 140; light <= 254; light += light < 230 ? 15 : 1) {
    for (int at = 0; at < pixels; ++at) {
      if (at >= 48 / step && at < pixels - 32 / step) continue;
      std::vector<std::vector<uint8_t>> in(2, std::vector<uint8_t>(static_cast<size_t>(pixels)));
      for (int l = 0; l < 2; ++l) {
        for (uint8_t& b : in[l]) b = static_cast<uint8_t>(rnd() % 90);
        const int x = l == 0 ? at : pixels - 1 - at;
        in[l][static_cast<size_t>(x)] = static_cast<uint8_t>(light + rnd() % 2);
      }
      const int phase = static_cast<int>(rnd() % 8);
      const int x0 = static_cast<int>(rnd() % 17);
      SCOPED_TRACE(testing::Message() << "light " << light << " at " << at << ", from " << x0 << ", line " << line);
      Call(pair, in, 2, kWidth, x0, line, phase);
      if (HasFatalFailure()) return;
      line += 2;
    }
  }
}

// Threshold matrices of every width the resources allow, from one column
// to 256, over lines long enough that their levels are looked up many at a
// time, from offsets that start them at every column.
TEST_P(SingleInkFast, EveryMatrixWidth) {
  const SingleInkCase& c = Case();
  const int step = c.replication + 1;
  for (const int columns : {1, 2, 8, 32, 128, 256}) {
    const uint32_t seed = 500 + static_cast<uint32_t>(columns);
    SCOPED_TRACE(testing::Message() << "matrix " << columns << " wide, seed " << seed);
    Pair pair(c, seed);
    Lcg rnd{seed};
    std::vector<uint16_t> matrix(static_cast<size_t>(columns) * 4);
    for (uint16_t& v : matrix) v = static_cast<uint16_t>(rnd() & 0xFFF);
    pair.ref.SetMatrix(columns, 4, matrix);
    pair.fast.SetMatrix(columns, 4, matrix);
    for (int call = 0; call < 8; ++call) {
      const int x0 = static_cast<int>(rnd() % 40);
      const int width = kMaxWidth - x0 - static_cast<int>(rnd() % 70);
      const int pixels = (width + step - 1) / step;
      std::vector<std::vector<uint8_t>> in(2, std::vector<uint8_t>(static_cast<size_t>(pixels)));
      for (auto& l : in) {
        for (uint8_t& b : l) b = RandomByte(rnd);
      }
      SCOPED_TRACE(testing::Message() << "call " << call << " width " << width << " from " << x0);
      Call(pair, in, 2, width, x0, 2 * call, static_cast<int>(rnd() % 8));
      if (HasFatalFailure()) return;
    }
  }
}

// Two-line calls of every width from below the shortest that goes side by
// side to several times the second line's lag, from offsets and in phases
// of every kind, on dark lines with light pixels (whose patterns reach
// furthest) thick near both ends: the second line starts while the first
// is under way and finishes alone, and the far taps of both land in what
// the block's later pairs read, near the ends of the lines and in the
// stretch where the first line has ended. Each call follows a one-line call
// or the line before, and some lines have about as many white blocks of
// sixteen as make the two go one after the other.
TEST_P(SingleInkFast, TwoLineCallsOfEveryWidthAroundTheLag) {
  const SingleInkCase& c = Case();
  const uint32_t seed = 77;
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Pair pair(c, seed);
  Lcg rnd{seed};
  const int step = c.replication + 1;
  int line = 0;
  for (int width = 56; width <= 260; ++width) {
    const int pixels = (width + step - 1) / step;
    std::vector<std::vector<uint8_t>> in(2, std::vector<uint8_t>(static_cast<size_t>(pixels)));
    const int kind = width % 5;
    for (auto& l : in) {
      for (int i = 0; i < pixels; ++i) {
        const bool near_end = i < 24 / step || i >= pixels - 24 / step;
        uint8_t b = static_cast<uint8_t>(rnd() % 200);
        if (rnd() % (near_end ? 4 : 12) == 0) b = static_cast<uint8_t>(244 + rnd() % 11);
        l[static_cast<size_t>(i)] = b;
      }
      if (kind == 3 || kind == 4) {
        // White in every fourth block of sixteen dots from the first or
        // from the fifth: about as many white blocks as make the lines go
        // one after the other.
        for (int k = kind == 3 ? 0 : 4; k < width / 16; k += 4) {
          for (int i = 16 * k; i < 16 * k + 16; ++i) l[static_cast<size_t>(i / step)] = 255;
        }
      }
    }
    const int x0 = static_cast<int>(rnd() % static_cast<uint32_t>(kMaxWidth + 2 - width));
    const int phase = static_cast<int>(rnd() % 8);
    SCOPED_TRACE(testing::Message() << "width " << width << " from " << x0 << " phase " << phase << " kind "
                                    << kind << " line " << line);
    if (kind == 1) {
      // After a one-line call of the line before.
      Call(pair, in, 1, width, x0, line, phase);
      ++line;
    }
    Call(pair, in, 2, width, x0, line, phase);
    if (HasFatalFailure()) return;
    line += 2;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, SingleInkFast,
    testing::Combine(testing::Values(SingleInkCase{"General", 720, 720, 0, {32, 9, 4, 2}},
                                     SingleInkCase{"GeneralReplicated", 720, 720, 1, {32, 9, 4, 2}},
                                     SingleInkCase{"GeneralLightLimits", 360, 360, 0, {200, 120, 60, 20}},
                                     SingleInkCase{"Wide1440x720", 1440, 720, 0, {17, 9, 4, 2}},
                                     SingleInkCase{"Wide1440x720LightLimits", 1440, 720, 0, {180, 90, 40, 10}}),
                     testing::Values(FastForm::kSplit, FastForm::kSplitLineByLine, FastForm::kLanes,
                                     FastForm::kScalar)),
    [](const testing::TestParamInfo<std::tuple<SingleInkCase, FastForm>>& i) {
      return std::string(std::get<0>(i.param).name) + FormName(std::get<1>(i.param));
    });

}  // namespace
