// libFuzzer entry point for the drawing-command reader: arbitrary bytes go
// to the probe, the record walk and the run decoders. Every refusal must be
// one of the replay engine's own exceptions; anything else, or a sanitizer
// report, is a finding. The corpus test links this file and calls the entry
// point with ordinary files. Every input is also loaded record by record
// through the record store, and its output and text records are drawn into
// small bands of the raster engine with the drawing objects of the
// lines-and-text seed, and its photographs are corrected and drawn.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "draw_command_check.h"
#include "fuzz_files.h"
#include "replay_exception.h"
#include "samples.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One scratch file per process, rewritten for every input.
  static fuzz_files::ScratchFile scratch("draw-command-fuzz-", ".dcf");
  const std::string& path = scratch.Write(data, size);
  try {
    tessaril::CheckDrawCommandFile(path.c_str());
  } catch (const tessaril::ReplayException::RepExp&) {
    // the reader's own failure path
  }
  try {
    tessaril::CheckRecordLoading(path.c_str());
  } catch (const tessaril::ReplayException::RepExp&) {
    // a file the store refuses
  }
  // The drawing objects of the lines-and-text seed, so that the pens and
  // brushes its records name are there.
  static fuzz_files::ScratchFile objects("draw-command-fuzz-", ".dof");
  static const std::string& objects_path = [] () -> const std::string& {
    const std::vector<uint8_t> bytes = spoolwriter::LinesAndTextSheet().objects;
    return objects.Write(bytes.data(), bytes.size());
  }();
  try {
    tessaril::CheckRecordDrawing(path.c_str(), objects_path.c_str());
  } catch (const tessaril::ReplayException::RepExp&) {
    // a file the store refuses
  }
  try {
    tessaril::CheckCorrectedDrawing(path.c_str());
  } catch (const tessaril::ReplayException::RepExp&) {
    // a file the store refuses
  }
  tessaril::CheckRunDecoders(data, size);
  return 0;
}
