// The texts of the user interface: from the user-interface resource
// library when it has the string, else from the program's own string table.
#pragma once

#include <string>

#include "platform/win32.h"

namespace varnokel {

std::string LoadUiText(HMODULE resources, UINT id);

}  // namespace varnokel
