// Block transfers and DIB stretches into a 24-bit band of 4800 x 256 pixels, in megapixels per
// second, beside memset/memcpy of the same bytes and, when it is installed,
// pixman's fill and blit. The cases are named after the kernel table's
// entries; the argument is the fast-path switch (1 fast, 0 generic only).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "raster/pmp.h"

#ifdef RASTER_BENCH_PIXMAN
#include <pixman.h>
#endif

namespace {

using namespace raster;

constexpr int kWidth = 4800, kHeight = 256;
// Rows are rounded up to four bytes; 3 * 4800 = 14400 is a multiple already, so no padding is
// added and the band holds 3686400 bytes.
constexpr size_t kStride = (3 * kWidth + 3) & ~size_t{3};
constexpr size_t kBytes = kStride * kHeight;
constexpr double kMegapixels = kWidth * kHeight / 1e6;

// The counter takes the pixels of one iteration and scales them by the iteration count itself, so
// a case may use this only if each of its iterations covers the whole band once.
void Rate(benchmark::State& state) {
  state.counters["Mpix/s"] = benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}

// The handle is created over the memory of `bytes`. The destructor's body runs before the members
// are destroyed, so the handle is deleted while the buffer still exists.
struct Band {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kBytes, 0xFF);
  PmpHandle* handle;
  explicit Band(bool fast) {
    SurfaceFormat format{kFormatFixed, 24, 600, kWidth, kHeight, 600};
    RECT band{0, 0, kWidth, kHeight};
    handle = PmpCreate(&format, &band, BandBuffer{bytes.data(), bytes.size()}, {}, RasterOptions{fast});
  }
  ~Band() { PmpDelete(handle); }
};

struct Source {
  std::vector<uint8_t> bytes;
  DeviceBitmap bitmap{};
  explicit Source(int bpp) {
    // Rows are padded to 16-bit words: 4800 pixels take 600 bytes at 1 bit and 14400 at 24 bits.
    const int bpr = (kWidth * bpp + 15) / 16 * 2;
    bytes.resize(static_cast<size_t>(bpr) * kHeight);
    // Takes bits 24 to 31 of a multiplicative hash of the index, so the content is varied yet the
    // same in every run: byte 1 is 0x9E, byte 2 is 0x3C.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    // The bitmap points into `bytes`, so this must follow the resize, and the vector must not grow
    // afterwards.
    bitmap = DeviceBitmap{kWidth, kHeight, static_cast<uint16_t>(bpr), 1, static_cast<uint8_t>(bpp), bytes.data(),
                          bytes.size()};
  }
};

// Band, source and brush are made before the loop, so only the transfer is timed. A `source_bpp`
// of 0 means no source: a 24-bit one is still built, but the call gets a null pointer.
void Blt(benchmark::State& state, uint32_t rop, int source_bpp, bool solid_brush) {
  Band band(state.range(0) != 0);
  Source source(source_bpp == 0 ? 24 : source_bpp);
  PhysicalBrush brush{};
  brush.style = kBrushSolid;
  brush.repeat_x = brush.repeat_y = 1;
  brush.colour = 0x00336699;
  DrawMode dm{};
  dm.rop2 = kRop2Copy;
  dm.background_colour = 0x00FFFFFF;
  const RECT clip{0, 0, 0, 0};
  for (auto _ : state) {
    PmpBitBlt(band.handle, 0, 0, source_bpp ? &source.bitmap : nullptr, 0, 0, kWidth, kHeight, rop,
              solid_brush ? &brush : nullptr, &dm, &clip);
    // Together these two make the compiler treat the band's bytes as read after each pass, so the
    // writes can't be dropped.
    benchmark::DoNotOptimize(band.bytes.data());
    benchmark::ClobberMemory();
  }
  Rate(state);
}

void patcopy_rgb_solid(benchmark::State& s) { Blt(s, kPatCopy, 0, true); }
void srccopy_rgb_colour(benchmark::State& s) { Blt(s, kSrcCopy, 24, false); }
void srccopy_rgb_mono(benchmark::State& s) { Blt(s, kSrcCopy, 1, false); }
// 0xB8: (P & ~S) | (D & S), a code with no kernel of its own.
void generic_rgb_colour_solid_b8(benchmark::State& s) { Blt(s, 0x00B8074A, 24, true); }
BENCHMARK(patcopy_rgb_solid)->Arg(1)->Arg(0);
BENCHMARK(srccopy_rgb_colour)->Arg(1)->Arg(0);
BENCHMARK(srccopy_rgb_mono)->Arg(1)->Arg(0);
// This code also reads the destination, so each pass starts from the last one's result. The band
// stops changing after the first pass: source bits of 1 keep the destination and bits of 0 take
// the same brush again.
BENCHMARK(generic_rgb_colour_solid_b8)->Arg(1);

void memset_band(benchmark::State& state) {
  std::vector<uint8_t> bytes(kBytes);
  int v = 0;
  for (auto _ : state) {
    // The value changes with each pass; memset uses only its low byte, so it wraps after 255.
    std::memset(bytes.data(), ++v, kBytes);
    benchmark::ClobberMemory();
  }
  Rate(state);
}
void memcpy_band(benchmark::State& state) {
  // Both vectors are filled on construction, so their memory has been written to before timing
  // starts.
  std::vector<uint8_t> from(kBytes, 1), to(kBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kBytes);
    benchmark::ClobberMemory();
  }
  Rate(state);
}
BENCHMARK(memset_band);
BENCHMARK(memcpy_band);

