// Look-up in a page's option list.
#pragma once

#include <cstdint>

#include "byte_view.h"
#include "records/colour_records.h"

namespace mordavin {

// The value pointer of the first entry with `tag`; null when none matches or
// the count is 0 or negative. The list pointer itself must not be null.
const void* FindSetupOption(int32_t tag, const SetupOptionList* list);

// The bytes of an option's value that came from a file (tone and calibration
// tables): the page loads them into a global-memory block, whose size bounds
// every read. A value that is no such block has no known size and reads as
// empty, so its reader refuses it.
ByteView OptionBytes(const void* value);

}  // namespace mordavin
