// Feeds arbitrary bytes to the print-data record reader as a sheet data
// file, whole and grown in two steps, under the mask that the first byte
// chooses. Pieces never add up to more bytes than the file holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "journal_writer.h"
#include "platform/testing.h"
#include "output/print_data_reader.h"

namespace {

const char kPath[] = "C:\\~OV0001.001";

void Put(const uint8_t* data, size_t size, bool append) {
  if (append)
    journalwriter::AppendFile(kPath, data, size);
  else
    journalwriter::WriteFile(kPath, std::string(reinterpret_cast<const char*>(data), size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::testing::ScopedWindowsRoot* root = [] {
    auto* r = new platform::testing::ScopedWindowsRoot();
    r->InstallModule("Hadrumel.so");
    return r;
  }();
  (void)root;
  if (size < 1) return 0;
  const uint32_t mask = data[0] & 0x1F;
  ++data;
  --size;
  for (size_t split : {size, size / 2}) {
    Put(data, split, false);
    varnokel::PrintDataReader reader(kPath);
    if (!reader.Open()) return 0;
    reader.Reset(mask);
    size_t total = 0;
    uint32_t n = 0;
    for (int pass = 0; pass < 2; ++pass) {
      while (reader.NextPiece(&n)) {
        total += n;
        if (total > size) std::abort();
      }
      if (pass == 0) Put(data + split, size - split, true);
    }
  }
  return 0;
}
