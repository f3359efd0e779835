// The texts of the user interface: from the user-interface resource
// library when it has the string, else from the program's own string table.
#pragma once

#include <string>

#include "platform/win32.h"

namespace varnokel {

std::string LoadUiText(HMODULE resources, UINT id);

// Why a call failed, for a person: the system's message for `error` and,
// in parentheses, the file or port it was for ("There is not enough space
// on the disk. (C:\OUT\b.prn)"). A code the system has no text for is
// given as its number; `object` may be empty.
std::string SystemErrorText(DWORD error, const std::string& object);

}  // namespace varnokel
