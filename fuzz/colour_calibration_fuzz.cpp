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

// The reader's status for the input (its corpus test checks the seeds by
// it): the calibration table's, then that of the curves it makes; -1 for an
// input the entry cannot stage.
extern "C" int32_t ColourFuzzStatus(const uint8_t* data, size_t size) {
  if (size < 1) return -1;
  const bool six = (data[0] & 1) != 0;
  const bool tone_curves = (data[0] & 2) != 0;
  colour_fuzz::Matcher matcher(six ? 6 : 4);
  if (!matcher.ok()) return -1;
  colour_fuzz::FileBlock file(data + 1, size - 1);
  if (!file.ok()) return -1;
  ColourMatcher& cm = matcher.get();
  const mordavin::ByteView bytes = mordavin::OptionBytes(file.data());
  if (tone_curves) return mordavin::ApplyToneCurves(cm, bytes);
  uint8_t* table = nullptr;
  int32_t status = mordavin::ParseCalibrationTable(cm, bytes, &table);
  if (status == 0) {
    status = mordavin::ApplyToneCurves(cm, mordavin::ByteView(table, 2 + 6 * 256));
    mordavin::ReleaseBlock(table);
  }
  return status;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ColourFuzzStatus(data, size);
  return 0;
}
