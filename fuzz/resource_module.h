// A module file that holds only resources, as the Win32 layer reads a module
// loaded as a data file on Linux: a 64-bit ELF file whose section table names
// one ".rsrc" section, the resource pack. For the entries that hand a reader
// its resource.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "resource_pack.h"

namespace fuzz_files {

// The file's bytes: ELF header, the section names, the pack, then the table
// of three sections (none, the names, the pack).
inline std::vector<uint8_t> ResourceModule(const std::vector<platform::resources::Resource>& resources) {
  const std::vector<uint8_t> pack = platform::resources::WritePack(resources);
  static constexpr char kNames[] = "\0.shstrtab\0.rsrc";  // names at 1 and 11
  const size_t names_at = 64, pack_at = names_at + sizeof kNames, table_at = (pack_at + pack.size() + 7) / 8 * 8;
  std::vector<uint8_t> f(table_at + 3 * 64, 0);
  auto put = [&f](size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
  std::memcpy(f.data(), ident, sizeof ident);
  put(16, 3, 2);         // a shared object
  put(0x28, table_at, 8);
  put(0x34, 64, 2);      // header size
  put(0x3A, 64, 2);      // section entry size
  put(0x3C, 3, 2);       // sections
  put(0x3E, 1, 2);       // the names' section
  std::memcpy(&f[names_at], kNames, sizeof kNames);
  std::memcpy(&f[pack_at], pack.data(), pack.size());
  const struct {
    uint32_t name, type;
    uint64_t offset, size;
  } sections[3] = {{0, 0, 0, 0}, {1, 3, names_at, sizeof kNames}, {11, 1, pack_at, pack.size()}};
  for (int i = 0; i < 3; ++i) {
    const size_t at = table_at + 64 * static_cast<size_t>(i);
    put(at, sections[i].name, 4);
    put(at + 4, sections[i].type, 4);
    put(at + 0x18, sections[i].offset, 8);
    put(at + 0x20, sections[i].size, 8);
  }
  return f;
}

}  // namespace fuzz_files
