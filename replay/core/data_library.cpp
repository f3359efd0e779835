/*
 * Turns the configured name into a path and loads that module as data; either step failing gives
 * null.
 */
#include "data_library.h"

#include "driver_items.h"
#include "system_path.h"

namespace tessaril {

HMODULE LoadDataLibrary(const DriverItems& items) {
  const char* name = items.GetString(kItemPhotoData);
  char path[MAX_PATH];
  if (!SystemModulePath(name, path)) return nullptr;
  return LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

}  // namespace tessaril
