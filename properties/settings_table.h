// The model's ready-made settings records (the settings blob): groups A, B
// and C, and room for the user's records.
#pragma once

#include <cstdint>

#include "mem_block.h"
#include "query_out.h"

namespace quillent {

class SettingsTable {
 public:
  // Loads the blob for (printer, model); shows the library's box and stays
  // unloaded when it is missing or of another version.
  void Load(const char* printer, const char* model);
  bool loaded() const { return version_ != 0; }

  // The numbered settings items; 0 when unloaded, the item is unknown or the
  // index lies outside the table.
  int Query(int item, void* out, int index) const;

  int count_a() const { return count_[0]; }
  int count_b() const { return count_[1]; }
  int count_c() const { return count_[2]; }
  int user_settings() const { return count_[3]; }
  int user_papers() const { return count_[4]; }
  const RecordTable& table() const { return table_; }

 private:
  uint16_t version_ = 0;
  int count_[5] = {};
  MemBlock block_;
  RecordTable table_;
};

}  // namespace quillent
