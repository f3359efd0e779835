// Interpolate over 10 megapixels of photo-like RGB (a noisy gradient) through
// 17- and 33-point grids to 4 and 6 inks: the reference interpolator, the
// table-driven fast path and, in the same run, Little CMS 2 transforming the
// same pixels through a CLUT of the same grid and channels. Then the colour
// matcher's whole per-pixel path as the product runs it (the page colour
// adjustment over four-byte pixels, then the fast interpolator), beside
// Little CMS 2 running the same curves and the same CLUT. Every set-up (the
// tables, the adjustment, the peer's transforms, the output buffers) is made
// once per argument pair and kept, however often the framework runs a case.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "colour_adjust.h"
#include "colour_resource_writer.h"
#include "interpolate.h"

#ifdef COLOUR_BENCH_LCMS2
#include <lcms2.h>
#define HAVE_LCMS2 1
#endif

namespace {

constexpr int kWidth = 4000, kHeight = 2500;  // 10 megapixels

// A gradient with per-pixel noise, so that neighbouring pixels rarely fall in
// the same grid cell and no last-pixel cache helps.
const std::vector<uint8_t>& Pixels() {
  static const std::vector<uint8_t> pixels = [] {
    std::vector<uint8_t> p(static_cast<size_t>(kWidth) * kHeight * 3);
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> noise(-24, 24);
    size_t i = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const int base[3] = {x * 255 / kWidth, y * 255 / kHeight, (x + y) * 255 / (kWidth + kHeight)};
        for (int c = 0; c < 3; ++c) p[i++] = static_cast<uint8_t>(std::clamp(base[c] + noise(rng), 0, 255));
      }
    }
    return p;
  }();
  return pixels;
}

struct Table {
  std::vector<uint8_t> bp, nodes;
  mordavin::GridView view;
  mordavin::FastInterpolatorPtr fast;
  std::vector<uint8_t> out;  // one output buffer per table
};

// One table per (points, inks), made at its first use.
Table& TableFor(int points, int inks) {
  static std::map<std::pair<int, int>, std::unique_ptr<Table>> tables;
  std::unique_ptr<Table>& t = tables[{points, inks}];
  if (!t) {
    t = std::make_unique<Table>();
    t->bp = colourdata::EvenBreakpoints(points);
    t->nodes.resize(static_cast<size_t>(points) * points * points * inks);
    std::mt19937 rng(points * 100 + inks);
    for (uint8_t& v : t->nodes) v = static_cast<uint8_t>(rng());
    t->view =
        mordavin::GridView{t->nodes.data(), points, points, points, 1, inks, t->bp.data(), t->bp.data(), t->bp.data()};
    t->fast = mordavin::MakeFastInterpolator(t->view);
    t->out.resize(static_cast<size_t>(kWidth) * kHeight * inks);
  }
  return *t;
}
Table& TableFor(const benchmark::State& state) {
  return TableFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}

constexpr mordavin::ChannelOrder kRgb{3, 0, 1, 2};

void Report(benchmark::State& state) {
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                                               benchmark::Counter::kIsRate);
}

void BM_InterpolateReference(benchmark::State& state) {
  Table& t = TableFor(state);
  const auto& in = Pixels();
  for (auto _ : state) {
    mordavin::Interpolate(t.view, kRgb, kWidth * kHeight, in.data(), t.out.data());
    benchmark::DoNotOptimize(t.out.data());
  }
  Report(state);
}

void BM_InterpolateFast(benchmark::State& state) {
  Table& t = TableFor(state);
  if (!t.fast) {
    state.SkipWithError("set-up failed");
    return;
  }
  const auto& in = Pixels();
  for (auto _ : state) {
    t.fast->Run(kRgb, kWidth * kHeight, in.data(), t.out.data());
    benchmark::DoNotOptimize(t.out.data());
  }
  Report(state);
}

#ifdef HAVE_LCMS2
// A device link RGB -> inks whose stages are the given curves (none: no
// curve stage) and the table as a 16-bit CLUT, as one transform from the
// input format; kept per (points, inks, curves or not).
cmsHTRANSFORM LinkFor(int points, int inks, cmsToneCurve* const* curves, cmsUInt32Number in_format) {
  static std::map<std::pair<std::pair<int, int>, bool>, cmsHTRANSFORM> links;
  cmsHTRANSFORM& transform = links[{{points, inks}, curves != nullptr}];
  if (transform) return transform;
  const Table& t = TableFor(points, inks);
  std::vector<cmsUInt16Number> clut(t.nodes.size());
  for (size_t i = 0; i < clut.size(); ++i) clut[i] = static_cast<cmsUInt16Number>(t.nodes[i] * 257);
  cmsHPROFILE link = cmsCreateProfilePlaceholder(nullptr);
  cmsSetDeviceClass(link, cmsSigLinkClass);
  cmsSetColorSpace(link, cmsSigRgbData);
  cmsSetPCS(link, inks == 4 ? cmsSigCmykData : cmsSigMCH6Data);
  cmsSetProfileVersion(link, 4.3);
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, inks);
  if (curves) cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocCLut16bit(nullptr, points, 3, inks, clut.data()));
  cmsWriteTag(link, cmsSigAToB0Tag, pipeline);
  const cmsUInt32Number out_format = inks == 4 ? TYPE_CMYK_8 : TYPE_CMYK6_8;
  transform = cmsCreateTransform(link, in_format, nullptr, out_format, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
  cmsPipelineFree(pipeline);
  cmsCloseProfile(link);
  return transform;
}

