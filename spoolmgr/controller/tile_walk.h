#pragma once

#include <cstdint>

namespace varnokel {

// Where a cursor stands among a sheet's tiles: the tile (-1 before the
// first), the cycles over the tiles so far and the repeats of this tile.
struct TileWalk {
  int32_t tile = -1;
  int32_t cycle_count = 0;
  int32_t repeat_count = 0;
  bool repeat = false;  // the last step repeated the tile it stood on
};

// One step of the replay and output cursors alike: the tile again while it
// has repeats left, else the next tile (backwards in reverse order), and
// after the last tile the next cycle. False when the sheet's cycles are
// done; the walk is then left as it was.
inline bool StepTileWalk(TileWalk& w, int32_t tiles, int32_t tile_repeats, int32_t sheet_cycles, bool reverse) {
  TileWalk n = w;
  n.repeat = false;
  if (n.tile == -1) {
    n.cycle_count = 0;
    n.tile = reverse ? tiles - 1 : 0;
  } else if (n.repeat_count < tile_repeats) {
    ++n.repeat_count;
    n.repeat = true;
  } else if (reverse ? n.tile <= 0 : n.tile >= tiles - 1) {
    if (++n.cycle_count >= sheet_cycles) return false;
    n.tile = reverse ? tiles - 1 : 0;
  } else {
    n.tile += reverse ? -1 : 1;
  }
  w = n;
  return true;
}

}  // namespace varnokel
