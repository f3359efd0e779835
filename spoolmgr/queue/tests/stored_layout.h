// The test printer's printer data "REPLAY COORDINATES" as the tests read and
// write it, without the dialog's code: its key in the registry and 25
// little-endian 32-bit integers.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32.h"

namespace varnokel::testing {

// The stored value as 25 integers; empty when there is none or it is not
// 100 bytes long.
std::vector<int32_t> StoredLayout();
// Stores `bytes`, of any length, as the value.
bool StoreLayoutBytes(const std::vector<BYTE>& bytes);
// The integers as little-endian bytes.
std::vector<BYTE> LayoutBytes(const std::vector<int32_t>& ints);

}  // namespace varnokel::testing
