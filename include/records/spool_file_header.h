// The 12-byte header shared by drawing-command files ("DO") and
// drawing-object files ("OO"). The replay engine reads the signature, the
// header size and the two version words; the spool manager owns the release
// flag and the use count of the shared drawing-object file and writes
// header-only drawing-command files for blank sheets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#pragma pack(push, 1)
struct SpoolFileHeader {
  char signature[2];      // "DO" or "OO"
  uint16_t header_size;   // offset of the first record
  uint16_t version;       // 0x0310 drawing commands, 0x0300 drawing objects
  uint16_t version2;      // 0x0500
  uint16_t release_flag;  // spool manager only
  uint16_t use_count;     // spool manager only
};
#pragma pack(pop)

static_assert(sizeof(SpoolFileHeader) == 12);
static_assert(offsetof(SpoolFileHeader, signature) == 0);
static_assert(offsetof(SpoolFileHeader, header_size) == 2);
static_assert(offsetof(SpoolFileHeader, version) == 4);
static_assert(offsetof(SpoolFileHeader, version2) == 6);
static_assert(offsetof(SpoolFileHeader, release_flag) == 8);
static_assert(offsetof(SpoolFileHeader, use_count) == 10);

namespace spool_file {

inline constexpr size_t kHeaderBytes = 12;
inline constexpr uint16_t kHeaderSize = 12;
inline constexpr uint16_t kDrawCommandVersion = 0x0310;
inline constexpr uint16_t kDrawObjectVersion = 0x0300;
inline constexpr uint16_t kSecondVersion = 0x0500;
// Byte offsets of the fields the spool manager rewrites in place.
inline constexpr size_t kReleaseFlagOffset = 8;
inline constexpr size_t kUseCountOffset = 10;

// Files are little-endian whatever the host: fields go through explicit
// byte offsets, never through a cast of the raw bytes.
inline SpoolFileHeader Decode(const uint8_t (&in)[kHeaderBytes]) {
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(in[at] | (in[at + 1] << 8)); };
  SpoolFileHeader h{};
  h.signature[0] = static_cast<char>(in[0]);
  h.signature[1] = static_cast<char>(in[1]);
  h.header_size = u16(2);
  h.version = u16(4);
  h.version2 = u16(6);
  h.release_flag = u16(8);
  h.use_count = u16(10);
  return h;
}

inline void Encode(const SpoolFileHeader& h, uint8_t (&out)[kHeaderBytes]) {
  auto put16 = [&](size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  out[0] = static_cast<uint8_t>(h.signature[0]);
  out[1] = static_cast<uint8_t>(h.signature[1]);
  put16(2, h.header_size);
  put16(4, h.version);
  put16(6, h.version2);
  put16(8, h.release_flag);
  put16(10, h.use_count);
}

inline SpoolFileHeader DrawCommandHeader() {
  return SpoolFileHeader{{'D', 'O'}, kHeaderSize, kDrawCommandVersion, kSecondVersion, 0, 0};
}

inline SpoolFileHeader DrawObjectHeader(uint16_t release_flag = 0, uint16_t use_count = 0) {
  return SpoolFileHeader{{'O', 'O'}, kHeaderSize, kDrawObjectVersion, kSecondVersion, release_flag, use_count};
}

}  // namespace spool_file
