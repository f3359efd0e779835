// The driver-items stand-in's fuzz entry, its input format (shared with the
// seed writer) and what its corpus test checks of a sound seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace items_fuzz {

inline constexpr char kPrinter[] = "Fuzz Printer";
inline constexpr char kModel[] = "Fuzz Model";

// An input is a run of registry values, each
//   u8 flags (bit 0: under the model's key), u8 type, u8 name length, name,
//   u16 data length (little-endian), data
// cut short wherever the input ends.
inline void AppendValue(std::vector<uint8_t>* out, bool model, DWORD type, const std::string& name,
                        const std::string& data) {
  out->push_back(model ? 1 : 0);
  out->push_back(static_cast<uint8_t>(type));
  out->push_back(static_cast<uint8_t>(name.size()));
  out->insert(out->end(), name.begin(), name.end());
  out->push_back(static_cast<uint8_t>(data.size() & 0xFF));
  out->push_back(static_cast<uint8_t>(data.size() >> 8));
  out->insert(out->end(), data.begin(), data.end());
}

struct ItemsResult {
  int opened = -1;                                    // DriverItemsOpen's answer
  std::map<int, std::vector<std::string>> lists;      // every id 0..99 that answers a list
  std::map<int, std::string> strings;                 // and a string
};

int RunDriverItems(const uint8_t* data, size_t size, ItemsResult* result);

}  // namespace items_fuzz
