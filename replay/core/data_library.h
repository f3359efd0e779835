// The photo-correction data library of driver item 17, loaded as a data file
// only: none of its code runs.
#pragma once

#include "platform/win32.h"

namespace tessaril {

class DriverItems;

// The module, or null when it cannot be loaded (its users decide what that
// means). A missing item 17 is DovError.
HMODULE LoadDataLibrary(const DriverItems& items);

}  // namespace tessaril
