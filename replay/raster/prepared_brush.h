// The brush and drawing mode made ready for one drawing call.
//
// The pattern is kept as its 8 x 8 cell and the repeat factors: cell value
// (r, k) covers repeat_y rows x repeat_x columns, so the pattern is
// (8 x repeat_x) x (8 x repeat_y) for any factor and never outgrows its store.
#pragma once

#include <cstdint>
#include <memory>

namespace raster {

inline constexpr int16_t kPreparedNone = -1;  // hollow brush, or a style outside 0-3
inline constexpr int16_t kPreparedSolid = 0;
inline constexpr int16_t kPreparedPattern = 1;
inline constexpr int16_t kPreparedHatch = 2;

struct PreparedBrush {
  uint32_t cell[8][8] = {};  // internal colour form
  uint8_t opacity[8][8] = {};
  int16_t width = 8;  // 8 x repeat_x
  int16_t height = 8;
  int16_t kind = kPreparedSolid;
  int16_t rop2 = 0;
  uint8_t repeat_x = 1;
  uint8_t repeat_y = 1;
  uint32_t background = 0;  // drawing mode colours, internal form
  uint32_t text = 0;

  PreparedBrush() { Fill(0); }

  void Fill(uint32_t colour) {
    for (auto& row : cell)
      for (auto& v : row) v = colour;
    for (auto& row : opacity)
      for (auto& v : row) v = 0xFF;
    width = height = 8;
    repeat_x = repeat_y = 1;
  }

  // Pattern colour at column cx, row cy of the pattern's own grid (the
  // caller chooses the anchor); negative positions wrap like positive ones.
  uint32_t ColourAt(int64_t cx, int64_t cy) const { return cell[CellRow(cy)][CellColumn(cx)]; }
  uint8_t OpacityAt(int64_t cx, int64_t cy) const { return opacity[CellRow(cy)][CellColumn(cx)]; }

  // count colours of row cy from column cx on.
  void FillRow(uint32_t* out, int64_t cx, int64_t cy, int count) const {
    const uint32_t* row = cell[CellRow(cy)];
    int64_t c = Mod(cx, width);
    int col = static_cast<int>(c / repeat_x);
    int sub = static_cast<int>(c % repeat_x);
    for (int i = 0; i < count; ++i) {
      out[i] = row[col];
      if (++sub == repeat_x) {
        sub = 0;
        if (++col == 8) col = 0;
      }
    }
  }

  static int64_t Mod(int64_t v, int64_t m) {
    const int64_t r = v % m;
    return r < 0 ? r + m : r;
  }
  int CellRow(int64_t cy) const { return static_cast<int>(Mod(cy, height) / repeat_y); }
  int CellColumn(int64_t cx) const { return static_cast<int>(Mod(cx, width) / repeat_x); }
};

// One reusable block per surface for scanline output and text.
class ScratchBuffer {
 public:
  explicit ScratchBuffer(uint32_t capacity = 0);

  // The block, at least size bytes; null while it is taken (or when a larger
  // block cannot be had).
  uint8_t* Acquire(size_t size);
  // 1, or 0 when the block was not taken.
  int Release();

  size_t capacity() const { return capacity_; }
  bool taken() const { return taken_; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t capacity_;
  bool taken_ = false;
};

}  // namespace raster
