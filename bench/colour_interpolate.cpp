// Interpolate over 10 megapixels of photo-like RGB (a noisy gradient) through
// 17- and 33-point grids to 4 and 6 inks: the reference interpolator, the
// table-driven fast path and, in the same run, Little CMS 2 transforming the
// same pixels through a CLUT of the same grid and channels. Then the colour
// matcher's whole per-pixel path as the product runs it (the page colour
// adjustment over four-byte pixels, then the fast interpolator), beside
// Little CMS 2 running the same curves and the same CLUT.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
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
};

Table MakeTable(int points, int inks) {
  Table t;
  t.bp = colourdata::EvenBreakpoints(points);
  t.nodes.resize(static_cast<size_t>(points) * points * points * inks);
  std::mt19937 rng(points * 100 + inks);
  for (uint8_t& v : t.nodes) v = static_cast<uint8_t>(rng());
  t.view = mordavin::GridView{t.nodes.data(), points, points, points, 1, inks, t.bp.data(), t.bp.data(), t.bp.data()};
  return t;
}

constexpr mordavin::ChannelOrder kRgb{3, 0, 1, 2};

void Report(benchmark::State& state) {
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                                               benchmark::Counter::kIsRate);
}

void BM_InterpolateReference(benchmark::State& state) {
  const Table t = MakeTable(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const auto& in = Pixels();
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * t.view.ch);
  for (auto _ : state) {
    mordavin::Interpolate(t.view, kRgb, kWidth * kHeight, in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  Report(state);
}

void BM_InterpolateFast(benchmark::State& state) {
  const Table t = MakeTable(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const auto fast = mordavin::MakeFastInterpolator(t.view);
  const auto& in = Pixels();
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * t.view.ch);
  for (auto _ : state) {
    fast->Run(kRgb, kWidth * kHeight, in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  Report(state);
}

#ifdef HAVE_LCMS2
// A device link RGB -> inks whose only stage is the same CLUT.
void BM_LittleCms(benchmark::State& state) {
  const int points = static_cast<int>(state.range(0)), inks = static_cast<int>(state.range(1));
  const Table t = MakeTable(points, inks);
  std::vector<cmsUInt16Number> clut(t.nodes.size());
  for (size_t i = 0; i < clut.size(); ++i) clut[i] = static_cast<cmsUInt16Number>(t.nodes[i] * 257);
  cmsHPROFILE link = cmsCreateProfilePlaceholder(nullptr);
  cmsSetDeviceClass(link, cmsSigLinkClass);
  cmsSetColorSpace(link, cmsSigRgbData);
  cmsSetPCS(link, inks == 4 ? cmsSigCmykData : cmsSigMCH6Data);
  cmsSetProfileVersion(link, 4.3);
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, inks);
  cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, cmsStageAllocCLut16bit(nullptr, points, 3, inks, clut.data()));
  cmsWriteTag(link, cmsSigAToB0Tag, pipeline);
  const cmsUInt32Number out_format = inks == 4 ? TYPE_CMYK_8 : TYPE_CMYK6_8;
  cmsHTRANSFORM transform =
      cmsCreateTransform(link, TYPE_RGB_8, nullptr, out_format, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
  if (transform == nullptr) {
    state.SkipWithError("no transform");
    return;
  }
  const auto& in = Pixels();
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * inks);
  for (auto _ : state) {
    cmsDoTransform(transform, in.data(), out.data(), kWidth * kHeight);
    benchmark::DoNotOptimize(out.data());
  }
  Report(state);
  cmsDeleteTransform(transform);
  cmsPipelineFree(pipeline);
  cmsCloseProfile(link);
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
// saturation and a channel offset.
mordavin::ColourAdjustment* PageAdjustment() {
  ColourSetup setup{};
  setup.brightness = 10;
  setup.contrast = 15;
  setup.saturation = 20;
  setup.offset2 = -5;
  mordavin::ColourAdjustment* adjust = nullptr;
  return mordavin::ColourAdjustBuild(&setup, 3, &adjust) == 0 ? adjust : nullptr;
}

// The colour matcher's per-pixel path, line by line: adjust, then interpolate.
void BM_ColourMatcherPath(benchmark::State& state) {
  const Table t = MakeTable(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const auto fast = mordavin::MakeFastInterpolator(t.view);
  mordavin::ColourAdjustment* adjust = PageAdjustment();
  if (!fast || adjust == nullptr) {
    state.SkipWithError("set-up failed");
    return;
  }
  const auto& in = PixelsXrgb();
  std::vector<uint8_t> line(static_cast<size_t>(kWidth) * 4);
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * t.view.ch);
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      mordavin::ColourAdjustApply(adjust, kWidth, &in[static_cast<size_t>(y) * kWidth * 4], line.data());
      fast->Run(mordavin::kOrderXrgb, kWidth, line.data(), &out[static_cast<size_t>(y) * kWidth * t.view.ch]);
    }
    benchmark::DoNotOptimize(out.data());
  }
  Report(state);
  mordavin::ColourAdjustFree(adjust);
}
BENCHMARK(BM_ColourMatcherPath)->ArgsProduct({{17, 33}, {4, 6}})->Unit(benchmark::kMillisecond);

#ifdef HAVE_LCMS2
// Little CMS 2 on the same four-byte pixels: the page adjustment's three
// curves as a curve stage, then the same CLUT.
void BM_LittleCmsPath(benchmark::State& state) {
  const int points = static_cast<int>(state.range(0)), inks = static_cast<int>(state.range(1));
  const Table t = MakeTable(points, inks);
  mordavin::ColourAdjustment* adjust = PageAdjustment();
  if (adjust == nullptr) {
    state.SkipWithError("set-up failed");
    return;
  }
  cmsToneCurve* curves[3];
  for (int k = 0; k < 3; ++k) {
    cmsUInt16Number values[256];
    for (int j = 0; j < 256; ++j) values[j] = static_cast<cmsUInt16Number>(adjust->curves[k][j] * 257);
    curves[k] = cmsBuildTabulatedToneCurve16(nullptr, 256, values);
  }
  mordavin::ColourAdjustFree(adjust);
  std::vector<cmsUInt16Number> clut(t.nodes.size());
  for (size_t i = 0; i < clut.size(); ++i) clut[i] = static_cast<cmsUInt16Number>(t.nodes[i] * 257);
  cmsHPROFILE link = cmsCreateProfilePlaceholder(nullptr);
  cmsSetDeviceClass(link, cmsSigLinkClass);
  cmsSetColorSpace(link, cmsSigRgbData);
  cmsSetPCS(link, inks == 4 ? cmsSigCmykData : cmsSigMCH6Data);
  cmsSetProfileVersion(link, 4.3);
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, inks);
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocCLut16bit(nullptr, points, 3, inks, clut.data()));
  cmsWriteTag(link, cmsSigAToB0Tag, pipeline);
  const cmsUInt32Number out_format = inks == 4 ? TYPE_CMYK_8 : TYPE_CMYK6_8;
  cmsHTRANSFORM transform =
      cmsCreateTransform(link, TYPE_ARGB_8, nullptr, out_format, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
  if (transform == nullptr) {
    state.SkipWithError("no transform");
    return;
  }
  const auto& in = PixelsXrgb();
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * inks);
  for (auto _ : state) {
    cmsDoTransform(transform, in.data(), out.data(), kWidth * kHeight);
    benchmark::DoNotOptimize(out.data());
  }
  Report(state);
  cmsDeleteTransform(transform);
  cmsPipelineFree(pipeline);
  cmsCloseProfile(link);
  for (cmsToneCurve* c : curves) cmsFreeToneCurve(c);
}
BENCHMARK(BM_LittleCmsPath)->ArgsProduct({{17, 33}, {4, 6}})->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_InterpolateFast)->ArgsProduct({{17, 33}, {4, 6}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterpolateReference)->ArgsProduct({{17, 33}, {4, 6}})->Unit(benchmark::kMillisecond);

}  // namespace
