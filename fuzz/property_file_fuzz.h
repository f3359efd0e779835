// The print-property fuzz entry with what it read, for its corpus test.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/devmode.h"

namespace property_file_fuzz {

struct Result {
  bool read = false;                 // the reader gave a DEVMODE
  uint8_t devmode[devmode::kSize] = {};  // the DEVMODE it gave
};

// The entry: the input as a property file through the reader, and what a
// DEVMODE it gives is run through. `result` may be null.
int Run(const uint8_t* data, size_t size, Result* result);

}  // namespace property_file_fuzz
