// How the numbered queries hand their results out: 16-bit results as i16,
// 32-bit ones as i32, pairs and quadruples as arrays, copies as raw bytes.
// A null destination is allowed; the query then only answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "records/device_data.h"

namespace quillent {

inline void OutI16(void* out, int16_t v) {
  if (out) std::memcpy(out, &v, sizeof(v));
}
inline void OutI32(void* out, int32_t v) {
  if (out) std::memcpy(out, &v, sizeof(v));
}
// n little-endian i32 fields starting at `at` of the record.
inline void OutI32s(void* out, const uint8_t* rec, size_t at, int n) {
  if (!out) return;
  for (int i = 0; i < n; ++i) {
    int32_t v = devdata::GetI32(rec, at + 4 * static_cast<size_t>(i));
    std::memcpy(static_cast<uint8_t*>(out) + 4 * i, &v, sizeof(v));
  }
}
inline void OutBytes(void* out, const uint8_t* rec, size_t n) {
  if (out) std::memcpy(out, rec, n);
}
// A text field of `size` bytes: at most size - 1 characters and a NUL, so
// that a field without terminator never runs into the next one. `out` holds
// `size` bytes.
inline void OutText(void* out, const uint8_t* rec, size_t at, size_t size) {
  if (!out) return;
  size_t n = 0;
  while (n < size - 1 && rec[at + n]) ++n;
  std::memcpy(out, rec + at, n);
  static_cast<char*>(out)[n] = '\0';
}
// The access items hand out the table's address.
inline void OutTable(void* out, uint8_t* table) {
  if (out) std::memcpy(out, &table, sizeof(table));
}

// A table of fixed-size records inside a block; At() refuses every index
// outside 0 ... count - 1, negative ones too.
struct RecordTable {
  uint8_t* base = nullptr;
  int count = 0;
  size_t record_size = 0;

  uint8_t* At(int index) const {
    if (!base || index < 0 || index >= count) return nullptr;
    return base + static_cast<size_t>(index) * record_size;
  }
};

}  // namespace quillent
