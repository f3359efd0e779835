// What the rest of the layer (resources) needs to know about loaded modules.
#pragma once

#include <string>

#include "platform/win32.h"

namespace platform::detail {

// Host path of the file a module was loaded from; empty, with
// ERROR_INVALID_HANDLE, for an unknown module. Null is the program itself.
std::string ModuleHostPath(HMODULE module);

// True for a module loaded with LOAD_LIBRARY_AS_DATAFILE; false, with
// ERROR_INVALID_HANDLE, for an unknown module.
bool IsDataFileModule(HMODULE module);

}  // namespace platform::detail
