// A halftone object with tables set by the test rather than staged, so that
// the engines can be run on hand-made lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "error_diffusion.h"
#include "halftone_object.h"
#include "halftone_tables.h"
#include "one_bit_six_ink.h"

namespace colour_test {

struct EngineFixture {
  std::unique_ptr<HalftoneObject> object = std::make_unique<HalftoneObject>();
  std::vector<int32_t> rows;
  std::vector<uint16_t> matrix;
  std::unique_ptr<mordavin::LevelTables> levels = std::make_unique<mordavin::LevelTables>();
  std::vector<uint8_t> curve;        // diagonal curve of the single-ink engine
  std::vector<uint16_t> spread;      // spread curve of the two-bit engine
  std::vector<uint8_t> grids[2];     // six-ink grids
  std::vector<uint8_t> selector;

  // mode 8 (print kind 0 or 3) or 6; width in dots is max_width + 1.
  EngineFixture(int mode, int print_kind, int x_dpi, int y_dpi, int max_width = 200) {
    HalftoneObject& h = *object;
    std::memset(&h, 0, sizeof h);
    h.setup.kind = 1;
    h.setup.printKind = print_kind;
    h.setup.pixelKind = print_kind == 0 ? 0 : 2;
    h.setup.xDpi = x_dpi;
    h.setup.yDpi = y_dpi;
    h.setup.bitsPerDot = mode == 8 ? 1 : 2;
    h.setup.maxWidth = max_width + 1;
    h.engineMode = mode;
    h.lutCount = 1;
    h.preReplication = 1;
    h.ready = true;
    h.rowCount = mode == 8 ? (print_kind == 0 ? 1 : 6) : 3;
    h.rowLength = h.setup.maxWidth + 60;
    rows.assign(static_cast<size_t>(h.rowCount) * h.rowLength, 0);
    h.rows = rows.data();
    SetMatrix(1, 1, {0});
    h.levels = levels.get();
    std::memset(levels.get(), 0, sizeof(mordavin::LevelTables));
    curve.resize(256);
    for (int i = 0; i < 256; ++i) curve[i] = static_cast<uint8_t>(255 - i);  // grey byte to ink
    h.diagonalCurve = curve.data();
    selector.assign(static_cast<size_t>(h.setup.maxWidth), 1);
    h.defaultSelectorLine = selector.data();
  }

  // The object's lookup helper, if it made one, goes with it.
  ~EngineFixture() {
    if (object) mordavin::ReleaseSixInkHelper(*object);
  }
  EngineFixture(const EngineFixture&) = delete;
  EngineFixture& operator=(const EngineFixture&) = delete;

  HalftoneObject& h() { return *object; }

  void SetMatrix(int width, int height, std::vector<uint16_t> values) {
    matrix = std::move(values);
    object->matrix = matrix.data();
    object->matrixWidth = width;
    object->matrixHeight = height;
    object->matrixCells = width * height;
  }

  // Tables as the stages build them: density of inks A and B, the threshold
  // base of the print kind, diffusion limits.
  void RealLevels(int a = 100, int b = 100) {
    mordavin::BuildDensityTable(a, b, levels->density);
    mordavin::BuildThresholdBase(object->setup.printKind, levels->density, levels->threshold);
  }

  void Limits(int32_t p1, int32_t p2, int32_t p3, int32_t p4) {
    int32_t* p = object->diffusionLimits;
    p[0] = p1, p[1] = p2, p[2] = p3, p[3] = p4;
  }

  // A spread curve of spread 1 that maps a byte to `255 - byte`, so that
  // the dot-code index is the ink amount.
  void IdentitySpread() {
    spread.assign(257, 0);
    spread[0] = 1;
    for (int v = 0; v < 256; ++v) spread[1 + v] = static_cast<uint16_t>(255 - v);
    object->spreadCurve = spread.data();
  }

