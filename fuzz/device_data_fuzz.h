// The property library's device-data fuzz entry, also run by its corpus test,
// which checks what a sound seed loads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace device_fuzz {

// Byte 0 of an input (modulo 4): the store the rest replaces; the others are
// the sample model's.
enum Store : uint8_t { kSettingsBlob = 0, kTablesBlob = 1, kUserFile = 2, kWatermarkFile = 3 };

struct DeviceResult {
  int loaded[4] = {};  // StoreLoaded of each store
  int answered = 0;    // queries that answered
  int boxes = 0;       // message boxes the loading showed
};

int RunDeviceData(const uint8_t* data, size_t size, DeviceResult* result);

}  // namespace device_fuzz
