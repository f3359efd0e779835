// Fills and copies on the resolution-converting and the tag-plane surface
// beside the plain 24-bit surface, into a band of 4800 x 256 device pixels,
// in megapixels of output per second. Every case draws the whole band; the
// resampled cases draw the journal block that covers it, with a source of
// that block's size (as a band loop meets it). The argument is the
// fast-path switch (1 fast, 0 reference only).
//
// The copies also give `src_B/px`, the source bytes per output pixel the
// copy must bring in (every 64-byte line of each source row the band shows:
// dropped rows are never read, but a row's pixels share lines), and the
// `floor_` cases move the same bytes with memcpy alone: each source row the
// band shows read once, each band row written once. They are the memory
// bound of the copy beside them. The `_vs_floor` cases run a converting copy
// and its floor band for band in turn and give the ratio of their rates in
// that run (`vs_floor`; the target is 0.8 or more).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "raster/pmp.h"

namespace {

using namespace raster;

constexpr int kWidth = 4800, kHeight = 256;
constexpr double kMegapixels = kWidth * kHeight / 1e6;

void Rate(benchmark::State& state) {
  state.counters["Mpix/s"] = benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}

enum class Kind { Plain, Resampled, Tagged, TaggedAfterImage };

// Bytes at a fixed place within a 4 KiB page. A band starts on a page and
// a source half a page on, in every case alike: where the allocator puts
// them at the same place in their pages, the plain copy's loads stall on
// its stores to addresses 4 KiB apart, so that its time would depend on
// the allocator's choice from run to run.
struct Placed {
  std::vector<uint8_t> storage;
  uint8_t* bytes;
  size_t size;
  Placed(size_t n, size_t page_offset, uint8_t fill) : storage(n + 8192, fill), size(n) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(storage.data());
    bytes = storage.data() + ((4096 - at % 4096) % 4096 + page_offset);
  }
  uint8_t* data() { return bytes; }
};
constexpr size_t kBandPlace = 0, kSourcePlace = 2048;

struct Band {
  Placed bytes{static_cast<size_t>((3 * kWidth + 3) & ~3) * kHeight, kBandPlace, 0xFF};
  std::vector<uint8_t> tags = std::vector<uint8_t>(static_cast<size_t>((kWidth + 3) & ~3) * kHeight, 1);
  PmpHandle* handle;
  Band(Kind kind, uint16_t journal, uint16_t device, bool fast) {
    const bool resampled = kind == Kind::Resampled;
    SurfaceFormat format{resampled ? kFormatConverting : kFormatFixed, 24, resampled ? journal : device, kWidth,
                         kHeight, device};
    RECT band{0, 0, kWidth, kHeight};
    const bool tagged = kind == Kind::Tagged || kind == Kind::TaggedAfterImage;
    handle = PmpCreate(&format, &band, BandBuffer{bytes.data(), bytes.size},
                       tagged ? BandBuffer{tags.data(), tags.size()} : BandBuffer{}, RasterOptions{fast});
    if (kind == Kind::TaggedAfterImage) {
      // One image pixel: the tag rules run from now on.
      std::vector<uint8_t> info(40, 0), bits(4, 0);
      info[0] = 40, info[4] = 1, info[8] = 1, info[12] = 1, info[14] = 24;
      const DrawMode dm{};
      const RECT clip{0, 0, kWidth, kHeight};
      PmpStretchDIBits(handle, 0, 0, 0, 1, 1, 0, 0, 1, 1, ByteView{bits.data(), bits.size()},
                       ByteView{info.data(), info.size()}, 0, kSrcCopy, nullptr, &dm, &clip);
    }
  }
  ~Band() { PmpDelete(handle); }
};

struct Source {
  Placed bytes;
  DeviceBitmap bitmap{};
  Source(int width, int height) : bytes(static_cast<size_t>(width) * 3 * height, kSourcePlace, 0) {
    const int bpr = width * 3;
    for (size_t i = 0; i < bytes.size; ++i) bytes.bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    bitmap = DeviceBitmap{static_cast<int16_t>(width), static_cast<int16_t>(height), static_cast<uint16_t>(bpr), 1, 24,
                          bytes.data(), bytes.size};
  }
};

