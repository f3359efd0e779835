// Fast paths against the generic evaluator on random calls: random bands,
// rectangles sticking out on any side, negative source positions, short or
// oddly strided sources, every brush kind and repeat factor. Each iteration
// is self-contained. The seed is fixed, so that every run checks the same
// calls and a failure repeats; SEED=… runs other calls, SEED and ITER re-run
// one case. A failure names both.
#include <cstdlib>

#include "band_fixture.h"

namespace raster::testing {
namespace {

constexpr uint8_t kFastCodes[] = {0x00, 0xFF, 0x11, 0x33, 0x44, 0x55, 0x66, 0x88,
                                  0xBB, 0xCC, 0xEE, 0x5A, 0xF0, 0xC0, 0xFB, 0xE2};

uint32_t EnvOr(const char* name, uint32_t fallback) {
  const char* v = std::getenv(name);
  return v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 0)) : fallback;
}

int Uniform(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// One random call, run on a fast and a generic surface over equal bands.
void RunIteration(uint32_t seed, uint32_t iter) {
  std::mt19937 rng(seed * 7919u + iter);
  const int bpp = Uniform(rng, 0, 1) ? 24 : 8;
  // Some bands wide enough for the row-at-once paths.
  const bool wide = Uniform(rng, 0, 4) == 0;
  const int width = wide ? Uniform(rng, 64, 400) : Uniform(rng, 1, 90), height = Uniform(rng, 1, 20);
  const int left = Uniform(rng, 0, 100), top = Uniform(rng, 0, 100);
  static constexpr uint16_t kResolutions[] = {300, 360, 600, 720, 1440, 2880, 5760};
  const uint16_t resolution = kResolutions[Uniform(rng, 0, 6)];
  TestBand fast(bpp, width, height, left, top, Path::Fast, resolution);
  TestBand generic(bpp, width, height, left, top, Path::Generic, resolution);
  ASSERT_NE(fast.handle(), nullptr);
  fast.Randomize(rng);
  generic.memory() = fast.memory();
  const int32_t ox = Uniform(rng, -20, 20), oy = Uniform(rng, -20, 20);
  fast.SetOffset(ox, oy);
  generic.SetOffset(ox, oy);

  // The code: mostly a fast one, sometimes any, rarely with bits 24-31 set.
  uint32_t index = Uniform(rng, 0, 1) ? kFastCodes[Uniform(rng, 0, 15)] : Uniform(rng, 0, 255);
  uint32_t rop = (index << 16) | (rng() & 0xFFFF);
  if (Uniform(rng, 0, 19) == 0) rop |= static_cast<uint32_t>(Uniform(rng, 1, 255)) << 24;

  // The source: none, mono or colour; sometimes a buffer shorter than its
  // rows or rows shorter than its width.
  const int kind = Uniform(rng, 0, 2);
  const int sw = wide ? Uniform(rng, 64, 420) : Uniform(rng, 1, 100), sh = Uniform(rng, 1, 25);
  int sbpp = kind == 1 ? 1 : bpp;
  if (kind == 2 && Uniform(rng, 0, 9) == 0) sbpp = bpp == 8 ? 4 : 8;
  int bpr = (sw * sbpp + 7) / 8 + Uniform(rng, 0, 3);
  if (Uniform(rng, 0, 9) == 0) bpr = Uniform(rng, 0, bpr);
  size_t size = static_cast<size_t>(bpr) * sh;
  if (Uniform(rng, 0, 9) == 0) size = Uniform(rng, 0, static_cast<int>(size));
  TestBitmap src(sw, sh, sbpp, bpr, size);
  src.Randomize(rng);
  const DeviceBitmap* source = kind == 0 ? nullptr : &src.bitmap;

  // The brush, realised through the surface from a logical brush.
  static constexpr int kPatternDepths[] = {1, 8, 24};
  TestBitmap pattern_bits = TestBitmap::Packed(8, 8, kPatternDepths[Uniform(rng, 0, 2)]);
  pattern_bits.Randomize(rng);
  LogicalBrush logical{};
  logical.style = static_cast<uint16_t>(Uniform(rng, 0, 4));
  logical.colour = rng() & 0xFFFFFF;
  logical.hatch = static_cast<int16_t>(Uniform(rng, 0, 5));
  logical.hatch_background = rng() & (Uniform(rng, 0, 1) ? 0xFFFFFF : 0xFFFFFFFF);
  logical.pattern = &pattern_bits.bitmap;
  PhysicalBrush brush{};
  const bool with_brush = Uniform(rng, 0, 5) != 0;
  if (with_brush) PmpRealizeObject(fast.handle(), kObjBrush, &logical, &brush, nullptr);
  const DrawMode dm = MakeDrawMode(rng() & 0xFFFFFF, rng() & 0xFFFFFF, static_cast<int16_t>(Uniform(rng, 1, 2)));

  const int32_t x = Uniform(rng, -40, width + 10) - ox + left, y = Uniform(rng, -15, height + 5) - oy + top;
  const int32_t w = Uniform(rng, -5, wide ? 450 : 110), h = Uniform(rng, -3, 30);
  const int32_t sx = Uniform(rng, -15, sw), sy = Uniform(rng, -8, sh);
  RECT clip{0, 0, 0, 0};
  if (Uniform(rng, 0, 2) != 0) {
    clip.left = Uniform(rng, -10, width + 10) + left - ox;
    clip.top = Uniform(rng, -5, height + 5) + top - oy;
    clip.right = clip.left + Uniform(rng, -2, wide ? 400 : 80);
    clip.bottom = clip.top + Uniform(rng, -2, 25);
  }
  const PhysicalBrush* b = with_brush ? &brush : nullptr;
  ASSERT_EQ(PmpBitBlt(fast.handle(), x, y, source, sx, sy, w, h, rop, b, &dm, &clip), 1u);
  ASSERT_EQ(PmpBitBlt(generic.handle(), x, y, source, sx, sy, w, h, rop, b, &dm, &clip), 1u);
  ASSERT_TRUE(fast.CanariesIntact());
  ASSERT_EQ(fast.memory(), generic.memory()) << "code 0x" << std::hex << rop;
}

TEST(Rop3DifferentialTest, FastPathsEqualTheGenericEvaluator) {
  const uint32_t seed = EnvOr("SEED", 20261215u);
  const char* one = std::getenv("ITER");
  if (one != nullptr) {
    SCOPED_TRACE("SEED=" + std::to_string(seed) + " ITER=" + one);
    RunIteration(seed, static_cast<uint32_t>(std::strtoul(one, nullptr, 0)));
    return;
  }
  for (uint32_t iter = 0; iter < 20000; ++iter) {
    SCOPED_TRACE("re-run with SEED=" + std::to_string(seed) + " ITER=" + std::to_string(iter));
    RunIteration(seed, iter);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace raster::testing
