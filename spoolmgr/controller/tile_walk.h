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

// A cursor's place among its sheet's tiles, as references into the cursor:
// the replay side's tile or the output side's data file, and the repeats in
// force for it.
struct CursorTile {
  int32_t& tile;
  int32_t& cycle_count;
  int32_t& repeat_count;
  int32_t& tile_repeats;
};

// The page step's move of either cursor to the tile it works on next: false
// when the sheet is done, the cursor then left as it was. On another tile
// than the last (not a repeat) the cursor's `repeats` are in force again and
// `fresh` starts the tile's own count (the drawings or sends it owes).
template <typename Fresh>
bool StepCursorTile(CursorTile c, int32_t tiles, int32_t repeats, int32_t sheet_cycles, bool reverse, Fresh fresh) {
  TileWalk w{c.tile, c.cycle_count, c.repeat_count};
  if (!StepTileWalk(w, tiles, c.tile_repeats, sheet_cycles, reverse)) return false;
  c.tile = w.tile;
  c.cycle_count = w.cycle_count;
  c.repeat_count = w.repeat_count;
  if (!w.repeat) {
    fresh();
    c.tile_repeats = repeats;
    c.repeat_count = 1;
  }
  return true;
}

}  // namespace varnokel
