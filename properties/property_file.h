// The print-property file the front end writes for every sheet: a 12-byte
// header ("PO", the u16 offset of the DEVMODE, the u16 version 0x0300, six
// bytes not read) and the 498-byte DEVMODE at that offset. The file comes
// from the spool folder, which anyone can write: every read is checked for
// its length, and a file that is short anywhere is refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/devmode.h"

namespace quillent {

inline constexpr size_t kPropertyHeaderSize = 12;
inline constexpr uint16_t kPropertyFileVersion = 0x0300;
inline constexpr size_t kPropertyMagic = 0;    // "PO"
inline constexpr size_t kPropertyOffset = 2;   // u16
inline constexpr size_t kPropertyVersion = 4;  // u16

// The header's DEVMODE offset, or -1 for a wrong magic or version.
int CheckPropertyHeader(const uint8_t header[kPropertyHeaderSize]);

// The DEVMODE of a file (read with the lfile calls); false for a file that
// cannot be opened or read, a bad header, or a file that ends before the
// DEVMODE does.
bool ReadPropertyFile(const char* path, uint8_t devmode_out[devmode::kSize]);

}  // namespace quillent
