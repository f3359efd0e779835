// Megapixels per second of the whole correction of a photograph: analysis of
// its bands, then tone and colour over the noise filter, rendered band by
// band as the replay core draws it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "photo_bench.h"

namespace {

using namespace photo;
using photo_bench::Image;
using photo_bench::Session;

void BM_CorrectPhotograph(benchmark::State& state) {
  const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
  const int32_t band = 64;
  Image image(w, h);
  std::mt19937 random(1);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Grain mostly in the lightness, a little in the colour, as in a photograph.
      const int32_t base = 20 + 200 * (x + y) / (w + h) + static_cast<int32_t>(random() % 31) - 15;
      uint8_t* p = image.Line(y) + 3 * x;
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<uint8_t>(std::clamp<int32_t>(base + 10 * c + static_cast<int32_t>(random() % 7) - 3, 1, 254));
    }
  CorrectionSettings s = photo_bench::PhotoSettings();
  s.noise_filter = 1;
  std::vector<uint8_t> destination(static_cast<size_t>(image.stride) * band);
  int32_t corrected = 0;
  for (auto _ : state) {
    Session session(s, image);
    CorrectionContext* context = session.context;
    for (int32_t y = 0; y < h; y += band) {
      ImageFormat piece = image.Format(std::min(band, h - y));
      CorrectionAnalyzeBand(context, 0, y, &piece, image.Line(y), y + band >= h);
    }
    ImageFormat in = image.Format(h);
    CorrectionPutBand(context, 0, 0, &in, image.bytes.data());
    for (int32_t y = 0; y < h; y += band) {
      ImageFormat rect = image.Format(std::min(band, h - y));
      corrected += CorrectionRenderRect(context, 0, y, w, rect.height, &rect, destination.data(), 0, y) == 0;
    }
    CorrectionReleaseBands(context, 0, 0, w, h);
    benchmark::DoNotOptimize(destination.data());
  }
  if (corrected == 0) state.SkipWithError("nothing rendered");
  state.counters["Mpixels/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * w * h / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CorrectPhotograph)->Args({3000, 2000})->Unit(benchmark::kMillisecond);

}  // namespace
