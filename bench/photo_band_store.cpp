// Pixels per second of the band store and copy sink: an image kept as bands
// of 64 lines, rendered in band rectangles of the sheet, as the replay core
// draws an uncorrected photograph.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "photo_bench.h"

namespace {

using namespace photo;
using photo_bench::Image;
using photo_bench::Session;

void BM_IdentityRender(benchmark::State& state) {
  const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
  const int32_t band = 64;
  Image image(w, h);
  // Eight grey levels, too few for the analysis to accept the picture.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) image.Line(y)[3 * x + c] = static_cast<uint8_t>((x + y) % 8 * 30 + 10);

  Session session(photo_bench::PhotoSettings(), image);
  CorrectionContext* context = session.context;
  ImageFormat in = image.Format(h);
  // Turned down by the analysis, the picture renders through the store alone.
  if (CorrectionAnalyzeBand(context, 0, 0, &in, image.bytes.data(), 1) != 0) state.SkipWithError("set-up failed");

  std::vector<uint8_t> destination(static_cast<size_t>(image.stride) * band);
  for (auto _ : state) {
    for (int32_t y = 0; y < h; y += band) {
      const int32_t lines = std::min(band, h - y);
      ImageFormat piece = image.Format(lines);
      CorrectionPutBand(context, 0, y, &piece, image.Line(y));
      CorrectionRenderRect(context, 0, y, w, lines, &piece, destination.data(), 0, y);
      CorrectionReleaseBands(context, 0, 0, w, h);
    }
    benchmark::DoNotOptimize(destination.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{w} * h);
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * w * h,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IdentityRender)->Args({3000, 2000})->Unit(benchmark::kMillisecond);

}  // namespace
