// The model-table fuzz entry with what it did, for its corpus test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace model_tables_fuzz {

struct Result {
  bool written = false;      // every command sequence of the writer was written
  std::string failure;       // else the writer's failure
  size_t sent = 0;           // bytes the writer sent
  bool decoded = false;      // the printer-data decoder read the input whole
  std::string decode_error;  // else its error
};

// The entry; `result` may be null.
int Run(const uint8_t* data, size_t size, Result* result);

}  // namespace model_tables_fuzz
