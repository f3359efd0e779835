// The list of watermarks (the .wat file): B fixed ones, A of the user's, room
// for C of the user's.
#pragma once

#include <cstdint>
#include <string>

#include "mem_block.h"
#include "query_out.h"

namespace quillent {

class WatermarkFile {
 public:
  // More records than any list holds mark a damaged file.
  static constexpr uint32_t kMaxRecords = 8192;

  // A missing file leaves the list unloaded; a file of another version (or
  // with impossible counts) shows the library's box and leaves it unloaded.
  void Open(const std::string& path, const std::string& module_path, int param);
  bool loaded() const { return header_.data() != nullptr; }

  // The numbered watermark items; 0 when unloaded, unknown or out of range.
  // Text results: the name needs 33 bytes, a path 260.
  int Query(int item, void* out, int index) const;
  // Writes the whole file again (atomically): 1 written, 0 failed.
  int Save();

  uint32_t total() const { return total_; }
  uint32_t fixed() const { return fixed_; }
  uint32_t user() const { return user_; }
  uint32_t room() const { return room_; }
  // Record i of the A + B held, or null.
  uint8_t* Record(int index) { return records_.At(index); }
  const std::string& path() const { return path_; }
  const std::string& module_path() const { return module_path_; }
  int param() const { return param_; }

 private:
  void Load();

  uint32_t total_ = 0, fixed_ = 0, user_ = 0, room_ = 0;
  MemBlock header_;
  MemBlock block_;
  RecordTable records_;
  std::string path_;
  std::string module_path_;
  int param_ = 0;
};

}  // namespace quillent
