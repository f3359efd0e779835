// Paths of modules in the system directory, built in a MAX_PATH buffer.
#pragma once

#include "platform/win32.h"

namespace tessaril {

// "<system directory>\<name>.DLL". False, with nothing loaded, when the
// system directory cannot be read or the whole path does not fit.
bool SystemModulePath(const char* name, char (&path)[MAX_PATH]);

}  // namespace tessaril
