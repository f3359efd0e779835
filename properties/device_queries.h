// The device-data queries that callers outside the system make by numbered
// data id over a context of their own. So far the driver description and the
// access level of each id.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillent {

// The caller's context: a signed 16-bit offset to a DEVMODE inside it at
// byte 122, the NUL-terminated model name at byte 128.
inline constexpr size_t kContextDevModeOffset = 122;
inline constexpr size_t kContextModelName = 128;
inline constexpr int kDriverInfoSize = 34;  // u16 48, then the model name (32 bytes)

// 34; 0 when a record is given and the context is null. The model name is
// copied bounded: at most 31 characters and a NUL, whatever the context holds.
int DriverInfo(const uint8_t* context, uint8_t* record);
// 1, 2 or 3; -1 for an id that is not served.
int CommandLevel(int id);

}  // namespace quillent
