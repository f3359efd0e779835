// Feeds arbitrary bytes to the print-data record reader as a sheet data
// file, whole and grown in two steps, under the mask that the first byte
// chooses. Pieces never add up to more bytes than the file holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/testing.h"
#include "print_data_reader.h"

namespace {

const char kPath[] = "C:\\~OV0001.001";

void Put(const uint8_t* data, size_t size, bool append) {
  HANDLE file = CreateFileA(kPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            append ? OPEN_ALWAYS : CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  SetFilePointer(file, 0, nullptr, FILE_END);
  DWORD written = 0;
  if (size) WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr);
  CloseHandle(file);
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