// Sources enough to pass any last-level cache this code meets, drawn from
// in turn: every copy reads its source from memory, whatever its size.
// (With one source each, the plain copy's 3.7 MB source and band could stay
// in the last-level cache while the converting copies' larger sources could
// not, or not always: the ratio measured the cache, not the copy.)
constexpr size_t kRingBytes = size_t{96} << 20;

struct SourceRing {
  std::vector<std::unique_ptr<Source>> sources;
  size_t next = 0;
  SourceRing(int width, int height) {
    const size_t one = static_cast<size_t>(width) * 3 * height;
    const size_t count = one < 4096 ? 1 : (kRingBytes + one - 1) / one;
    for (size_t i = 0; i < count; ++i) sources.push_back(std::make_unique<Source>(width, height));
  }
  Source& Next() {
    Source& s = *sources[next];
    next = (next + 1) % sources.size();
    return s;
  }
};

// The source rows a copy of the band reads, and their bytes.
struct SourceShape {
  int width, height, rows_read;
};
SourceShape ShapeOf(Kind kind, uint16_t journal, uint16_t device) {
  if (kind != Kind::Resampled) return {kWidth, kHeight, kHeight};
  const int jw = kWidth * journal / device, jh = kHeight * journal / device;
  return {jw, jh, std::min(jh, kHeight)};
}

// Source bytes a copy must bring in per output pixel, and the rate of the
// bytes it moves (those and the band's 3 a pixel).
void SourceBytesPerPixel(benchmark::State& state, const SourceShape& shape) {
  const double per_pixel = 3.0 * shape.width * shape.rows_read / (double{kWidth} * kHeight);
  state.counters["src_B/px"] = per_pixel;
  state.counters["moved_B/s"] =
      benchmark::Counter((per_pixel + 3.0) * kWidth * kHeight, benchmark::Counter::kIsIterationInvariantRate);
}

void Blt(benchmark::State& state, Kind kind, uint16_t journal, uint16_t device, bool copy) {
  Band band(kind, journal, device, state.range(0) != 0);
  // The journal block over the whole band.
  const int jw = kind == Kind::Resampled ? kWidth * journal / device : kWidth;
  const int jh = kind == Kind::Resampled ? kHeight * journal / device : kHeight;
  SourceRing ring(copy ? jw : 1, copy ? jh : 1);
  PhysicalBrush brush{};
  brush.style = kBrushSolid;
  brush.repeat_x = brush.repeat_y = 1;
  brush.colour = 0x00336699;
  DrawMode dm{};
  dm.rop2 = kRop2Copy;
  const RECT clip{0, 0, 0, 0};
  for (auto _ : state) {
    Source& source = ring.Next();
    PmpBitBlt(band.handle, 0, 0, copy ? &source.bitmap : nullptr, 0, 0, jw, jh, copy ? kSrcCopy : kPatCopy,
              copy ? nullptr : &brush, &dm, &clip);
    benchmark::DoNotOptimize(band.bytes.data());
    benchmark::ClobberMemory();
  }
  Rate(state);
  if (copy) SourceBytesPerPixel(state, ShapeOf(kind, journal, device));
}

// The memory bound of a copy: the source rows it reads, each read once
// (summed in the widest loads the processor has), and the band rows it
// writes, each written once by memcpy from a line that stays in the first
// level cache.
uint64_t SumWords(const uint8_t* p, size_t bytes) {
  uint64_t s[4] = {0, 0, 0, 0};
  size_t i = 0;
  for (; i + 32 <= bytes; i += 32)
    for (int k = 0; k < 4; ++k) {
      uint64_t v;
      std::memcpy(&v, p + i + 8 * k, 8);
      s[k] += v;
    }
  for (; i < bytes; ++i) s[0] += p[i];
  return s[0] + s[1] + s[2] + s[3];
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) uint64_t SumWordsAvx2(const uint8_t* p, size_t bytes) {
  __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
  size_t i = 0;
  for (; i + 128 <= bytes; i += 128) {
    s0 = _mm256_add_epi64(s0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
    s1 = _mm256_add_epi64(s1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)));
    s2 = _mm256_add_epi64(s2, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 64)));
    s3 = _mm256_add_epi64(s3, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 96)));
  }
  const __m256i s = _mm256_add_epi64(_mm256_add_epi64(s0, s1), _mm256_add_epi64(s2, s3));
  return static_cast<uint64_t>(_mm256_extract_epi64(s, 0) + _mm256_extract_epi64(s, 1) + _mm256_extract_epi64(s, 2) +
                               _mm256_extract_epi64(s, 3)) +
         SumWords(p + i, bytes - i);
}
#endif

