// The texture tiles of the photo-correction data library: 8-bit grey BMP
// file images, seamless and generated from a fixed seed.
#pragma once

#include <cstdint>
#include <vector>

namespace photodata {

// The tile of resource id 1..4 (ids 1-3 128 x 128, id 4 256 x 256): a BMP
// file of 1078 header bytes (file header, info header, grey palette) and the
// pixels, rows of the tile's width without padding.
std::vector<uint8_t> MakeTile(int id);

}  // namespace photodata
