// Fills and copies on the resolution-converting and the tag-plane surface
// beside the plain 24-bit surface, into a band of 4800 x 256 device pixels,
// in megapixels of output per second. The resampled cases draw the journal
// block that covers the whole band; the argument is the fast-path switch
// (1 fast, 0 reference only).
#include <benchmark/benchmark.h>

#include <vector>

#include "raster/pmp.h"

namespace {

using namespace raster;

constexpr int kWidth = 4800, kHeight = 256;
constexpr double kMegapixels = kWidth * kHeight / 1e6;

void Rate(benchmark::State& state) {
  state.counters["Mpix/s"] = benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}

enum class Kind { Plain, Resampled, Tagged, TaggedAfterImage };

struct Band {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(static_cast<size_t>((3 * kWidth + 3) & ~3) * kHeight, 0xFF);
  std::vector<uint8_t> tags = std::vector<uint8_t>(static_cast<size_t>((kWidth + 3) & ~3) * kHeight, 1);
  PmpHandle* handle;
  Band(Kind kind, uint16_t journal, uint16_t device, bool fast) {
    const bool resampled = kind == Kind::Resampled;
    SurfaceFormat format{resampled ? kFormatConverting : kFormatFixed, 24, resampled ? journal : device, kWidth,
                         kHeight, device};
    RECT band{0, 0, kWidth, kHeight};
    const bool tagged = kind == Kind::Tagged || kind == Kind::TaggedAfterImage;
    handle = PmpCreate(&format, &band, BandBuffer{bytes.data(), bytes.size()},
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
  std::vector<uint8_t> bytes;
  DeviceBitmap bitmap{};
  Source(int width, int height) {
    const int bpr = width * 3;
    bytes.resize(static_cast<size_t>(bpr) * height);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    bitmap = DeviceBitmap{static_cast<int16_t>(width), static_cast<int16_t>(height), static_cast<uint16_t>(bpr), 1, 24,
                          bytes.data(), bytes.size()};
  }
};

void Blt(benchmark::State& state, Kind kind, uint16_t journal, uint16_t device, bool copy) {
  Band band(kind, journal, device, state.range(0) != 0);
  // The journal block over the whole band.
  const int jw = kind == Kind::Resampled ? kWidth * journal / device : kWidth;
  const int jh = kind == Kind::Resampled ? kHeight * journal / device : kHeight;
  Source source(copy ? jw : 1, copy ? jh : 1);
  PhysicalBrush brush{};
  brush.style = kBrushSolid;
  brush.repeat_x = brush.repeat_y = 1;
  brush.colour = 0x00336699;
  DrawMode dm{};
  dm.rop2 = kRop2Copy;
  const RECT clip{0, 0, 0, 0};
  for (auto _ : state) {
    PmpBitBlt(band.handle, 0, 0, copy ? &source.bitmap : nullptr, 0, 0, jw, jh, copy ? kSrcCopy : kPatCopy,
              copy ? nullptr : &brush, &dm, &clip);
    benchmark::DoNotOptimize(band.bytes.data());
    benchmark::ClobberMemory();
  }
  Rate(state);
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

}  // namespace
