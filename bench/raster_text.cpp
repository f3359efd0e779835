// Text and lines on a 24-bit band of 4800 x 256 pixels: a page of about
// 3,000 glyphs in the sample raster font (glyphs per second), and a page of
// lines in the span styles with a solid, a hatched and an XOR fill (spans and
// pixels per second). The band is drawn as 16 bands of the sheet, so the
// cost of cutting to the band is in the figures.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "font_writer.h"
#include "raster/pmp.h"

namespace {

using namespace raster;

constexpr int kWidth = 4800, kBandHeight = 256, kBands = 16;
constexpr size_t kStride = (3 * kWidth + 3) & ~size_t{3};

struct Band {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kStride * kBandHeight, 0xFF);
  PmpHandle* handle;
  Band() {
    SurfaceFormat format{kFormatFixed, 24, 600, kWidth, kBandHeight, 600};
    handle = PmpCreate(&format, nullptr, BandBuffer{bytes.data(), bytes.size()});
    const int32_t offset[2] = {0, 0};
    PmpControl(handle, kPmpEscSetOffset, offset, nullptr);
  }
  ~Band() { PmpDelete(handle); }
  void MoveTo(int band) {
    const RECT r{0, band * kBandHeight, kWidth, (band + 1) * kBandHeight};
    PmpControl(handle, kPmpEscSetBandRect, &r, nullptr);
  }
};

DrawMode Mode(int16_t rop2, int16_t background_mode) {
  DrawMode m{};
  m.rop2 = rop2;
  m.background_mode = background_mode;
  m.background_colour = 0x00F0F0F0;
  m.text_colour = 0x00102030;
  return m;
}

// 128 lines of 24 words of printable text, spread over the sheet's 4096 rows.
void TextPage(benchmark::State& state, int16_t background_mode) {
  Band band;
  const std::vector<uint8_t> font = spoolwriter::SampleFont().Bytes();
  const FontView view{ByteView{font.data(), font.size()}, 0};
  std::string line;
  for (int w = 0; line.size() < 120; ++w) line += std::string("Band") + static_cast<char>('a' + w % 26) + " ";
  line.resize(24);
  std::vector<uint8_t> text(line.begin(), line.end());
  const RECT clip{0, 0, kWidth, kBands * kBandHeight};
  constexpr int kLines = 128;
  int64_t glyphs = 0;
  for (auto _ : state) {
    for (int b = 0; b < kBands; ++b) {
      band.MoveTo(b);
      for (int l = 0; l < kLines; ++l) {
        DrawMode m = Mode(kRop2Copy, background_mode);
        PmpExtTextOut(band.handle, 100 + (l % 8) * 560, l * 32, &clip, ByteView{text.data(), text.size()},
                      static_cast<int16_t>(text.size()), view, &m, nullptr, {}, nullptr, 0);
      }
    }
    glyphs += kLines * static_cast<int64_t>(text.size());
    benchmark::DoNotOptimize(band.bytes.data());
  }
  state.counters["glyphs/s"] = benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsRate);
}

void text_page_transparent(benchmark::State& state) { TextPage(state, 1); }
void text_page_opaque(benchmark::State& state) { TextPage(state, 2); }
BENCHMARK(text_page_transparent)->Unit(benchmark::kMillisecond);
BENCHMARK(text_page_opaque)->Unit(benchmark::kMillisecond);

// A page of 4,096 rows, each one span 1,200 pixels wide (style 305), drawn
// band by band.
void LinePage(benchmark::State& state, int16_t rop2, bool hatch) {
  Band band;
  constexpr int kRows = kBands * kBandHeight;
  std::vector<uint8_t> list;
  auto word = [&](int v) {
    list.push_back(static_cast<uint8_t>(v));
    list.push_back(static_cast<uint8_t>(v >> 8));
  };
  word(0);
  for (int y = 0; y < kRows; ++y) {
    word(100 + y % 2000);
    word(1300 + y % 2000);
  }
  PhysicalBrush brush{};
  if (hatch) {
    LogicalBrush in{kBrushHatched, 0x000000FF, 5, 0};
    PmpRealizeObject(band.handle, kObjBrush, &in, &brush, nullptr);
  } else {
    brush.style = kBrushSolid;
    brush.repeat_x = brush.repeat_y = 1;
    brush.colour = 0x00336699;
  }
  const RECT clip{0, 0, kWidth, kRows};
  int64_t spans = 0;
  for (auto _ : state) {
    for (int b = 0; b < kBands; ++b) {
      band.MoveTo(b);
      const DrawMode m = Mode(rop2, 2);
      PmpOutput(band.handle, 305, kRows, ByteView{list.data(), list.size()}, nullptr, &brush, &m, &clip);
    }
    spans += kRows;
    benchmark::DoNotOptimize(band.bytes.data());
  }
  state.counters["spans/s"] = benchmark::Counter(static_cast<double>(spans), benchmark::Counter::kIsRate);
  state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(spans) * 1200 / 1e6, benchmark::Counter::kIsRate);
}

void lines_solid_copy(benchmark::State& state) { LinePage(state, kRop2Copy, false); }
void lines_solid_xor(benchmark::State& state) { LinePage(state, kRop2Xor, false); }
void lines_hatch_copy(benchmark::State& state) { LinePage(state, kRop2Copy, true); }
void lines_solid_merge(benchmark::State& state) { LinePage(state, 15, false); }
BENCHMARK(lines_solid_copy)->Unit(benchmark::kMillisecond);
BENCHMARK(lines_solid_xor)->Unit(benchmark::kMillisecond);
BENCHMARK(lines_hatch_copy)->Unit(benchmark::kMillisecond);
BENCHMARK(lines_solid_merge)->Unit(benchmark::kMillisecond);

}  // namespace
