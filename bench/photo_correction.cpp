// Megapixels per second of the whole correction of a photograph: analysis of
// its bands, then tone and colour over the noise filter, rendered band by
// band as the replay core draws it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "photo/correction.h"

namespace {

using namespace photo;

void BM_CorrectPhotograph(benchmark::State& state) {
  const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
  const int32_t band = 64;
  const int32_t stride = (3 * w + 3) / 4 * 4;
  std::vector<uint8_t> image(static_cast<size_t>(stride) * h);
  std::mt19937 random(1);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Grain mostly in the lightness, a little in the colour, as in a photograph.
      const int32_t base = 20 + 200 * (x + y) / (w + h) + static_cast<int32_t>(random() % 31) - 15;
      uint8_t* p = &image[static_cast<size_t>(y) * stride + 3 * x];
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<uint8_t>(std::clamp<int32_t>(base + 10 * c + static_cast<int32_t>(random() % 7) - 3, 1, 254));
    }
  CorrectionSettings s{};
  s.size = sizeof s;
  s.kind = 1;
  s.tone_mode = 0;
  s.effect = -1;
  s.noise_filter = 1;
  static int module;
  std::vector<uint8_t> destination(static_cast<size_t>(stride) * band);
  int32_t corrected = 0;
  for (auto _ : state) {
    CorrectionEngine* engine = nullptr;
    CorrectionContext* context = nullptr;
    CorrectionOpenEngine(1, 1, &s, &engine, reinterpret_cast<HMODULE>(&module));
    CorrectionCreateContext(engine, nullptr, &context);
    ImageFormat in{w, h, 24, kLayoutBgr, stride, {}};
    ImageFormat out = in;
    uint32_t resolution = 720u << 16;
    int32_t m[4], factor;
    CorrectionSetupContext(context, 0, &in, &out, &resolution, 1, &m[0], &m[1], &m[2], &m[3], &factor, 0, 0);
    for (int32_t y = 0; y < h; y += band) {
      ImageFormat piece{w, std::min(band, h - y), 24, kLayoutBgr, stride, {}};
      CorrectionAnalyzeBand(context, 0, y, &piece, image.data() + static_cast<size_t>(y) * stride, y + band >= h);
    }
    CorrectionPutBand(context, 0, 0, &in, image.data());
    for (int32_t y = 0; y < h; y += band) {
      ImageFormat rect{w, std::min(band, h - y), 24, kLayoutBgr, stride, {}};
      corrected += CorrectionRenderRect(context, 0, y, w, rect.height, &rect, destination.data(), 0, y) == 0;
    }
    CorrectionReleaseBands(context, 0, 0, w, h);
    benchmark::DoNotOptimize(destination.data());
    CorrectionDestroyContext(context);
    CorrectionCloseEngine(engine);
  }
  if (corrected == 0) state.SkipWithError("nothing rendered");
  state.counters["Mpixels/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * w * h / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CorrectPhotograph)->Args({3000, 2000})->Unit(benchmark::kMillisecond);

}  // namespace
