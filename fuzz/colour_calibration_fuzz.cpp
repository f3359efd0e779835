// Feeds arbitrary bytes to the readers of the page's calibration and tone-curve
// tables (option tags 544 and 528) as the colour matcher meets them: in a
// global-memory block of exactly their size. Byte 0 chooses the LUT's ink
// count (bit 0: six inks) and the table kind (bit 1: tone curves); the rest is
// the file. The readers must fail with their status, never read past the block.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "calibration.h"
#include "colour_fuzz_support.h"
#include "mem_block.h"
#include "setup_option.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool six = (data[0] & 1) != 0;
  const bool tone_curves = (data[0] & 2) != 0;
  colour_fuzz::Matcher matcher(six ? 6 : 4);
  if (!matcher.ok()) return 0;
  colour_fuzz::FileBlock file(data + 1, size - 1);
  if (!file.ok()) return 0;
  ColourMatcher& cm = matcher.get();
  const mordavin::ByteView bytes = mordavin::OptionBytes(file.data());
  if (tone_curves) {
    mordavin::ApplyToneCurves(cm, bytes);
    return 0;
  }
  uint8_t* table = nullptr;
  if (mordavin::ParseCalibrationTable(cm, bytes, &table) == 0) {
    mordavin::ApplyToneCurves(cm, mordavin::ByteView(table, 2 + 6 * 256));
    mordavin::ReleaseBlock(table);
  }
  return 0;
}
