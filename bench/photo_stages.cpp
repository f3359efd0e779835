// Megapixels per second of the whole correction of a photograph with the
// effect stages: analysis of its bands, then the chain rendered band by band
// as the replay core draws it. Tone alone is the measure to compare with;
// sharpness runs over tone and the noise filter, every stage a chain can
// hold, and soft focus and the texture over tone. The identity render of
// the same program is BM_IdentityRender.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine.h"
#include "photo_bench.h"
#include "photo_tiles.h"

namespace {

using namespace photo;
using photo_bench::Image;

// The data library's tiles, made in memory.
struct Tiles {
  std::vector<uint8_t> tile[5];
  Tiles() {
    for (int id = 1; id <= 4; ++id) tile[id] = photodata::MakeTile(id);
  }
};
const Tiles& AllTiles() {
  static const Tiles tiles;
  return tiles;
}
bool LoadTile(HMODULE, int id, TileSlot* slot) {
  const std::vector<uint8_t>& t = AllTiles().tile[id];
  slot->data = t.data();
  slot->size = static_cast<uint32_t>(t.size());
  return true;
}
void ReleaseTile(TileSlot*) {}
const TileLoader kLoader{LoadTile, ReleaseTile};

Image Photograph(int32_t w, int32_t h) {
  Image image(w, h);
  std::mt19937 random(1);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int32_t base = 20 + 200 * (x + y) / (w + h) + static_cast<int32_t>(random() % 31) - 15;
      uint8_t* p = image.Line(y) + 3 * x;
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<uint8_t>(std::clamp<int32_t>(base + 10 * c + static_cast<int32_t>(random() % 7) - 3, 1, 254));
    }
  return image;
}

// range(0): the effect (-1 none, 0 sharpness, 1 soft focus, 2 texture);
// range(1): the noise filter.
void BM_CorrectWithStages(benchmark::State& state) {
  const int32_t w = 3000, h = 2000, band = 64;
  Image image = Photograph(w, h);
  CorrectionSettings s = photo_bench::PhotoSettings();
  s.effect = static_cast<int32_t>(state.range(0));
  s.effect_level = 5;
  s.noise_filter = static_cast<int32_t>(state.range(1));
  std::vector<uint8_t> destination(static_cast<size_t>(image.stride) * band);
  int32_t corrected = 0;
  static int module;
  for (auto _ : state) {
    CorrectionEngine* engine = nullptr;
    CorrectionContext* context = nullptr;
    if (CreateEngine(1, 1, &s, reinterpret_cast<HMODULE>(&module), kLoader, &engine) != 0) break;
    ImageFormat in = image.Format(h), out = in;
    uint32_t resolution = 720u << 16;
    int32_t m[4], factor;
    CorrectionCreateContext(engine, nullptr, &context);
    CorrectionSetupContext(context, 0, &in, &out, &resolution, 1, &m[0], &m[1], &m[2], &m[3], &factor, 0, 0);
    for (int32_t y = 0; y < h; y += band) {
      ImageFormat piece = image.Format(std::min(band, h - y));
      CorrectionAnalyzeBand(context, 0, y, &piece, image.bytes.data() + static_cast<size_t>(y) * image.stride,
                            y + band >= h);
    }
    CorrectionPutBand(context, 0, 0, &in, image.bytes.data());
    for (int32_t y = 0; y < h; y += band) {
      ImageFormat rect = image.Format(std::min(band, h - y));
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
BENCHMARK(BM_CorrectWithStages)
    ->ArgNames({"effect", "noise"})
    ->Args({-1, 0})  // tone alone
    ->Args({0, 1})   // sharpness over tone and the noise filter
    ->Args({1, 0})   // soft focus over tone
    ->Args({2, 0})   // texture over tone
    ->Unit(benchmark::kMillisecond);

}  // namespace
