/*
 * Loads the DEVMODE from a print-property file, copying it to the caller's buffer only when every
 * step succeeded, so a refused file leaves that buffer as it was.
 */
#include "property_file.h"

#include <cstring>

#include "platform/win32.h"
#include "records/device_data.h"

namespace quillent {

int CheckPropertyHeader(const uint8_t header[kPropertyHeaderSize]) {
  if (header[kPropertyMagic] != 'P' || header[kPropertyMagic + 1] != 'O') return -1;
  if (devdata::GetU16(header, kPropertyVersion) != kPropertyFileVersion) return -1;
  // A u16 offset is 0 to 65535, so -1 cannot be mistaken for one.
  return devdata::GetU16(header, kPropertyOffset);
}

bool ReadPropertyFile(const char* path, uint8_t devmode_out[devmode::kSize]) {
  if (!path) return false;
  const HFILE file = _lopen(path, OF_READ);
  if (file == HFILE_ERROR) return false;
  uint8_t header[kPropertyHeaderSize] = {};
  bool ok = _lread(file, header, kPropertyHeaderSize) == kPropertyHeaderSize;
  const int at = ok ? CheckPropertyHeader(header) : -1;
  // A seek past the end of the file can succeed; the length check on the next read catches that
  // case.
  ok = at >= 0 && _llseek(file, at, FILE_BEGIN) == at;
  // A short DEVMODE is refused: the block is never built from part of one.
  uint8_t devmode[devmode::kSize] = {};
  ok = ok && _lread(file, devmode, devmode::kSize) == devmode::kSize;
  _lclose(file);
  if (ok) std::memcpy(devmode_out, devmode, devmode::kSize);
  return ok;
}

}  // namespace quillent
