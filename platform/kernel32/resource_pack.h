// The resource pack: a module's resources on Linux, kept in the ELF section
// ".rsrc" of the module file. Written by tools/rescomp, read by
// FindResourceA. All fields little-endian.
//
//   offset  size      field
//   0       8         magic "RSRCPACK"
//   8       4         version, 1
//   12      4         entry count N
//   16      4         name pool size P
//   20      16 * N    entries: type, name, data offset, data size (u32 each)
//   20+16N  P         name pool: NUL-terminated upper-case names
//   ...               data, each resource starting at a multiple of 8
//
// A type or name word below 0x10000 is a numeric id (1..65535); a word with
// bit 31 set is 0x80000000 + the offset of a name in the pool. Data offsets
// count from the start of the pack. (type, name) pairs are unique.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::resources {

inline constexpr char kPackMagic[8] = {'R', 'S', 'R', 'C', 'P', 'A', 'C', 'K'};
inline constexpr uint32_t kPackVersion = 1;
inline constexpr size_t kPackHeaderSize = 20;
inline constexpr size_t kPackEntrySize = 16;
inline constexpr uint32_t kNameFlag = 0x80000000u;
inline constexpr char kSectionName[] = ".rsrc";

// A numeric id, or a name (upper case, as Win32 compares names).
struct ResourceId {
  bool is_name = false;
  uint16_t number = 0;
  std::string name;

  static ResourceId Number(uint16_t n) { return ResourceId{false, n, {}}; }
  static ResourceId Name(const std::string& s);  // upper-cases; "#123" is number 123
  bool operator==(const ResourceId& o) const {
    return is_name == o.is_name && (is_name ? name == o.name : number == o.number);
  }
  std::string ToString() const;
};

struct Resource {
  ResourceId type;
  ResourceId name;
  std::vector<uint8_t> data;
};

// Serialises resources in the order given; duplicates must be refused before.
std::vector<uint8_t> WritePack(const std::vector<Resource>& resources);

struct PackEntry {
  ResourceId type;
  ResourceId name;
  uint32_t offset;
  uint32_t size;
};

struct Pack {
  std::vector<uint8_t> bytes;
  std::vector<PackEntry> entries;
};

// Checks every count, offset and name against the pack's size.
bool ParsePack(std::vector<uint8_t> bytes, Pack* out, std::string* error);

// Reads the named section of an ELF file (32- or 64-bit, little-endian).
// `found` is false, with true returned, when the file has no such section.
bool ReadElfSection(const std::string& path, const char* section, std::vector<uint8_t>* out, bool* found,
                    std::string* error);

}  // namespace platform::resources
