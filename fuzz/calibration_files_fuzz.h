// The raster-output library's reader of the page's tone and calibration
// files: the entry and what one input gave, for its corpus test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace calibration_fuzz {

struct Result {
  int which = 0;       // 1 tone, 2 calibration
  bool loaded = false;  // the file came back whole
  std::vector<std::string> boxes;
};

// Byte 0's bit 0: the rest is the tone file (0) or the calibration file (1),
// named under the page's calibration key as the registry names it.
int Run(const uint8_t* data, size_t size, Result* result);

}  // namespace calibration_fuzz
