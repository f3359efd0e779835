// Pixels per second of the band store and copy sink: an image kept as bands
// of 64 lines, rendered in band rectangles of the sheet, as the replay core
// draws an uncorrected photograph.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "photo/correction.h"

namespace {

using namespace photo;

void BM_IdentityRender(benchmark::State& state) {
  const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
  const int32_t band = 64;
  const int32_t stride = (3 * w + 3) / 4 * 4;
  std::vector<uint8_t> image(static_cast<size_t>(stride) * h);
  // Eight grey levels, too few for the analysis to accept the picture.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) image[static_cast<size_t>(y) * stride + 3 * x + c] = static_cast<uint8_t>((x + y) % 8 * 30 + 10);

  CorrectionSettings s{};
  s.size = sizeof s;
  s.kind = 1;
  s.tone_mode = 0;
  s.effect = -1;
  static int module;
  CorrectionEngine* engine = nullptr;
  CorrectionContext* context = nullptr;
  CorrectionOpenEngine(1, 1, &s, &engine, reinterpret_cast<HMODULE>(&module));
  CorrectionCreateContext(engine, nullptr, &context);
  ImageFormat in{w, h, 24, kLayoutBgr, stride, {}};
  ImageFormat out = in;
  uint32_t resolution = 720u << 16;
  int32_t m[4], factor;
  CorrectionSetupContext(context, 0, &in, &out, &resolution, 1, &m[0], &m[1], &m[2], &m[3], &factor, 0, 0);
  // Turned down by the analysis, the picture renders through the store alone.
  if (CorrectionAnalyzeBand(context, 0, 0, &in, image.data(), 1) != 0) state.SkipWithError("set-up failed");

  std::vector<uint8_t> destination(static_cast<size_t>(stride) * band);
  for (auto _ : state) {
    for (int32_t y = 0; y < h; y += band) {
      const int32_t lines = std::min(band, h - y);
      ImageFormat piece{w, lines, 24, kLayoutBgr, stride, {}};
      CorrectionPutBand(context, 0, y, &piece, image.data() + static_cast<size_t>(y) * stride);
      CorrectionRenderRect(context, 0, y, w, lines, &piece, destination.data(), 0, y);
      CorrectionReleaseBands(context, 0, 0, w, h);
    }
    benchmark::DoNotOptimize(destination.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{w} * h);
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * w * h,
                                                  benchmark::Counter::kIsRate);
  CorrectionDestroyContext(context);
  CorrectionCloseEngine(engine);
}
BENCHMARK(BM_IdentityRender)->Args({3000, 2000})->Unit(benchmark::kMillisecond);

}  // namespace
