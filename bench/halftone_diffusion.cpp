// Each error-diffusion engine (the six-ink two-bit block engine included)
// over a 4800-dot line of photo-like content
// (a noisy ramp), repeated to 50 megapixels (the one-bit engines also over
// a band of text-like content), with the tables the sample
// model's resources give it; beside it, in the same run, a plain
// Floyd-Steinberg loop from 8-bit grey to 1 bit as the baseline. The
// counter "Minkpx/s" counts pixels times inks, so the engines compare per
// ink and pixel with the baseline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <utility>
#include <cstdint>
#include <random>
#include <vector>

#include "colour_page.h"
#include "one_bit_single_ink_split.h"
#include "one_bit_six_ink.h"
#include "one_bit_six_ink_avx2.h"
#include "one_bit_six_ink_sse2.h"
#include "two_bit_fast.h"

namespace {

constexpr int kWidth = 4800;
constexpr int kLines = 50'000'000 / kWidth;  // 50 megapixels

std::vector<uint8_t> Ramp(int bytes_per_pixel) {
  std::vector<uint8_t> line(static_cast<size_t>(kWidth) * bytes_per_pixel);
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> noise(-20, 20);
  for (int x = 0; x < kWidth; ++x) {
    for (int c = 0; c < bytes_per_pixel; ++c) {
      const int base = (x * 255 / kWidth + 60 * c) % 256;
      line[static_cast<size_t>(x) * bytes_per_pixel + c] = static_cast<uint8_t>(std::clamp(base + noise(rng), 0, 255));
    }
  }
  return line;
}

struct Page : colour_bench::SamplePage {
  Page(int print_kind, int x, int y, int bits) : SamplePage(print_kind, x, y, bits, kWidth) {}
};

void Report(benchmark::State& state, int inks) {
  const double pixels = static_cast<double>(state.iterations()) * kWidth * kLines;
  state.counters["Mpx/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
  state.counters["Minkpx/s"] = benchmark::Counter(pixels * inks / 1e6, benchmark::Counter::kIsRate);
}

// The sample model serves 360, 720 and 1440 x 720 dpi; a kernel of another
// resolution pair runs on a page staged at 720 dpi with the pair set after
// staging (the tables differ a little, the work per dot does not).
// `plain`: the engine's plain reference form instead of its fast one.
void RunEngine(benchmark::State& state, int print_kind, int x, int y, int bits, bool plain = false) {
  const bool served = (x == y && (x == 360 || x == 720)) || (x == 1440 && y == 720);
  Page page(print_kind, served ? x : 720, served ? y : 720, bits);
  if (!page.ok) {
    state.SkipWithError("the sample page could not be set up");
    return;
  }
  page.h->setup.xDpi = x;
  page.h->setup.yDpi = y;
  if (plain) page.h->referenceSpreads = true;
  const int inks = print_kind == 0 ? 1 : 6;
  const std::vector<uint8_t> line = Ramp(print_kind == 0 ? 1 : 3);
  const int stride = (kWidth * bits + 7) / 8;
  std::vector<uint8_t> out(2 * static_cast<size_t>(inks) * stride);
  const uint8_t* inputs[4] = {line.data(), line.data()};
  uint8_t* outputs[2] = {out.data(), out.data() + static_cast<size_t>(inks) * stride};
  for (auto _ : state) {
    for (int l = 0; l < kLines; l += 2) {
      const mordavin::HalftoneLines lines{inputs, outputs, stride, 0, kWidth, 0, 2, l, 0};
      if (mordavin::HalftoneObjectLines(page.h, lines) != 0) {
        state.SkipWithError("Halftone failed");
        return;
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, inks);
}

// A band of text-like content: most lines white, the others glyph-like
// runs of dark ink (a few of them coloured) between white gaps and wider
// word gaps, as a page of text gives the halftoner. Lines repeat with a
// period of 48.
std::vector<std::vector<uint8_t>> TextBand(int bytes_per_pixel) {
  std::mt19937 rng(11);
  std::vector<std::vector<uint8_t>> band;
  for (int l = 0; l < 48; ++l) {
    std::vector<uint8_t> line(static_cast<size_t>(kWidth) * bytes_per_pixel, 255);
    // Text rows: lines 6..19 and 30..43 of the period.
    if ((l % 24) >= 6 && (l % 24) < 20) {
      int x = 300 + static_cast<int>(rng() % 20);
      while (x < kWidth - 300) {
        const int word = 20 + static_cast<int>(rng() % 60);
        for (int end = std::min(x + word, kWidth - 300); x < end;) {
          const int stroke = 1 + static_cast<int>(rng() % 6), gap = 1 + static_cast<int>(rng() % 9);
          const bool colour = rng() % 10 == 0;
          for (int i = 0; i < stroke && x < end; ++i, ++x) {
            for (int c = 0; c < bytes_per_pixel; ++c) {
              line[static_cast<size_t>(x) * bytes_per_pixel + c] =
                  static_cast<uint8_t>(colour ? (c == 0 ? 40 : 200) : static_cast<int>(rng() % 40));
            }
          }
          x += gap;
        }
        x += 12 + static_cast<int>(rng() % 10);
      }
    }
    band.push_back(std::move(line));
  }
  return band;
}

void RunEngineOn(benchmark::State& state, int print_kind, const std::vector<std::vector<uint8_t>>& band) {
  Page page(print_kind, 720, 720, 1);
  if (!page.ok) {
    state.SkipWithError("the sample page could not be set up");
    return;
  }
  const int inks = print_kind == 0 ? 1 : 6;
  const int stride = (kWidth + 7) / 8;
  std::vector<uint8_t> out(2 * static_cast<size_t>(inks) * stride);
  uint8_t* outputs[2] = {out.data(), out.data() + static_cast<size_t>(inks) * stride};
  const int period = static_cast<int>(band.size());
  for (auto _ : state) {
    for (int l = 0; l < kLines; l += 2) {
      const uint8_t* inputs[4] = {band[l % period].data(), band[(l + 1) % period].data()};
      const mordavin::HalftoneLines lines{inputs, outputs, stride, 0, kWidth, 0, 2, l, 0};
      if (mordavin::HalftoneObjectLines(page.h, lines) != 0) {
        state.SkipWithError("Halftone failed");
        return;
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, inks);
}

void BM_SingleInkGeneral(benchmark::State& s) { RunEngine(s, 0, 720, 720, 1); }
void BM_SingleInkText(benchmark::State& s) { RunEngineOn(s, 0, TextBand(1)); }
void BM_SixInkText(benchmark::State& s) { RunEngineOn(s, 3, TextBand(3)); }
void BM_SingleInk1440x720(benchmark::State& s) { RunEngine(s, 0, 1440, 720, 1); }
// The single-ink engine's forms before the two-pass one (the scalar window,
// and at 1440 x 720 the vector window), for the gain in the same run.
template <typename Run>
void WithoutTwoPass(Run run) {
  mordavin::UseSingleInkSplit(false);
  run();
  mordavin::UseSingleInkSplit(true);
}
void BM_SingleInkGeneralWindow(benchmark::State& s) {
  WithoutTwoPass([&] { RunEngine(s, 0, 720, 720, 1); });
}
void BM_SingleInk1440x720Window(benchmark::State& s) {
  WithoutTwoPass([&] { RunEngine(s, 0, 1440, 720, 1); });
}
void BM_SingleInkTextWindow(benchmark::State& s) {
  WithoutTwoPass([&] { RunEngineOn(s, 0, TextBand(1)); });
}
// The two-pass form with the lines of a call taken one after the other
// instead of side by side, for the gain in the same run.
template <typename Run>
void LineByLine(Run run) {
  mordavin::UseSingleInkLinePairs(false);
  run();
  mordavin::UseSingleInkLinePairs(true);
}
void BM_SingleInkGeneralLineByLine(benchmark::State& s) {
  LineByLine([&] { RunEngine(s, 0, 720, 720, 1); });
}
void BM_SingleInk1440x720LineByLine(benchmark::State& s) {
  LineByLine([&] { RunEngine(s, 0, 1440, 720, 1); });
}
void BM_SingleInkTextLineByLine(benchmark::State& s) {
  LineByLine([&] { RunEngineOn(s, 0, TextBand(1)); });
}
void BM_SixInk(benchmark::State& s) { RunEngine(s, 3, 720, 720, 1); }
// The six-ink engine with a call's two lines one after the other instead of
// in the same registers, for the gain in the same run.
void BM_SixInkLineByLine(benchmark::State& s) {
  mordavin::UseSixInkPairs(false);
  RunEngine(s, 3, 720, 720, 1);
  mordavin::UseSixInkPairs(true);
}
void BM_SixInkTextLineByLine(benchmark::State& s) {
  mordavin::UseSixInkPairs(false);
  RunEngineOn(s, 3, TextBand(3));
  mordavin::UseSixInkPairs(true);
}
// The six-ink engine's forms below the one this processor takes, for the
// gain in the same run: the 512-bit form without its block lookup (what a
// processor with AVX-512 but not VBMI would run), the 256-bit form, the
// 128-bit form and the scalar form.
template <typename Run>
void WithSixInkForms(bool lanes, bool blocks, bool avx2, Run run, bool sse2 = true) {
  mordavin::UseSixInkLanes(lanes);
  mordavin::UseSixInkBlocks(blocks);
  mordavin::UseSixInkAvx2(avx2);
  mordavin::UseSixInkSse2(sse2);
  run();
  mordavin::UseSixInkLanes(true);
  mordavin::UseSixInkBlocks(true);
  mordavin::UseSixInkAvx2(true);
  mordavin::UseSixInkSse2(true);
}
void BM_SixInkOneByOne(benchmark::State& s) {
  WithSixInkForms(true, false, false, [&] { RunEngine(s, 3, 720, 720, 1); });
}
void BM_SixInkTextOneByOne(benchmark::State& s) {
  WithSixInkForms(true, false, false, [&] { RunEngineOn(s, 3, TextBand(3)); });
}
void BM_SixInkAvx2(benchmark::State& s) {
  const uint64_t before = mordavin::SixInkAvx2PairsRedone();
  WithSixInkForms(false, true, true, [&] { RunEngine(s, 3, 720, 720, 1); });
  // The two-line window's stretches done again in 32 bits.
  s.counters["redone"] = static_cast<double>(mordavin::SixInkAvx2PairsRedone() - before);
}
void BM_SixInkTextAvx2(benchmark::State& s) {
  WithSixInkForms(false, true, true, [&] { RunEngineOn(s, 3, TextBand(3)); });
}
// The 256-bit form with a call's two lines one after the other, and with its
// two-line window's entries in 32 bits (two windows in turn) instead of 16,
// for the gain in the same run.
void BM_SixInkAvx2LineByLine(benchmark::State& s) {
  mordavin::UseSixInkAvx2Pairs(false);
  WithSixInkForms(false, true, true, [&] { RunEngine(s, 3, 720, 720, 1); });
  mordavin::UseSixInkAvx2Pairs(true);
}
void BM_SixInkTextAvx2LineByLine(benchmark::State& s) {
  mordavin::UseSixInkAvx2Pairs(false);
  WithSixInkForms(false, true, true, [&] { RunEngineOn(s, 3, TextBand(3)); });
  mordavin::UseSixInkAvx2Pairs(true);
}
void BM_SixInkAvx2WidePairs(benchmark::State& s) {
  mordavin::UseSixInkAvx2Narrow(false);
  WithSixInkForms(false, true, true, [&] { RunEngine(s, 3, 720, 720, 1); });
  mordavin::UseSixInkAvx2Narrow(true);
}
// With the stretches its 16-bit window had to do again in 32 bits.
void BM_SixInkSse2(benchmark::State& s) {
  const uint64_t before = mordavin::SixInkSse2Redone();
  WithSixInkForms(false, true, false, [&] { RunEngine(s, 3, 720, 720, 1); });
  s.counters["redone"] = static_cast<double>(mordavin::SixInkSse2Redone() - before);
}
void BM_SixInkTextSse2(benchmark::State& s) {
  const uint64_t before = mordavin::SixInkSse2Redone();
  WithSixInkForms(false, true, false, [&] { RunEngineOn(s, 3, TextBand(3)); });
  s.counters["redone"] = static_cast<double>(mordavin::SixInkSse2Redone() - before);
}
void BM_SixInkScalar(benchmark::State& s) {
  WithSixInkForms(false, true, false, [&] { RunEngine(s, 3, 720, 720, 1); }, false);
}
void BM_SixInkTextScalar(benchmark::State& s) {
  WithSixInkForms(false, true, false, [&] { RunEngineOn(s, 3, TextBand(3)); }, false);
}
// The two-line form with its entries in 32 bits instead of 16, for the gain
// in the same run; with the share of two-line stretches done again in 32
// bits on the 16-bit form's runs.
void NarrowRedone(benchmark::State& s, uint64_t before) {
  s.counters["redone"] = static_cast<double>(mordavin::SixInkNarrowPairsRedone() - before);
}
void BM_SixInkNarrow(benchmark::State& s) {
  const uint64_t before = mordavin::SixInkNarrowPairsRedone();
  RunEngine(s, 3, 720, 720, 1);
  NarrowRedone(s, before);
}
void BM_SixInkWidePairs(benchmark::State& s) {
  mordavin::UseSixInkNarrowPairs(false);
  RunEngine(s, 3, 720, 720, 1);
  mordavin::UseSixInkNarrowPairs(true);
}
void BM_SixInkTextWidePairs(benchmark::State& s) {
  mordavin::UseSixInkNarrowPairs(false);
  RunEngineOn(s, 3, TextBand(3));
  mordavin::UseSixInkNarrowPairs(true);
}
// The six-ink engine's block lookup alone (colour grid, smoothing,
// thresholds and lane words) over the photo-like line of BM_SixInk.
void BM_SixInkLookup(benchmark::State& state) {
  Page page(3, 720, 720, 1);
  if (!page.ok) {
    state.SkipWithError("the sample page could not be set up");
    return;
  }
  const std::vector<uint8_t> line = Ramp(3);
  const int stride = (kWidth + 7) / 8;
  std::vector<uint8_t> out(12 * static_cast<size_t>(stride));
  const uint8_t* inputs[4] = {line.data(), line.data()};
  uint8_t* outputs[2] = {out.data(), out.data() + 6 * static_cast<size_t>(stride)};
  // One call first, so that the page's six-ink tables are made.
  const mordavin::HalftoneLines lines{inputs, outputs, stride, 0, kWidth, 0, 2, 0, 0};
  if (mordavin::HalftoneObjectLines(page.h, lines) != 0) {
    state.SkipWithError("Halftone failed");
    return;
  }
  for (auto _ : state) {
    for (int l = 0; l < kLines; ++l) {
      if (!mordavin::SixInkLookupLine(*page.h, line.data(), page.h->defaultSelectorLine, kWidth, 0, l)) {
        state.SkipWithError("the block lookup does not suit the page");
        return;
      }
    }
  }
  Report(state, 6);
}
// The block lookup's word-permute form where the processor has the byte
// permutes (what a processor with AVX-512 BW but not VBMI runs), for the
// two forms in the same run.
template <typename Run>
void WithWordLookup(Run run) {
  mordavin::UseSixInkBlockBytes(false);
  run();
  mordavin::UseSixInkBlockBytes(true);
}
void BM_SixInkWordLookup(benchmark::State& s) {
  WithWordLookup([&] { RunEngine(s, 3, 720, 720, 1); });
}
void BM_SixInkTextWordLookup(benchmark::State& s) {
  WithWordLookup([&] { RunEngineOn(s, 3, TextBand(3)); });
}
void BM_SixInkLookupWords(benchmark::State& s) {
  WithWordLookup([&] { BM_SixInkLookup(s); });
}
// The two-bit kernels, with the share of two-line calls done again in
// 32-bit lanes (an error past 16 bits where the lines share their rows'
// entries, entries past the packed lanes' bounds where they do not) and,
// where they do not, the last call's check sum (the rows' largest entry
// plus the records' gain times the largest test error plus the largest
// half; at most 32767 fits).
void RunTwoBit(benchmark::State& s, int x, int y) {
  const uint64_t redone = mordavin::TwoBitPackedRedone() + mordavin::TwoBitSharedRedone();
  RunEngine(s, 0, x, y, 2);
  s.counters["redone"] =
      static_cast<double>(mordavin::TwoBitPackedRedone() + mordavin::TwoBitSharedRedone() - redone) /
      (static_cast<double>(s.iterations()) * (kLines / 2));
  if (mordavin::TwoBitSharedAvailable()) return;
  const mordavin::TwoBitPackedCall last = mordavin::LastTwoBitPackedCall();
  s.counters["rows"] = last.rowsMost;
  s.counters["tested"] = last.testedMost;
  s.counters["half"] = last.halfMost;
  Page page(0, 720, 720, 2);
  if (!page.ok) return;
  page.h->setup.xDpi = x;
  page.h->setup.yDpi = y;
  const uint8_t white[64] = {255};
  uint8_t out[16];
  const uint8_t* inputs[4] = {white};
  uint8_t* outputs[2] = {out};
  // One call to fill the page's pattern choices, then its records' gain.
  const mordavin::HalftoneLines one{inputs, outputs, 16, 0, 1, 0, 1, 0, 0};
  if (mordavin::HalftoneObjectLines(page.h, one) != 0) return;
  if (const mordavin::TwoBitFastTables* t = mordavin::CachedTwoBitFastTables(*page.h)) {
    s.counters["gain"] = t->packedGain;
    s.counters["check"] = last.rowsMost + static_cast<double>(t->packedGain) * last.testedMost + last.halfMost;
  }
}
void BM_TwoBitEqual(benchmark::State& s) { RunTwoBit(s, 720, 720); }
void BM_TwoBitTall(benchmark::State& s) { RunTwoBit(s, 360, 720); }
void BM_TwoBit720x360(benchmark::State& s) { RunTwoBit(s, 720, 360); }
void BM_TwoBitWide(benchmark::State& s) { RunTwoBit(s, 1440, 720); }
void BM_TwoBit2880x720(benchmark::State& s) { RunTwoBit(s, 2880, 720); }
// The same with each line's rows apart (the packed lanes), for the gain of
// sharing the entries between the lines in the same run.
template <typename Run>
void Separate(Run run) {
  mordavin::UseTwoBitShared(false);
  run();
  mordavin::UseTwoBitShared(true);
}
void BM_TwoBitEqualSeparate(benchmark::State& s) {
  Separate([&] { RunTwoBit(s, 720, 720); });
}
void BM_TwoBitWideSeparate(benchmark::State& s) {
  Separate([&] { RunTwoBit(s, 1440, 720); });
}
// The same with the rows' entries in 32-bit lanes only, for the packed
// lanes' gain in the same run.
template <typename Run>
void Unpacked(Run run) {
  mordavin::UseTwoBitShared(false);
  mordavin::UseTwoBitPacked(false);
  run();
  mordavin::UseTwoBitPacked(true);
  mordavin::UseTwoBitShared(true);
}
void BM_TwoBitEqualUnpacked(benchmark::State& s) {
  Unpacked([&] { RunEngine(s, 0, 720, 720, 2); });
}
void BM_TwoBitWideUnpacked(benchmark::State& s) {
  Unpacked([&] { RunEngine(s, 0, 1440, 720, 2); });
}
// The two-bit kernels with the lines of a call taken one by one, for the
// gain of taking them together in the same run.
template <typename Run>
void OneByOne(Run run) {
  mordavin::UseTwoBitPair(false);
  run();
  mordavin::UseTwoBitPair(true);
}
void BM_TwoBitEqualOneByOne(benchmark::State& s) {
  OneByOne([&] { RunEngine(s, 0, 720, 720, 2); });
}
void BM_TwoBitWideOneByOne(benchmark::State& s) {
  OneByOne([&] { RunEngine(s, 0, 1440, 720, 2); });
}
void BM_SixInkTwoBitEqual(benchmark::State& s) { RunEngine(s, 3, 720, 720, 2); }
void BM_SixInkTwoBitTall(benchmark::State& s) { RunEngine(s, 3, 720, 1440, 2); }
void BM_SixInkTwoBitWide(benchmark::State& s) { RunEngine(s, 3, 1440, 720, 2); }
void BM_SixInkTwoBit2880x720(benchmark::State& s) { RunEngine(s, 3, 2880, 720, 2); }
// The six-ink two-bit kernels' plain frame, the reference the fast one is
// tested against, for the gain in the same run.
void BM_SixInkTwoBitEqualPlain(benchmark::State& s) { RunEngine(s, 3, 720, 720, 2, true); }
void BM_SixInkTwoBitTallPlain(benchmark::State& s) { RunEngine(s, 3, 720, 1440, 2, true); }
void BM_SixInkTwoBitWidePlain(benchmark::State& s) { RunEngine(s, 3, 1440, 720, 2, true); }
void BM_SixInkTwoBit2880x720Plain(benchmark::State& s) { RunEngine(s, 3, 2880, 720, 2, true); }

// The baseline: Floyd-Steinberg, 7/16 right, 3/16, 5/16 and 1/16 below, in
// one forward pass per line, packing dots eight to a byte.
void BM_FloydSteinbergBaseline(benchmark::State& state) {
  const std::vector<uint8_t> line = Ramp(1);
  std::vector<int32_t> rows[2] = {std::vector<int32_t>(kWidth + 2), std::vector<int32_t>(kWidth + 2)};
  std::vector<uint8_t> out((kWidth + 7) / 8);
  for (auto _ : state) {
    for (int l = 0; l < kLines; ++l) {
      int32_t* cur = rows[l & 1].data() + 1;
      int32_t* below = rows[(l + 1) & 1].data() + 1;
      std::fill(below - 1, below + kWidth + 1, 0);
      uint32_t acc = 0;
      for (int x = 0; x < kWidth; ++x) {
        const int32_t v = (255 - line[x]) + (cur[x] >> 4);
        const int dot = v >= 128;
        const int32_t e = v - (dot ? 255 : 0);
        cur[x + 1] += 7 * e;
        below[x - 1] += 3 * e;
        below[x] += 5 * e;
        below[x + 1] += e;
        acc = (acc << 1) | static_cast<uint32_t>(dot);
        if ((x & 7) == 7) out[x >> 3] = static_cast<uint8_t>(acc);
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  Report(state, 1);
}

BENCHMARK(BM_FloydSteinbergBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingleInkGeneral)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingleInk1440x720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingleInkGeneralWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingleInk1440x720Window)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingleInkGeneralLineByLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingleInk1440x720LineByLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingleInkText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingleInkTextWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingleInkTextLineByLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkLineByLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkTextLineByLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkNarrow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkWidePairs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkTextWidePairs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkWordLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkTextWordLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkLookupWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkOneByOne)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkTextOneByOne)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkAvx2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkTextAvx2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkAvx2LineByLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkTextAvx2LineByLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkAvx2WidePairs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkSse2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkTextSse2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkScalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkTextScalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoBitEqual)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoBitTall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoBit720x360)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoBitWide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoBit2880x720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoBitEqualOneByOne)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoBitWideOneByOne)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoBitEqualSeparate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoBitWideSeparate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoBitEqualUnpacked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoBitWideUnpacked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkTwoBitEqual)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkTwoBitTall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkTwoBitWide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkTwoBit2880x720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkTwoBitEqualPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkTwoBitTallPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkTwoBitWidePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixInkTwoBit2880x720Plain)->Unit(benchmark::kMillisecond);

}  // namespace
