// The user's own settings records and papers (the .ucf file). The file holds
// no counts: n settings and m papers come from the settings blob.
#pragma once

#include <cstdint>
#include <string>

#include "mem_block.h"
#include "query_out.h"

namespace quillent {

class UserFile {
 public:
  // A missing file gives a new one in memory (written at the first save); a
  // file of another version shows the library's box and stays unloaded.
  void Open(const std::string& path, int settings, int papers);
  bool loaded() const { return version_ != 0; }
  // Made new in memory because no file was there (and none saved since).
  bool fresh() const { return fresh_; }

  // The numbered user items; 0 when unloaded, unknown or out of range. Text
  // results: the settings name needs 17 bytes, the paper name 33.
  int Query(int item, void* out, int index) const;
  // Stores into the tables in memory; `value` points to the i16, the pair,
  // the record or the string the item takes. 1 stored, else 0.
  int Set(int item, const void* value, int index);
  // Writes the whole file again (atomically); 1 written, 0 failed.
  int Save();

  const RecordTable& settings() const { return settings_; }
  const RecordTable& papers() const { return papers_; }
  const std::string& path() const { return path_; }

 private:
  uint16_t version_ = 0;
  bool fresh_ = false;
  int settings_in_use_ = 0;
  int papers_in_use_ = 0;
  MemBlock settings_block_;
  MemBlock papers_block_;
  RecordTable settings_;
  RecordTable papers_;
  std::string path_;
};

}  // namespace quillent
