// Where the printer data of a print document goes: the raster-output library
// hands it back through ReplaySpoolOutCallback with the port as context.
#pragma once

#include <cstdint>

namespace tessaril {

class OutputPort {
 public:
  virtual ~OutputPort() = default;
  // Writes every byte or throws.
  virtual void Write(const void* buffer, uint32_t length) = 0;
};

}  // namespace tessaril