#ifdef RASTER_BENCH_PIXMAN
void pixman_fill_rgb(benchmark::State& state) {
  // Pixman wants 32-bit words but a stride in bytes; the division is exact because the stride is a
  // multiple of four. The image doesn't own this memory, so the vector must outlive it.
  std::vector<uint32_t> bits(kBytes / 4);
  pixman_image_t* image = pixman_image_create_bits(PIXMAN_r8g8b8, kWidth, kHeight, bits.data(), kStride);
  const pixman_color_t colour{0x3300, 0x6600, 0x9900, 0xFFFF};
  const pixman_rectangle16_t rect{0, 0, kWidth, kHeight};
  for (auto _ : state) {
    pixman_image_fill_rectangles(PIXMAN_OP_SRC, image, &colour, 1, &rect);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(image);
  Rate(state);
}
// Same-format copy (a memcpy inside pixman), and the byte-order-swapping
// copy that SRCCOPY from a red-green-blue source into a band really is.
void Pixman_blit(benchmark::State& state, pixman_format_code_t from) {
  std::vector<uint32_t> src_bits(kBytes / 4, 0x01020304), dst_bits(kBytes / 4);
  pixman_image_t* src = pixman_image_create_bits(from, kWidth, kHeight, src_bits.data(), kStride);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_r8g8b8, kWidth, kHeight, dst_bits.data(), kStride);
  for (auto _ : state) {
    // The null argument is the mask; with the SRC operator the old destination doesn't enter the
    // result.
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  Rate(state);
}
void pixman_blit_rgb_same(benchmark::State& s) { Pixman_blit(s, PIXMAN_r8g8b8); }
void pixman_blit_rgb_swap(benchmark::State& s) { Pixman_blit(s, PIXMAN_b8g8r8); }
BENCHMARK(pixman_fill_rgb);
BENCHMARK(pixman_blit_rgb_same);
BENCHMARK(pixman_blit_rgb_swap);
#endif

}  // namespace

// A 24-bit DIB stretched 2x and 0.5x into the band (nearest neighbour).
namespace {

// An uncompressed DIB in memory: a 40-byte BITMAPINFOHEADER and its pixel rows. Header fields not
// set here stay zero.
struct Dib24 {
  std::vector<uint8_t> info = std::vector<uint8_t>(40, 0);
  std::vector<uint8_t> bits;
  Dib24(int width, int height) {
    auto put = [&](size_t at, uint32_t v) {
      // Writes the low byte first, as the header requires, whatever the host's byte order: a width
      // of 9600 becomes 80 25 00 00 in hex.
      for (int i = 0; i < 4; ++i) info[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, 40), put(4, static_cast<uint32_t>(width)), put(8, static_cast<uint32_t>(height));
    // Planes and bits per pixel are 16-bit fields; both values fit the low byte, and the high one
    // is zero already.
    info[12] = 1, info[14] = 24;
    bits.resize(static_cast<size_t>((width * 3 + 3) & ~3) * height);
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  }
};

// The destination is the whole band whatever the source size, so the rate counts output pixels and
// the two directions can be compared. The fast path is on in both, so these cases take no
// argument.
void Stretch(benchmark::State& state, int source_width, int source_height) {
  Band band(true);
  Dib24 dib(source_width, source_height);
  DrawMode dm{};
  const RECT clip{0, 0, kWidth, kHeight};
  for (auto _ : state) {
    PmpStretchDIBits(band.handle, 0, 0, 0, kWidth, kHeight, 0, 0, source_width, source_height,
                     ByteView{dib.bits.data(), dib.bits.size()}, ByteView{dib.info.data(), dib.info.size()}, 0,
                     kSrcCopy, nullptr, &dm, &clip);
    benchmark::ClobberMemory();
  }
  Rate(state);
}
void stretch_rgb_2x(benchmark::State& s) { Stretch(s, kWidth / 2, kHeight / 2); }
void stretch_rgb_half(benchmark::State& s) { Stretch(s, kWidth * 2, kHeight * 2); }
BENCHMARK(stretch_rgb_2x);
BENCHMARK(stretch_rgb_half);

#ifdef RASTER_BENCH_PIXMAN
void PixmanScale(benchmark::State& state, int source_width, int source_height) {
  const int src_stride = (source_width * 3 + 3) & ~3;
  std::vector<uint32_t> src_bits(static_cast<size_t>(src_stride) * source_height / 4 + 1, 0x01020304);
  std::vector<uint32_t> dst_bits(kBytes / 4);
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_r8g8b8, source_width, source_height, src_bits.data(), src_stride);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_r8g8b8, kWidth, kHeight, dst_bits.data(), kStride);
  pixman_transform_t t;
  // Pixman's transform maps destination to source, so the factor is the inverse of the
  // enlargement: 2400 / 4800 = 0.5 for 2x and 9600 / 4800 = 2 for half size. Both are exact in
  // 16.16 fixed point.
  pixman_transform_init_scale(&t, pixman_double_to_fixed(double(source_width) / kWidth),
                              pixman_double_to_fixed(double(source_height) / kHeight));
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
  for (auto _ : state) {
    // Width and height here are the destination's; the transform decides which source pixels they
    // reach.
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  Rate(state);
}
void pixman_scale_rgb_2x(benchmark::State& s) { PixmanScale(s, kWidth / 2, kHeight / 2); }
void pixman_scale_rgb_half(benchmark::State& s) { PixmanScale(s, kWidth * 2, kHeight * 2); }
BENCHMARK(pixman_scale_rgb_2x);
BENCHMARK(pixman_scale_rgb_half);
#endif

}  // namespace
