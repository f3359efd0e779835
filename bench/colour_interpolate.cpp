// Interpolate over 10 megapixels of photo-like RGB (a noisy gradient) through
// 17- and 33-point grids to 4 and 6 inks: the reference interpolator, the
// table-driven fast path and, in the same run, Little CMS 2 transforming the
// same pixels through a CLUT of the same grid and channels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "colour_resource_writer.h"
#include "interpolate.h"

#if __has_include(<lcms2.h>)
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
  const mordavin::FastInterpolator fast(t.view);
  const auto& in = Pixels();
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * t.view.ch);
  for (auto _ : state) {
    fast.Run(kRgb, kWidth * kHeight, in.data(), out.data());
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

BENCHMARK(BM_InterpolateFast)->ArgsProduct({{17, 33}, {4, 6}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterpolateReference)->ArgsProduct({{17, 33}, {4, 6}})->Unit(benchmark::kMillisecond);

}  // namespace
