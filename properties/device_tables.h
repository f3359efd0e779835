// The model's device tables (the device-tables blob): papers, sources, the
// media map, media, halftones, print modes and mode options.
#pragma once

#include <cstdint>

#include "mem_block.h"
#include "query_out.h"
#include "records/device_data.h"

namespace quillent {

class DeviceTables {
 public:
  // Loads the blob for (printer, model); shows the library's box and stays
  // unloaded when it is missing, of another version or too large to hold.
  void Load(const char* printer, const char* model);
  bool loaded() const { return version_ != 0; }

  // The numbered queries; 0 when unloaded, for an unknown item or for an
  // index outside its table. Single-bit and masked items answer the masked
  // value itself. Every index is checked, negative ones too.
  int HeaderItem(int item, void* out) const;
  int PaperItem(int item, void* out, int index) const;
  int SourceItem(int item, void* out, int index) const;
  int MediaMapItem(int item, void* out, int index) const;
  int MediaItem(int item, void* out, int index) const;
  int HalftoneItem(int item, void* out, int index) const;
  int ModeItem(int item, void* out, int index) const;
  int ModeOptionItem(int item, void* out, int index) const;

  // In-memory setters (never written back). `size` holds width and length.
  int SetPaperSize(int which, const int32_t size[2], int index);
  int SetModeMark(int which, int16_t value, int index);

  const RecordTable& table(devdata::dat::Table t) const { return tables_[t]; }
  const uint8_t* header() const { return header_.data(); }

 private:
  uint16_t version_ = 0;
  MemBlock header_;
  MemBlock block_;
  RecordTable tables_[devdata::dat::kTableCount];
};

}  // namespace quillent
