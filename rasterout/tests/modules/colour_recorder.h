// State of the recording colour library (TestColourRecorder), shared with the
// tests through its export "RecorderState". It answers the set-up calls as
// the test scripts them and halftones by a rule a test can check dot for dot:
// plane 0 gets a dot for every dark pixel (first byte below 128), plane 1 for
// a dark pixel whose selector is 1, plane 2 for a dark pixel whose selector is
// another value; a dot's position is its pixel's. With two bits per dot a
// dark pixel's dot is the code 3 and the bit phase counts codes.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "records/colour_records.h"

struct RecorderState {
  // Scripted answers.
  int32_t cm_new_status;
  int32_t cm_set_status;         // answered at set call number cm_set_fail_at (from 1)
  int cm_set_fail_at;
  int32_t halftone_new_status;
  int32_t halftone_status;       // answered at halftone call number halftone_fail_at
  int halftone_fail_at;
  int cm_chain[4];               // numbers CmNew then each CmSetResource answer; -1 ends
  int halftone_chain[4];         // numbers HalftoneNew then each set answers; -1 ends
  // What the library received.
  int cm_new_calls, cm_set_calls, cm_get_calls, cm_delete_calls;
  int halftone_new_calls, halftone_set_calls, halftone_delete_calls, halftone_calls;
  int unsized_calls;
  ColourSetup colour[2];
  HalftoneSetup halftone;
  int option_count;
  int option_tags[6];
  uint8_t ink_command[16];       // the tag-512 bytes, when the pointer was not null
  int ink_command_present;
  int gamma;
  uint8_t tone_first, calibration_first;
  int fetched[32];
  uint32_t fetched_size[32];
  int fetched_count;
  const void* luts[2];
  // The last Halftone call.
  int plane_stride, bit_phase, width, x_offset, line_count, first_line;
  int selectors_given;
  int bytes_per_pixel;
};

typedef RecorderState*(WINAPI* RecorderStateFn)();
