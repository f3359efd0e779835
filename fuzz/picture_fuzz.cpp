// libFuzzer entry point for the watermark picture reader of the page
// overlays: arbitrary bytes are read as a BMP file for each picture kind and
// drawn stretched into a small band. Every refusal must be one of the replay
// engine's own exceptions; anything else, or a sanitizer report, is a
// finding. The corpus test links this file and calls the entry point.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "draw_command_check.h"
#include "replay_exception.h"

namespace {

class ScratchFile {
 public:
  ScratchFile()
      : path_((std::filesystem::temp_directory_path() /
               ("picture-fuzz-" + std::to_string(std::random_device{}()) + ".bmp"))
                  .string()) {}
  ~ScratchFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  const std::string& Write(const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path_;
  }

 private:
  std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScratchFile scratch;
  const std::string& path = scratch.Write(data, size);
  try {
    tessaril::CheckWatermarkPicture(path.c_str());
  } catch (const tessaril::ReplayException::RepExp&) {
    // the reader's own failure path
  }
  return 0;
}
