// The device-data queries and settings that callers outside the system make
// by numbered data id over a context of their own (the records are in
// include/records/device_queries.h): the model's default DEVMODE, the driver
// description, the access level of each id, the value and the range of an
// id, and the change of an id with the follow-ups it brings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/device_queries.h"

namespace quillent {

inline constexpr size_t kContextDevModeOffset = ovdd::kContextDevModeOffset;
inline constexpr size_t kContextModelName = ovdd::kContextModelName;
inline constexpr int kDriverInfoSize = 34;  // u16 48, then the model name (32 bytes)

// 34; 0 when a record is given and the context is null. The model name is
// copied bounded: at most 31 characters and a NUL, whatever the context holds.
int DriverInfo(const uint8_t* context, uint8_t* record);
// 1, 2 or 3; -1 for an id that is not served.
int CommandLevel(int id);

// The model's defaults into `out` (a whole DEVMODE whose dmDeviceName names
// the printer): 1, or 0 when the device data does not load or an argument is
// null. The context's model name is taken only when it fits the field.
int OriginalDevMode(const uint8_t* context, uint8_t* out);
// The result codes of ovdd:: (0, -1, -2, -7); a null context gives -2.
int QueryRange(uint8_t* context, int id, void* out);
int QueryData(uint8_t* context, int id, void* out);
// `value` is an integer (its low 16 bits) or a record's address, by id.
int ChangeData(uint8_t* context, int id, intptr_t value);

}  // namespace quillent
