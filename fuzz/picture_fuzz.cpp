// libFuzzer entry point for the watermark picture reader of the page
// overlays: arbitrary bytes are read as a BMP file for each picture kind and
// drawn stretched into a small band. Every refusal must be one of the replay
// engine's own exceptions; anything else, or a sanitizer report, is a
// finding. The corpus test links this file and calls the entry point.
#include <cstddef>
#include <cstdint>
#include <string>

#include "draw_command_check.h"
#include "fuzz_files.h"
#include "replay_exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One scratch file per process, rewritten for every input.
  static fuzz_files::ScratchFile scratch("picture-fuzz-", ".bmp");
  const std::string& path = scratch.Write(data, size);
  try {
    tessaril::CheckWatermarkPicture(path.c_str());
  } catch (const tessaril::ReplayException::RepExp&) {
    // the reader's own failure path
  }
  return 0;
}
