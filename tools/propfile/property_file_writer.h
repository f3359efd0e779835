// Writer of the print-property files the front end leaves for every sheet:
// the 12-byte header ("PO", the DEVMODE's offset, version 0x0300, six
// unread bytes) and the 498-byte DEVMODE at the offset. Written from the
// file layout alone, so that it checks the library's reader; the header
// fields can be set to anything for corrupt variants.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace propfile {

using Bytes = std::vector<uint8_t>;

inline constexpr size_t kHeaderSize = 12;
inline constexpr size_t kDevModeSize = 498;
inline constexpr uint16_t kVersion = 0x0300;

struct Header {
  char magic[2] = {'P', 'O'};
  uint16_t offset = kHeaderSize;  // padding bytes fill the room up to it
  uint16_t version = kVersion;
};

// The header, padding up to the offset (0xCC bytes, so that a reader that
// ignores the offset sees garbage), then the DEVMODE. A DEVMODE shorter than
// 498 bytes is written as it is (a truncated file).
Bytes PropertyFileBytes(const Bytes& devmode, const Header& header = Header());
bool WriteBytes(const std::string& host_path, const Bytes& bytes);

}  // namespace propfile