  // Six-ink grids whose every node holds `inks`, with the grid step table of
  // a 32-point grid.
  void UniformGrids(const uint8_t inks[6]) {
    for (auto& g : grids) {
      g.resize(32 * 32 * 32 * 6);
      for (size_t i = 0; i < g.size(); ++i) g[i] = inks[i % 6];
    }
    object->grid[0] = grids[0].data();
    object->grid[1] = grids[1].data();
    std::vector<uint8_t> bp(32);
    for (int i = 0; i < 32; ++i) bp[i] = static_cast<uint8_t>(i * 255 / 31);
    mordavin::BuildGridStepTable(bp.data(), 32, levels->gridStep);
  }

  int32_t* Row(int k) { return rows.data() + static_cast<size_t>(k) * object->rowLength + 30; }

  // One call of the object's lines.
  int32_t Run(const std::vector<const uint8_t*>& in, const std::vector<uint8_t*>& out, int width, int x0, int line,
              int phase = 0, int stride = 0, int extension = 0) {
    const uint8_t* inputs[4] = {};
    uint8_t* outputs[2] = {};
    for (size_t i = 0; i < in.size() && i < 4; ++i) inputs[i] = in[i];
    for (size_t i = 0; i < out.size() && i < 2; ++i) outputs[i] = out[i];
    const mordavin::HalftoneLines lines{inputs, outputs, stride, phase, width, x0, static_cast<int32_t>(out.size()),
                                        line, extension};
    return mordavin::HalftoneObjectLines(object.get(), lines);
  }
};

// The random source of the differential tests: a fixed linear congruence,
// so that a printed seed gives the failing lines again.
struct Lcg {
  uint32_t state;
  uint32_t operator()() {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  }
};

// Six-ink grids for the differential tests: mostly light levels, whose
// patterns reach furthest, and some zeros.
inline std::vector<uint8_t> LightSixInkGrid(Lcg& rnd) {
  std::vector<uint8_t> g(32 * 32 * 32 * 6);
  for (uint8_t& v : g) v = static_cast<uint8_t>(rnd() % 3 == 0 ? rnd() % 12 : (rnd() % 5 == 0 ? 0 : rnd()));
  return g;
}

// A reference object and a fast one given the same six-ink tables: a random
// matrix drawn from `rnd`, then the two grids `grid(rnd)` makes.
template <typename MakeGrid>
void SameSixInkTables(EngineFixture& ref, EngineFixture& fast, Lcg& rnd, int replication, bool selector_lines,
                      int matrix_width, int matrix_height, const int32_t limits[4], MakeGrid grid) {
  ref.h().referenceSpreads = true;
  std::vector<uint16_t> matrix(static_cast<size_t>(matrix_width) * matrix_height);
  for (uint16_t& v : matrix) v = static_cast<uint16_t>(rnd() % (matrix.size() + 1));
  std::vector<uint8_t> grids[2];
  for (auto& g : grids) g = grid(rnd);
  for (EngineFixture* f : {&ref, &fast}) {
    f->h().setup.replication = replication;
    f->h().lutCount = selector_lines ? 2 : 1;
    f->SetMatrix(matrix_width, matrix_height, matrix);
    f->RealLevels(100, 100);
    f->Limits(limits[0], limits[1], limits[2], limits[3]);
    const uint8_t zero[6] = {};
    f->UniformGrids(zero);
    for (int i = 0; i < 2; ++i) {
      f->grids[i] = grids[i];
      f->h().grid[i] = f->grids[i].data();
    }
  }
}

// The shuffled 0..side^2-1 matrix of the sample model, for density runs.
inline std::vector<uint16_t> ShuffledMatrix(int side) {
  std::vector<uint16_t> v(static_cast<size_t>(side) * side);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>(i);
  uint32_t state = 7;
  for (size_t i = v.size() - 1; i > 0; --i) {
    state = state * 1103515245u + 12345u;
    std::swap(v[i], v[(state >> 8) % (i + 1)]);
  }
  return v;
}

}  // namespace colour_test
