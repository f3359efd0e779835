// Feeds arbitrary bytes to the page colour adjustment's reader of the tone
// file (option tag 256), in a global-memory block of exactly their size.
// Bytes 0-3 choose brightness, contrast, saturation and the gamma; the rest is
// the file. A file that does not hold its tables fails the build with 768.
#include <cstddef>
#include <cstdint>

#include "colour_adjust.h"
#include "colour_fuzz_support.h"

// The build's status for the input (its corpus test checks the seeds by
// it); -1 for an input the entry cannot stage.
extern "C" int32_t ColourFuzzStatus(const uint8_t* data, size_t size) {
  if (size < 4) return -1;
  colour_fuzz::FileBlock file(data + 4, size - 4);
  if (!file.ok()) return -1;
  int32_t gamma = 100 + data[3] % 201;
  colour_fuzz::OptionList options;
  options.Add(kOptionGamma, &gamma);
  options.Add(kOptionToneTable, file.data());
  ColourSetup setup{};
  setup.brightness = data[0] % 101 - 50;
  setup.contrast = data[1] % 101 - 50;
  setup.saturation = data[2] % 101 - 50;
  setup.options = options.list();
  mordavin::ColourAdjustment* adjust = nullptr;
  if (const int32_t status = mordavin::ColourAdjustBuild(&setup, 3, &adjust); status != 0) return status;
  uint8_t pixels[4 * 64];
  for (int i = 0; i < 4 * 64; ++i) pixels[i] = static_cast<uint8_t>(i * 37);
  mordavin::ColourAdjustApply(adjust, 64, pixels, pixels);
  return mordavin::ColourAdjustFree(adjust);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ColourFuzzStatus(data, size);
  return 0;
}
