// Paths of modules in the system directory, built in a MAX_PATH buffer.
#pragma once

#include "platform/win32.h"

namespace tessaril {

// A name without a drive, path separators or "." / "..": one that names a
// file of the directory it is put into and nothing outside it.
bool PlainFileName(const char* name);

// "<system directory>\<name>.DLL". False, with nothing loaded, when the name
// is not a plain file name, the system directory cannot be read or the whole
// path does not fit.
bool SystemModulePath(const char* name, char (&path)[MAX_PATH]);

}  // namespace tessaril
