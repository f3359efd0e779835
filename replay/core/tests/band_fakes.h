// Fakes of the band tests: an in-memory page source whose records are only a
// tag and a rectangle, which counts every load and unload.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "band_planner.h"
#include "page_source.h"
#include "record_stream.h"

namespace tessaril::testing {

inline constexpr uint16_t kPixelRectTag = 0x0102;  // type 2, sub-kind 1
inline constexpr uint16_t kStateOutputTag = 0x0401;

class ListPageSource : public PageSource {
 public:
  struct Entry {
    uint16_t tag;
    RecordRect bounds;
  };
  ListPageSource() : PageSource(nullptr) {}

  // Appends a record; returns its index.
  uint32_t Add(uint16_t tag, RecordRect bounds) {
    records.push_back(Entry{tag, bounds});
    return static_cast<uint32_t>(records.size() - 1);
  }
  uint32_t AddRect(int32_t l, int32_t t, int32_t r, int32_t b) { return Add(kPixelRectTag, RecordRect{l, t, r, b}); }

  void Open() override {}
  void Close() override {}
  uint32_t RecordCount() const override { return static_cast<uint32_t>(records.size()); }
  uint16_t RecordType(uint32_t i) override { return records.at(i).tag; }
  void RecordBounds(uint32_t i, RecordRect* out) override { *out = records.at(i).bounds; }
  void PreparePage(HGLOBAL, PropertyLibraryBinder*, int) override {}
  void ReleasePage() override {}
  int LoadRecord(uint32_t i) override {
    events.push_back("load " + std::to_string(i));
    return 1;
  }
  void UnloadRecord(uint32_t i) override { events.push_back("unload " + std::to_string(i)); }
  void UnloadAll() override { events.push_back("unload all"); }
  const void* GetRecord(uint32_t, DrawRecordKind*) override { return nullptr; }

  std::vector<Entry> records;
  std::vector<std::string> events;
};

std::string SpanText(BandSpan s);
std::string RectText(const RECT& r);

}  // namespace tessaril::testing
