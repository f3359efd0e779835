// Where one page source lies on a sheet: the offset added to every coordinate
// of its records and the placement rectangle (sheet coordinates) outside
// which nothing of it is drawn.
#pragma once

#include <cstdint>

namespace tessaril {

struct PagePlacement {
  int32_t offset_x = 0;
  int32_t offset_y = 0;
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};
static_assert(sizeof(PagePlacement) == 24);

}  // namespace tessaril
