// The fast frame of the six-ink two-bit engine against the plain one (the
// object's referenceSpreads hook): the same calls on two equal objects must
// give the same codes byte for byte, the same bytes around them, and the
// same error rows entry for entry, call after call. Random lines (fixed
// seed, printed on failure) of colour and of ink amounts, both records'
// selectors, every replication type, odd widths, bit phases, one-line calls,
// lines continued across calls, widths across the fast frame's chunks and
// its groups of eight blocks, long white stretches and blocks at the edge of
// taking one colour lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine_fixture.h"
#include "halftone_tables.h"
#include "processor_forms.h"
#include "six_ink.h"
#include "testing/forms_report.h"

namespace {

using mordavin::SixInkKernel;

constexpr int kMaxWidth = 420;  // dots; the object is one wider

// A mode-7 object with its tables drawn from `seed`; equal seeds give equal
// objects.
struct Object : colour_test::EngineFixture {
  std::vector<uint8_t> white, scratch, selector_pre, colour_pre, grid0, grid1;

  Object(int x, int y, int pixel_kind, int replication, uint32_t seed)
      : EngineFixture(7, 3, x, y, kMaxWidth) {
    HalftoneObject& o = h();
    o.setup.pixelKind = pixel_kind;
    o.setup.replication = replication;
    o.rowCount = 12;
    rows.assign(12 * static_cast<size_t>(o.rowLength), 0);
    o.rows = rows.data();
    const int W = o.setup.maxWidth;
    const int bytes = mordavin::SixInkPixelBytes(pixel_kind);
    white.assign(4 * static_cast<size_t>(bytes) * W, bytes == 6 ? 0 : 255);
    o.whiteLine = white.data();
    selector.assign(4 * static_cast<size_t>(W), 1);
    o.defaultSelectorLine = selector.data();
    scratch.assign(12 * static_cast<size_t>(W), 0);
    o.scratchLine = scratch.data();
    o.scratchPitch = 2 * W;
    o.lutCount = 2;
    std::mt19937 rng(seed);
    EXPECT_EQ(mordavin::BuildSixInkThresholds(x, y, levels->sixInkThreshold), 0);
    // Codes with all three amounts, shared ones included, and a few levels
    // at the extremes.
    for (int v = 0; v < 512; ++v) {
      const int level = v / 2;
      const int c = level > 100 ? static_cast<int>(rng() % 40) : 0;
      levels->sixInkCodes[0][v][0] = static_cast<uint16_t>(std::min(255, level * 3 / 4 + c));
      levels->sixInkCodes[0][v][1] = static_cast<uint16_t>(level >= 250 ? 255 : std::min(255, level / 2 + c));
      levels->sixInkCodes[0][v][2] = static_cast<uint16_t>(c);
    }
    grid0.resize(64 * 64 * 64 * 6);
    grid1.resize(grid0.size());
    for (auto& g : grid0) g = static_cast<uint8_t>(rng() % 256);
    for (auto& g : grid1) g = static_cast<uint8_t>(rng() % 256);
    o.grid[0] = grid0.data();
    o.grid[1] = grid1.data();
    mordavin::BuildGridStepTable(mordavin::kHalftoneGrid64, 64, levels->gridStep);
  }
};

struct FrameCase {
  const char* name;
  int x, y;
  int pixel_kind;
  int replication;
};

// One call of a run: which lines, where, how wide.
struct Step {
  int width, x0, line, phase, lines;
  bool direct;  // through the kernel call rather than the driver
};

// A line of pixels: flat runs at random levels, noise, white and full ink,
// and runs whose neighbours differ by just under, at or just over the most
// a block may differ and still take one colour lookup.
std::vector<uint8_t> RandomLine(std::mt19937& rng, size_t pixels, int bytes) {
  std::vector<uint8_t> line(pixels * bytes);
  int level = 0, edge = 0;
  size_t phase = 0;
  for (size_t x = 0; x < pixels; ++x) {
    if (x % 20 == 0) {
      level = static_cast<int>(rng() % 7);
      edge = 22 + static_cast<int>(rng() % 3);
      phase = rng() % 2;
    }
    if (level == 6) {
      for (int j = 0; j < bytes; ++j) {
        line[x * bytes + j] = static_cast<uint8_t>(40 + 50 * j + ((x + phase) % 2 != 0 ? edge : 0));
      }
      continue;
    }
    for (int j = 0; j < bytes; ++j) {
      const int base = level == 0 ? 0 : level == 1 ? 255 : level == 2 ? static_cast<int>(rng() % 256)
                                                                      : (37 * level + 29 * j) % 256;
      line[x * bytes + j] = static_cast<uint8_t>(std::clamp(base + static_cast<int>(rng() % 15) - 7, 0, 255));
    }
  }
  return line;
}

SixInkKernel KernelOf(int x, int y) {
  SixInkKernel k = SixInkKernel::kEqual;
  EXPECT_EQ(mordavin::ChooseSixInkTwoBitKernel(x, y, &k), 0);
  return k;
}

// The fast frame in its scalar form and with the inks in vector lanes
// (skipped, saying why, where the processor or the cap rules them out).
class SixInkFastFrame : public testing::TestWithParam<std::tuple<FrameCase, bool>> {
 protected:
  void SetUp() override {
    mordavin::UseSixInkTwoBitLanes(std::get<1>(GetParam()));
    if (std::get<1>(GetParam())) {
      SKIP_UNLESS_FORM(mordavin::SixInkTwoBitLanesSupported(), mordavin::kSixInkTwoBitLanesForm);
    }
  }
  void TearDown() override { mordavin::UseSixInkTwoBitLanes(true); }
};

TEST_P(SixInkFastFrame, EqualsThePlainFrameCallForCall) {
  const FrameCase& fc = std::get<0>(GetParam());
  const uint32_t seed = 0x5eed0000u + static_cast<uint32_t>(fc.x + fc.y + 7 * fc.pixel_kind + 3 * fc.replication);
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  Object plain(fc.x, fc.y, fc.pixel_kind, fc.replication, seed);
  Object fast(fc.x, fc.y, fc.pixel_kind, fc.replication, seed);
  plain.h().referenceSpreads = true;
  fast.h().referenceSpreads = false;
  const SixInkKernel kernel = KernelOf(fc.x, fc.y);
  const int W = kMaxWidth + 1;
  const int bytes = mordavin::SixInkPixelBytes(fc.pixel_kind);

  std::mt19937 rng(seed);
  // The calls: consecutive pairs, one-line calls, a line continued from
  // where the last call ended, odd widths (where the replication allows),
  // every bit phase, widths of several chunks and of one block.
  std::vector<Step> steps;
  int line = 0;
  for (int k = 0; k < 40; ++k) {
    Step s{};
    const int kind = static_cast<int>(rng() % 5);
    s.width = kind == 0 ? 1 + static_cast<int>(rng() % 6) : kind == 1 ? W : 2 + static_cast<int>(rng() % (W - 2));
    if (fc.replication > 0) s.width &= ~1;
    if (s.width == 0) s.width = 2;
    s.x0 = static_cast<int>(rng() % static_cast<unsigned>(W - s.width + 1));
    s.phase = static_cast<int>(rng() % 4);
    s.lines = rng() % 4 == 0 ? 1 : 2;
    s.direct = rng() % 4 == 0;
    if (s.direct) {
      s.lines = 2;
      if (fc.replication > 0 || s.width % 2 == 0 || rng() % 2 == 0) s.width &= ~1;
      if (s.width == 0) s.width = 2;
      // A width of 1 made 2 may no longer fit where it was placed.
      s.x0 = std::min(s.x0, W - s.width);
    }
    const int advance = static_cast<int>(rng() % 6);
    if (k > 0 && advance == 0 && steps.back().x0 + steps.back().width < W - 2) {
      // The same line again, from where the last call ended.
      s.x0 = steps.back().x0 + steps.back().width;
      s.width = std::min(s.width, W - s.x0) & ~1;
      if (s.width == 0) s.width = 2;
    } else {
      line += advance == 5 ? 5 : 2;
    }
    s.line = line;
    // Every call within the line: one past it would be refused, not compared.
    ASSERT_LE(s.x0 + s.width, W) << "call " << k;
    steps.push_back(s);
  }

  // Inputs long enough for every replication's reading.
  const size_t pixels = 2 * static_cast<size_t>(W) + 8;
  struct Inputs {
    std::vector<uint8_t> colour[2], sel[2], out;
  };
  std::vector<Inputs> inputs(steps.size());
  const int stride = W / 4 + 8;
  for (auto& in : inputs) {
    for (int l = 0; l < 2; ++l) {
      in.colour[l] = RandomLine(rng, pixels, bytes);
      in.sel[l].resize(pixels);
      for (auto& v : in.sel[l]) v = static_cast<uint8_t>(rng() % 3);
    }
    // Now and then the second line alike or the mean of each pixel pair
    // of the first, so that a block's flatness turns on its columns alone.
    const unsigned second = rng() % 3;
    if (second == 0) in.colour[1] = in.colour[0];
    if (second == 1) {
      for (size_t x = 0; x < pixels; ++x) {
        for (int j = 0; j < bytes; ++j) {
          in.colour[1][x * bytes + j] =
              static_cast<uint8_t>((in.colour[0][x * bytes + j] + in.colour[0][(x ^ 1) * bytes + j]) / 2);
        }
      }
    }
    // Now and then a long white stretch on both lines of ink amounts: the
    // kernels' counters of white blocks run out only there.
    if (bytes == 6 && rng() % 3 == 0) {
      const size_t start = rng() % (pixels - 80);
      for (int l = 0; l < 2; ++l) std::fill_n(in.colour[l].begin() + static_cast<ptrdiff_t>(start * 6), 80 * 6, 0);
    }
    in.out.resize(2 * 6 * static_cast<size_t>(stride));
    for (auto& v : in.out) v = static_cast<uint8_t>(rng());
  }

  auto run = [&](Object& o, const Step& s, Inputs& in) {
    const uint8_t* pix[4] = {in.colour[0].data(), in.colour[1].data(), in.sel[0].data(), in.sel[1].data()};
    uint8_t* outs[2] = {in.out.data(), in.out.data() + 6 * static_cast<size_t>(stride)};
    if (s.direct) {
      return mordavin::SixInkKernelCall(o.h(), kernel, pix, outs, stride, s.phase, s.width, s.x0, 2, s.line);
    }
    const mordavin::HalftoneLines lines{pix, outs, stride, s.phase, s.width, s.x0, s.lines, s.line, 0};
    return mordavin::HalftoneObjectLines(o.object.get(), lines);
  };

  // The plain frame first, every call's planes and rows kept; then the fast
  // frame from the same start of the random sequence.
  std::vector<Inputs> plain_in = inputs;
  std::vector<std::vector<int32_t>> plain_rows;
  mordavin::ResetRandomForTesting();
  for (size_t k = 0; k < steps.size(); ++k) {
    ASSERT_EQ(run(plain, steps[k], plain_in[k]), 0) << "call " << k;
    plain_rows.push_back(plain.rows);
  }
  mordavin::ResetRandomForTesting();
  for (size_t k = 0; k < steps.size(); ++k) {
    const Step& s = steps[k];
    SCOPED_TRACE(testing::Message() << "call " << k << " width " << s.width << " x0 " << s.x0 << " line " << s.line
                                    << " phase " << s.phase << " lines " << s.lines << (s.direct ? " direct" : ""));
    ASSERT_EQ(run(fast, s, inputs[k]), 0);
    for (size_t i = 0; i < inputs[k].out.size(); ++i) {
      ASSERT_EQ(inputs[k].out[i], plain_in[k].out[i])
          << "line " << i / (6 * stride) << " plane " << i / stride % 6 << " byte " << i % stride;
    }
    for (size_t i = 0; i < fast.rows.size(); ++i) {
      ASSERT_EQ(fast.rows[i], plain_rows[k][i])
          << "row " << i / fast.h().rowLength << " entry " << static_cast<int>(i % fast.h().rowLength) - 30;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, SixInkFastFrame,
    testing::Combine(
        testing::Values(FrameCase{"equal_inks", 720, 720, 6, 0}, FrameCase{"equal_colour", 720, 720, 2, 0},
                        FrameCase{"equal_colour_paired", 720, 720, 2, -1},
                        FrameCase{"equal_inks_paired", 720, 720, 6, -1}, FrameCase{"tall_inks", 720, 1440, 6, 0},
                        FrameCase{"tall_colour", 720, 1440, 2, 0}, FrameCase{"tall_colour_doubled", 720, 1440, 2, 1},
                        FrameCase{"wide_inks", 1440, 720, 8, 0}, FrameCase{"wide_colour", 1440, 720, 2, 0},
                        FrameCase{"wide_colour_quadrupled", 1440, 720, 2, 3},
                        FrameCase{"quad_wide_inks", 2880, 720, 6, 0}, FrameCase{"quad_wide_colour", 2880, 720, 2, 0},
                        FrameCase{"quad_wide_inks_doubled", 2880, 720, 6, 1}),
        testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<FrameCase, bool>>& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_lanes" : "_scalar");
    });

}  // namespace
