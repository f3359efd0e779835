// The drawing-object file's contents as the band renderers meet them: pens,
// brushes and pattern brushes with their bitmap headers. The entry and what
// one input gave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace draw_objects_fuzz {

struct Result {
  bool opened = false;      // the file probed as a drawing-object file
  uint32_t objects = 0;     // object records walked from the header on
  uint32_t drawn = 0;       // records drawn with them (every surface, both bands)
  uint32_t sheet_drawn = 0; // records of the lines-and-text sheet drawn with them
};

// The input is a whole drawing-object file. Its objects are walked as the
// front end lays them out (each a u32 count and its bytes, from byte 12 on,
// at most kMostObjects), and a drawing-command file is written that selects
// each of them, and a few indexes that name no record start, as the pen of a
// polyline, the brush of a filled polygon, of a scan-line fill, of a pattern
// block transfer and of a block transfer with a source; it is drawn into
// small bands of every surface kind. The lines-and-text sheet is drawn with
// the same objects.
int Run(const uint8_t* data, size_t size, Result* result);

inline constexpr uint32_t kMostObjects = 24;

// The record starts of the walk, then the object indexes the entry selects.
std::vector<uint32_t> WalkObjects(const uint8_t* data, size_t size);
std::vector<uint32_t> ObjectIndexes(const uint8_t* data, size_t size);

}  // namespace draw_objects_fuzz
