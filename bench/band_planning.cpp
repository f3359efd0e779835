// Cost per record of planning a sheet and bucketing its records into band
// cells, and of walking the cells band by band: a page of small text-like
// records, and one of large images. The cost per record should not grow
// with the record count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "band_cells.h"
#include "band_planner.h"
#include "dirty_rect.h"
#include "page_source.h"
#include "record_stream.h"

namespace {

using namespace tessaril;

// A4 at 600 dpi: 4960 x 7016 device pixels, 32-line colour bands.
constexpr int32_t kWidth = 4960, kHeight = 7016;

// Records held in memory: a tag and bounds, nothing to load.
class MemorySource : public PageSource {
 public:
  MemorySource(int64_t count, bool large) : PageSource(nullptr) {
    std::mt19937 rng(7);
    const int32_t w = large ? 2400 : 40, h = large ? 1800 : 50;
    std::uniform_int_distribution<int32_t> x(0, kWidth - w), y(0, kHeight - h);
    for (int64_t i = 0; i < count; ++i) {
      // Text-like pages group their characters in state groups of ten.
      uint16_t tag = 0x0102;
      if (!large && i % 12 == 0) tag = kSetStateTag;
      if (!large && i % 12 == 11) tag = kClearStateTag;
      const int32_t l = x(rng), t = y(rng);
      tags.push_back(tag);
      bounds.push_back(RecordRect{l, t, l + w, t + h});
    }
  }
  void Open() override {}
  void Close() override {}
  uint32_t RecordCount() const override { return static_cast<uint32_t>(tags.size()); }
  uint16_t RecordType(uint32_t i) override { return tags[i]; }
  void RecordBounds(uint32_t i, RecordRect* out) override { *out = bounds[i]; }
  void PreparePage(HGLOBAL, PropertyLibraryBinder*, int) override {}
  void ReleasePage() override {}
  int LoadRecord(uint32_t) override { return 1; }
  void UnloadRecord(uint32_t) override {}
  void UnloadAll() override {}
  const void* GetRecord(uint32_t, DrawRecordKind*) override { return nullptr; }

  std::vector<uint16_t> tags;
  std::vector<RecordRect> bounds;
};

// Plans the sheet and buckets every record: what a sheet costs before its
// first band is drawn.
void BM_PlanAndBucket(benchmark::State& state) {
  const int64_t records = state.range(0);
  MemorySource source(records, state.range(1) != 0);
  const IntPair size{kWidth, kHeight}, res{600, 600};
  const PagePlacement placement{0, 0, 0, 0, kWidth, kHeight};
  for (auto _ : state) {
    ColorBandPlanner planner;
    planner.Init(kBandsTopDown, &size, &res, &res);
    DirtyRectTracker tracker(planner);
    BandCellSet cells(planner);
    cells.Bucket(source, placement, tracker);
    benchmark::DoNotOptimize(cells.CellAt(0).start.data());
  }
  state.SetItemsProcessed(state.iterations() * records);
}

// Walks the bucketed cells through every band, as the band loop does.
void BM_BandPass(benchmark::State& state) {
  const int64_t records = state.range(0);
  MemorySource source(records, state.range(1) != 0);
  const IntPair size{kWidth, kHeight}, res{600, 600};
  ColorBandPlanner planner;
  planner.Init(kBandsTopDown, &size, &res, &res);
  DirtyRectTracker tracker(planner);
  BandCellSet cells(planner);
  cells.Bucket(source, PagePlacement{0, 0, 0, 0, kWidth, kHeight}, tracker);
  for (auto _ : state) {
    size_t active = 0;
    cells.Rewind();
    for (int32_t k = 0; k < planner.BandCount(); ++k) {
      if (k) cells.Advance();
      active += cells.ActiveList().size();
    }
    benchmark::DoNotOptimize(active);
  }
  state.SetItemsProcessed(state.iterations() * records);
}

// {records, large}: small records at 10^3, 10^4 and 10^5, and 1000 large ones.
BENCHMARK(BM_PlanAndBucket)->Args({1000, 0})->Args({10000, 0})->Args({100000, 0})->Args({1000, 1});
BENCHMARK(BM_BandPass)->Args({1000, 0})->Args({10000, 0})->Args({100000, 0})->Args({1000, 1});

}  // namespace
