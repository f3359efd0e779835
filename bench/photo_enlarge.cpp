// Output megapixels per second of enlarging a 1000 x 700 photograph: by 2
// with the cubic method and by 3 with the edge-directed one, each plain and
// with the strongest sharpening taps, rendered in bands of 64 output lines
// as the replay core draws it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "photo_bench.h"

namespace {

using namespace photo;
using photo_bench::Image;

// An engine and a context that only enlarge: correction off, set up in mode
// 1 for an output height that asks for `factor`.
struct EnlargeSession {
  EnlargeSession(const Image& image, int32_t factor, int32_t level) {
    static int module;
    CorrectionSettings s = photo_bench::PhotoSettings();
    s.tone_mode = -1;
    s.effect = level < 0 ? -1 : 0;
    s.effect_level = std::max(level, 0);
    // Sharpening counts as a correction, so it needs an analysis; without it
    // the engine corrects nothing and sets the pipeline up at once.
    CorrectionOpenEngine(level < 0 ? 0 : 1, 1, &s, &engine, reinterpret_cast<HMODULE>(&module));
    CorrectionCreateContext(engine, nullptr, &context);
    ImageFormat in = image.Format(image.height);
    out = in;
    out.height = factor == 2 ? 4 * image.height : 8 * image.height;
    uint32_t resolution = 720u << 16;
    int32_t m[4];
    CorrectionSetupContext(context, 1, &in, &out, &resolution, 1, &m[0], &m[1], &m[2], &m[3], &this->factor, 1, 0);
    if (level >= 0) CorrectionAnalyzeBand(context, 0, 0, &in, image.bytes.data(), 1);
  }
  ~EnlargeSession() {
    CorrectionDestroyContext(context);
    CorrectionCloseEngine(engine);
  }
  EnlargeSession(const EnlargeSession&) = delete;
  EnlargeSession& operator=(const EnlargeSession&) = delete;

  CorrectionEngine* engine = nullptr;
  CorrectionContext* context = nullptr;
  ImageFormat out{};
  int32_t factor = 0;
};

void BM_Enlarge(benchmark::State& state) {
  const int32_t factor = static_cast<int32_t>(state.range(0)), level = static_cast<int32_t>(state.range(1));
  const int32_t w = 1000, h = 700, band = 64;
  Image image(w, h);
  std::mt19937 random(1);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int32_t base = 20 + 200 * (x + y) / (w + h) + static_cast<int32_t>(random() % 31) - 15;
      uint8_t* p = image.Line(y) + 3 * x;
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<uint8_t>(std::clamp<int32_t>(base + 10 * c + static_cast<int32_t>(random() % 7) - 3, 1, 254));
    }
  EnlargeSession session(image, factor, level);
  if (session.factor != factor) {
    state.SkipWithError("the set-up did not choose the factor");
    return;
  }
  const int32_t ew = session.out.width, eh = session.out.height;
  const int32_t stride = (3 * ew + 3) / 4 * 4;
  std::vector<uint8_t> destination(static_cast<size_t>(stride) * band);
  ImageFormat in = image.Format(h);
  CorrectionPutBand(session.context, 0, 0, &in, image.bytes.data());
  int32_t rendered = 0;
  for (auto _ : state) {
    for (int32_t y = 0; y < eh; y += band) {
      ImageFormat rect{ew, std::min(band, eh - y), 24, kLayoutBgr, stride, {}};
      rendered += CorrectionRenderRect(session.context, 0, y, ew, rect.height, &rect, destination.data(), 0, y) == 0;
    }
    benchmark::DoNotOptimize(destination.data());
  }
  if (rendered == 0) state.SkipWithError("nothing rendered");
  state.counters["Mpixels/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * ew * eh / 1e6, benchmark::Counter::kIsRate);
}
// Arguments: factor (2 cubic, 3 edge-directed), sharpness level (-1 none).
BENCHMARK(BM_Enlarge)->ArgNames({"factor", "level"})->Args({2, -1})->Args({2, 10})->Args({3, -1})->Args({3, 10})
    ->Unit(benchmark::kMillisecond);

}  // namespace
