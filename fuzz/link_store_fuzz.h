// The status-monitor stand-ins' fuzz entry: byte 0 chooses the reader (even:
// the link's item store, a file that two processes rewrite; odd: the monitor
// program's command file), the other bytes are the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace link_fuzz {

struct LinkResult {
  bool read = false;      // the reader took the file
  size_t items = 0;       // store: items, then messages
  size_t messages = 0;
  uint32_t command = 0;   // store: the first command (201) taken, 0 when none
  std::string printer;    // command file: its printer and job
  uint32_t job_id = 0;
};

int RunLinkStore(const uint8_t* data, size_t size, LinkResult* result);

}  // namespace link_fuzz
