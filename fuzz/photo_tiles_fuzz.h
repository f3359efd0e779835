// The photo engine's reader of the data library's texture tiles: the entry
// and what one input gave, for its corpus test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace photo_tiles_fuzz {

struct Result {
  int32_t open = -1;    // the engine's status on opening
  int32_t render = -1;  // the status of the whole image's correction
  std::vector<uint8_t> pixels;
};

// Byte 0 % 4: 0 the fixed texture (tile 4), n = 1..3 the texture of natural
// factor n (tile 4 - n). The rest replaces that tile in the data library;
// the other tiles are the library's own.
int Run(const uint8_t* data, size_t size, Result* result);

// The input that gives the library's own tile (the seeds).
std::vector<uint8_t> SoundInput(int choice);

}  // namespace photo_tiles_fuzz