uint64_t ReadRow(const uint8_t* p, size_t bytes) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return SumWordsAvx2(p, bytes);
#endif
  return SumWords(p, bytes);
}

// The floor's buffers: a ring of sources of the copy's shape, the band, and
// the line each band row is written from.
struct FloorBuffers {
  SourceShape shape;
  SourceRing ring;
  size_t row_bytes, band_row;
  Placed band;
  std::vector<uint8_t> line;
  uint64_t sum = 0;
  explicit FloorBuffers(const SourceShape& s)
      : shape(s),
        ring(s.width, s.height),
        row_bytes(static_cast<size_t>(3) * s.width),
        band_row(static_cast<size_t>(3) * kWidth),
        band(band_row * kHeight, kBandPlace, 0xFF),
        line(band_row, 0x5A) {}

  // One band: every source row the band shows read once, every band row
  // written once.
  void Pass() {
    const Source& source = ring.Next();
    int shown = -1;
    for (int k = 0; k < kHeight; ++k) {
      // Device row k shows source row k * height / kHeight.
      const int r = static_cast<int>(int64_t{k} * shape.height / kHeight);
      if (r != shown) sum += ReadRow(source.bytes.bytes + row_bytes * static_cast<size_t>(r), row_bytes);
      shown = r;
      std::memcpy(band.data() + band_row * static_cast<size_t>(k), line.data(), band_row);
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(band.data());
    benchmark::ClobberMemory();
  }
};

void Floor(benchmark::State& state, Kind kind, uint16_t journal, uint16_t device) {
  FloorBuffers floor(ShapeOf(kind, journal, device));
  for (auto _ : state) floor.Pass();
  Rate(state);
  SourceBytesPerPixel(state, floor.shape);
}

// The calling thread's processor time, so that time the thread spends
// descheduled on a busy machine counts for neither side.
double ThreadSeconds() {
#if defined(CLOCK_THREAD_CPUTIME_ID)
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
#else
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
}

// The converting copy and its floor in turn, band for band, each timed on
// its own (processor time of the thread): `vs_floor` is the copy's rate
// over the floor's in the same run (the floor's time over the copy's, as
// both make the same band from the same source bytes). The target is 0.8
// at least.
void CopyAgainstFloor(benchmark::State& state, uint16_t journal, uint16_t device) {
  Band band(Kind::Resampled, journal, device, true);
  const int jw = kWidth * journal / device, jh = kHeight * journal / device;
  SourceRing ring(jw, jh);
  FloorBuffers floor(ShapeOf(Kind::Resampled, journal, device));
  DrawMode dm{};
  dm.rop2 = kRop2Copy;
  const RECT clip{0, 0, 0, 0};
  double copy_time = 0, floor_time = 0;
  for (auto _ : state) {
    const double t0 = ThreadSeconds();
    Source& source = ring.Next();
    PmpBitBlt(band.handle, 0, 0, &source.bitmap, 0, 0, jw, jh, kSrcCopy, nullptr, &dm, &clip);
    benchmark::DoNotOptimize(band.bytes.data());
    benchmark::ClobberMemory();
    const double t1 = ThreadSeconds();
    floor.Pass();
    floor_time += ThreadSeconds() - t1;
    copy_time += t1 - t0;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["copy_us"] = 1e6 * copy_time / iterations;
  state.counters["floor_us"] = 1e6 * floor_time / iterations;
  state.counters["vs_floor"] = floor_time / copy_time;
}

// Named after the kernel table's entries and the surface.
void patcopy_rgb_solid_plain(benchmark::State& s) { Blt(s, Kind::Plain, 600, 600, false); }
void patcopy_rgb_solid_resampled_720_360(benchmark::State& s) { Blt(s, Kind::Resampled, 720, 360, false); }
void patcopy_rgb_solid_resampled_360_720(benchmark::State& s) { Blt(s, Kind::Resampled, 360, 720, false); }
void patcopy_rgb_solid_resampled_600_360(benchmark::State& s) { Blt(s, Kind::Resampled, 600, 360, false); }
void patcopy_rgb_solid_tagged(benchmark::State& s) { Blt(s, Kind::Tagged, 600, 600, false); }
void patcopy_rgb_solid_tagged_after_image(benchmark::State& s) { Blt(s, Kind::TaggedAfterImage, 600, 600, false); }
void srccopy_rgb_colour_plain(benchmark::State& s) { Blt(s, Kind::Plain, 600, 600, true); }
void srccopy_rgb_colour_resampled_720_360(benchmark::State& s) { Blt(s, Kind::Resampled, 720, 360, true); }
void srccopy_rgb_colour_resampled_360_720(benchmark::State& s) { Blt(s, Kind::Resampled, 360, 720, true); }
void srccopy_rgb_colour_resampled_600_360(benchmark::State& s) { Blt(s, Kind::Resampled, 600, 360, true); }
void srccopy_rgb_colour_tagged(benchmark::State& s) { Blt(s, Kind::Tagged, 600, 600, true); }
void srccopy_rgb_colour_tagged_after_image(benchmark::State& s) { Blt(s, Kind::TaggedAfterImage, 600, 600, true); }
void floor_srccopy_plain(benchmark::State& s) { Floor(s, Kind::Plain, 600, 600); }
void floor_srccopy_resampled_720_360(benchmark::State& s) { Floor(s, Kind::Resampled, 720, 360); }
void floor_srccopy_resampled_360_720(benchmark::State& s) { Floor(s, Kind::Resampled, 360, 720); }
void floor_srccopy_resampled_600_360(benchmark::State& s) { Floor(s, Kind::Resampled, 600, 360); }
void srccopy_resampled_720_360_vs_floor(benchmark::State& s) { CopyAgainstFloor(s, 720, 360); }
void srccopy_resampled_600_360_vs_floor(benchmark::State& s) { CopyAgainstFloor(s, 600, 360); }
BENCHMARK(patcopy_rgb_solid_plain)->Arg(1);
BENCHMARK(patcopy_rgb_solid_resampled_720_360)->Arg(1)->Arg(0);
BENCHMARK(patcopy_rgb_solid_resampled_360_720)->Arg(1)->Arg(0);
BENCHMARK(patcopy_rgb_solid_resampled_600_360)->Arg(1);
BENCHMARK(patcopy_rgb_solid_tagged)->Arg(1);
BENCHMARK(patcopy_rgb_solid_tagged_after_image)->Arg(1);
BENCHMARK(srccopy_rgb_colour_plain)->Arg(1);
BENCHMARK(srccopy_rgb_colour_resampled_720_360)->Arg(1)->Arg(0);
BENCHMARK(srccopy_rgb_colour_resampled_360_720)->Arg(1)->Arg(0);
BENCHMARK(srccopy_rgb_colour_resampled_600_360)->Arg(1);
BENCHMARK(srccopy_rgb_colour_tagged)->Arg(1);
BENCHMARK(srccopy_rgb_colour_tagged_after_image)->Arg(1);
BENCHMARK(floor_srccopy_plain);
BENCHMARK(floor_srccopy_resampled_720_360);
BENCHMARK(floor_srccopy_resampled_360_720);
BENCHMARK(floor_srccopy_resampled_600_360);
BENCHMARK(srccopy_resampled_720_360_vs_floor);
BENCHMARK(srccopy_resampled_600_360_vs_floor);

}  // namespace
