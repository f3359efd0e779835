// The colour resource chain's fuzz entry, also run by its corpus test, which
// checks what the chain did with a sound seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace colour_fuzz {

// The number of sample pages the entry chooses from (byte 0 modulo this).
inline constexpr int kResourcePages = 10;
// The four-ink page: no halftone engine takes four inks, so its chain ends
// with the colour matcher.
inline constexpr int kMatcherOnlyPage = 9;

struct ChainResult {
  std::vector<int> asked;      // resource numbers, in the order asked
  bool replaced = false;       // the input's resource was asked for
  bool matcher_done = false;   // the colour matcher's chain ended
  bool halftone_done = false;  // the halftone object became ready
  int32_t status = 0;          // the first failure of the chains
  int32_t lines_status = -1;   // of the last halftoned pair of lines
  int32_t engine_mode = 0;     // of the halftone object, when one was made
};

int RunResourceChain(const uint8_t* data, size_t size, ChainResult* result);

}  // namespace colour_fuzz
