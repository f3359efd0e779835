// The Win32 layer's readers of its own files: the profile (.INI) files and
// the registry's text file. The entries and what one input gave, for their
// corpus tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform_fuzz {

struct ProfileResult {
  std::vector<std::string> sections;  // as the section list names them
  int keys = 0;                       // over every section listed
  // "[section] key=value" of each key listed (up to 64 sections of 64 keys),
  // the value as read with room enough.
  std::vector<std::string> values;
};
// The input is a profile file: every section and key listed, every value read
// as text and number, a value written and read back.
int RunProfile(const uint8_t* data, size_t size, ProfileResult* result);

struct RegistryResult {
  bool parsed = false;  // the text was read
  int keys = 0, values = 0;
};
// The input is the registry's file: read as text and written again, every key
// and value enumerated and read, a value set and read back after a reload.
int RunRegistry(const uint8_t* data, size_t size, RegistryResult* result);

}  // namespace platform_fuzz
