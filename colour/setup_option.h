// Look-up in a page's option list.
#pragma once

#include <cstdint>

#include "records/colour_records.h"

namespace mordavin {

// The value pointer of the first entry with `tag`; null when none matches or
// the count is 0 or negative. The list pointer itself must not be null.
const void* FindSetupOption(int32_t tag, const SetupOptionList* list);

}  // namespace mordavin