void BM_LittleCms(benchmark::State& state) {
  Table& t = TableFor(state);
  cmsHTRANSFORM transform = LinkFor(static_cast<int>(state.range(0)), t.view.ch, nullptr, TYPE_RGB_8);
  if (transform == nullptr) {
    state.SkipWithError("no transform");
    return;
  }
  const auto& in = Pixels();
  for (auto _ : state) {
    cmsDoTransform(transform, in.data(), t.out.data(), kWidth * kHeight);
    benchmark::DoNotOptimize(t.out.data());
  }
  Report(state);
}
BENCHMARK(BM_LittleCms)->ArgsProduct({{17, 33}, {4, 6}})->Unit(benchmark::kMillisecond);
#endif

// The same pixels with a fourth byte in front, as the colour matcher reads
// its lines (R, G, B at bytes 1, 2, 3).
const std::vector<uint8_t>& PixelsXrgb() {
  static const std::vector<uint8_t> pixels = [] {
    const auto& rgb = Pixels();
    std::vector<uint8_t> p(static_cast<size_t>(kWidth) * kHeight * 4);
    for (size_t i = 0, n = static_cast<size_t>(kWidth) * kHeight; i < n; ++i) {
      p[i * 4] = 0;
      std::copy(&rgb[i * 3], &rgb[i * 3] + 3, &p[i * 4 + 1]);
    }
    return p;
  }();
  return pixels;
}

// A page colour adjustment that changes every step: brightness, contrast,
// saturation and a channel offset; made once.
const mordavin::ColourAdjustment* PageAdjustment() {
  static mordavin::ColourAdjustment* adjust = [] {
    ColourSetup setup{};
    setup.brightness = 10;
    setup.contrast = 15;
    setup.saturation = 20;
    setup.offset2 = -5;
    mordavin::ColourAdjustment* a = nullptr;
    return mordavin::ColourAdjustBuild(&setup, 3, &a) == 0 ? a : nullptr;
  }();
  return adjust;
}

// The colour matcher's per-pixel path as the LUT rebuild runs it, line by
// line: the adjusted pixels through the fast interpolator in one pass.
void BM_ColourMatcherPath(benchmark::State& state) {
  Table& t = TableFor(state);
  const mordavin::ColourAdjustment* adjust = PageAdjustment();
  if (!t.fast || adjust == nullptr) {
    state.SkipWithError("set-up failed");
    return;
  }
  const auto& in = PixelsXrgb();
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      t.fast->RunAdjusted(*adjust, kWidth, &in[static_cast<size_t>(y) * kWidth * 4],
                          &t.out[static_cast<size_t>(y) * kWidth * t.view.ch]);
    }
    benchmark::DoNotOptimize(t.out.data());
  }
  Report(state);
}
BENCHMARK(BM_ColourMatcherPath)->ArgsProduct({{17, 33}, {4, 6}})->Unit(benchmark::kMillisecond);

#ifdef HAVE_LCMS2
// Little CMS 2 on the same four-byte pixels: the page adjustment's three
// curves as a curve stage, then the same CLUT.
void BM_LittleCmsPath(benchmark::State& state) {
  Table& t = TableFor(state);
  const mordavin::ColourAdjustment* adjust = PageAdjustment();
  if (adjust == nullptr) {
    state.SkipWithError("set-up failed");
    return;
  }
  static cmsToneCurve* curves[3] = {};
  if (!curves[0]) {
    for (int k = 0; k < 3; ++k) {
      cmsUInt16Number values[256];
      for (int j = 0; j < 256; ++j) values[j] = static_cast<cmsUInt16Number>(adjust->curves[k][j] * 257);
      curves[k] = cmsBuildTabulatedToneCurve16(nullptr, 256, values);
    }
  }
  cmsHTRANSFORM transform = LinkFor(static_cast<int>(state.range(0)), t.view.ch, curves, TYPE_ARGB_8);
  if (transform == nullptr) {
    state.SkipWithError("no transform");
    return;
  }
  const auto& in = PixelsXrgb();
  for (auto _ : state) {
    cmsDoTransform(transform, in.data(), t.out.data(), kWidth * kHeight);
    benchmark::DoNotOptimize(t.out.data());
  }
  Report(state);
}
BENCHMARK(BM_LittleCmsPath)->ArgsProduct({{17, 33}, {4, 6}})->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_InterpolateFast)->ArgsProduct({{17, 33}, {4, 6}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterpolateReference)->ArgsProduct({{17, 33}, {4, 6}})->Unit(benchmark::kMillisecond);

}  // namespace
