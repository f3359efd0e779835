#include "photo_tiles.h"

#include <cmath>

namespace photodata {

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A lattice of pseudo-random values that wraps at the tile's edge, so the
// tile repeats without a seam.
struct Lattice {
  int cells;
  std::vector<double> value;
  Lattice(int n, uint32_t seed) : cells(n), value(static_cast<size_t>(n) * n) {
    uint32_t state = seed;
    for (double& v : value) {
      state = state * 1664525u + 1013904223u;  // a fixed generator: the same tiles on every build
      v = static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
    }
  }
  double At(int x, int y) const { return value[static_cast<size_t>((y % cells) * cells + (x % cells))]; }
  // Smoothly interpolated at (u, v) in lattice cells.
  double Sample(double u, double v) const {
    const int x = static_cast<int>(u), y = static_cast<int>(v);
    const double fx = u - x, fy = v - y;
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double top = At(x, y) + (At(x + 1, y) - At(x, y)) * sx;
    const double bottom = At(x, y + 1) + (At(x + 1, y + 1) - At(x, y + 1)) * sx;
    return top + (bottom - top) * sy;
  }
};

}  // namespace

std::vector<uint8_t> MakeTile(int id) {
  const int side = id == 4 ? 256 : 128;
  const uint32_t pixels = static_cast<uint32_t>(side * side);
  std::vector<uint8_t> out;
  out.reserve(1078 + pixels);
  // BITMAPFILEHEADER
  out.push_back('B');
  out.push_back('M');
  Put32(out, 1078 + pixels);
  Put32(out, 0);
  Put32(out, 1078);
  // BITMAPINFOHEADER: bottom-up, 8 bits, no compression, 256 colours
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(side));
  Put32(out, static_cast<uint32_t>(side));
  Put16(out, 1);
  Put16(out, 8);
  Put32(out, 0);
  Put32(out, pixels);
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, 256);
  Put32(out, 0);
  for (int i = 0; i < 256; ++i) {
    const uint8_t g = static_cast<uint8_t>(i);
    out.insert(out.end(), {g, g, g, 0});
  }
  // A paper grain: three octaves of periodic noise, finer for the tiles that
  // serve larger enlargements (id 1 at factor 3 ... id 3 at factor 1), kept
  // around 205, where the overlay darkens gently.
  const int coarse = id == 4 ? 16 : 4 << (3 - std::min(id, 3));
  const Lattice octaves[3] = {Lattice(coarse, 0x1001u * static_cast<uint32_t>(id)),
                              Lattice(coarse * 2, 0x2002u * static_cast<uint32_t>(id)),
                              Lattice(coarse * 4, 0x3003u * static_cast<uint32_t>(id))};
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      double n = 0, weight = 0, amplitude = 1;
      for (const Lattice& l : octaves) {
        const double scale = static_cast<double>(l.cells) / side;
        n += amplitude * l.Sample(x * scale, y * scale);
        weight += amplitude;
        amplitude *= 0.5;
      }
      const long v = std::lround(185 + 40 * (n / weight));
      out.push_back(static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v));
    }
  return out;
}

}  // namespace photodata
