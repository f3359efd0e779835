// Feeds arbitrary bytes to the print-property file reader (the bytes are
// written to a file and read back as a block is built from one) and, when
// they make a DEVMODE, runs every replay option in every kind and a range of
// buffer sizes, the placements, both set-up records and the comparison over
// it. The DEVMODE is outside input through and through: no index, count or
// size in it may make the library read or write out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "devmode_ops.h"
#include "fuzz_files.h"
#include "property_file_fuzz.h"
#include "placements.h"
#include "property_accessor.h"
#include "property_block.h"
#include "property_file.h"
#include "replay_options.h"
#include "setup_structs.h"

namespace {

// The library reads the registry and the Windows directory: give the fuzzer
// a Windows tree of its own when the caller has none.
void EnsureWindowsTree() {
#ifndef _WIN32
  static bool done = false;
  if (done) return;
  done = true;
  if (std::getenv("PLATFORM_WINDOWS_ROOT")) return;
  std::string templ = (std::filesystem::temp_directory_path() / "propfuzz-XXXXXX").string();
  if (!::mkdtemp(templ.data())) return;
  std::filesystem::create_directories(std::filesystem::path(templ) / "c/WINDOWS/SYSTEM32");
  ::setenv("PLATFORM_WINDOWS_ROOT", templ.c_str(), 1);
#endif
}

constexpr int kOptions[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                            16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 1000};
constexpr int kSizes[] = {0, 3, 4, 8, 16, 24, 31, 32, 36, 59, 60, 84, 243, 244, 260, 813, 814, 2100, 6100};

}  // namespace

int property_file_fuzz::Run(const uint8_t* data, size_t size, Result* result) {
  EnsureWindowsTree();
  // One scratch file per process, rewritten for every input.
  static fuzz_files::ScratchFile file("property-file-fuzz-", ".prp");
  const std::string& path = file.Write(data, size);
  uint8_t dm[devmode::kSize];
  if (!quillent::ReadPropertyFile(path.c_str(), dm)) return 0;
  if (result != nullptr) {
    result->read = true;
    std::memcpy(result->devmode, dm, sizeof dm);
  }

  quillent::PropertyBlock block;
  std::memset(&block, 0, sizeof(block));
  std::memcpy(block.devmode, dm, sizeof(dm));
  quillent::PropertyAccessor acc(block.devmode, nullptr);
  block.accessor = &acc;
  // The sheet ints take values from the DEVMODE's own bytes.
  block.sheet_flag6 = dm[0] & 1;
  block.sheet_flag7 = dm[1] & 3;
  block.auto_rotated = dm[2] & 1;

  std::vector<uint8_t> out(6100 + 16);
  for (int option : kOptions) {
    for (int kind = 0; kind <= 3; ++kind) {
      for (int s : kSizes) {
        // The capability query reads its option number from the buffer.
        std::memcpy(out.data(), dm + 40, 8);
        quillent::GetReplayOption(block, acc, option, kind, out.data(), s);
      }
      quillent::GetReplayOption(block, acc, option, kind, nullptr, 0);
    }
  }
  for (int kind = 1; kind <= 2; ++kind) quillent::FillPlacements(block, acc, kind, out.data(), 6100);

  const HGLOBAL any = reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(1));
  for (int kind : {kStructJob, kStructPage}) {
    void* record = quillent::CreateSetupStruct(any, kind);
    if (!record) continue;
    quillent::FillSetupStruct(block, acc, kind, record);
    quillent::FillSetupStruct(block, acc, kind, record);
    quillent::DestroySetupStruct(any, kind, record);
  }

  uint8_t other[devmode::kSize];
  std::memcpy(other, dm, sizeof(dm));
  other[devmode::kCopies] ^= 1;
  quillent::PropertyAccessor b(other, nullptr);
  quillent::ComparePublic(acc, b);
  quillent::ComparePrivate(acc, b);
  quillent::SameDevice(acc, b);

  // The settings that only store, and the watermark write with no list.
  const int32_t one = 1;
  for (int option : {0, 1, 6, 7, 8}) quillent::SetReplayOption(block, acc, option, &one);
  uint8_t wm[814] = {};
  std::memcpy(wm, dm, sizeof(wm) < sizeof(dm) ? sizeof(wm) : sizeof(dm));
  quillent::SetReplayOption(block, acc, 4, wm);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return property_file_fuzz::Run(data, size, nullptr);
}
