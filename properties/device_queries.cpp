#include "device_queries.h"

#include <cstring>

#include "records/device_data.h"

namespace quillent {

int DriverInfo(const uint8_t* context, uint8_t* record) {
  if (!record) return kDriverInfoSize;
  if (!context) return 0;
  std::memset(record, 0, kDriverInfoSize);
  devdata::PutU16(record, 0, 48);
  const char* name = reinterpret_cast<const char*>(context + kContextModelName);
  const size_t n = strnlen(name, 31);
  std::memcpy(record + 2, name, n);
  return kDriverInfoSize;
}

int CommandLevel(int id) {
  static constexpr int kLevel2[] = {10, 30, 40, 50, 60, 70, 203, 204, 210, 212, 213};
  static constexpr int kLevel3[] = {80, 200, 201, 205, 206, 211, 214, 215, 216, 217};
  if (id == 20) return 1;
  for (int v : kLevel2)
    if (v == id) return 2;
  for (int v : kLevel3)
    if (v == id) return 3;
  return -1;
}

}  // namespace quillent
