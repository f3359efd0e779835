// Fakes of the band tests: an in-memory page source whose records are only a
// tag and a rectangle, which counts every load and unload.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "band_planner.h"
#include "band_renderer.h"
#include "draw_fakes.h"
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

// A page source in front of another that logs each load and unload, and
// each record drawn ("get i").
class LoggingSource : public PageSource {
 public:
  explicit LoggingSource(PageSource& inner, std::vector<std::string>* log) : PageSource(nullptr), inner_(&inner), log_(log) {}
  void Open() override { inner_->Open(); }
  void Close() override { inner_->Close(); }
  uint32_t RecordCount() const override { return inner_->RecordCount(); }
  uint16_t RecordType(uint32_t i) override { return inner_->RecordType(i); }
  void RecordBounds(uint32_t i, RecordRect* out) override { inner_->RecordBounds(i, out); }
  void PreparePage(HGLOBAL p, PropertyLibraryBinder* b, int f) override { inner_->PreparePage(p, b, f); }
  void ReleasePage() override { inner_->ReleasePage(); }
  void SetReadFlags(DWORD flags) override {
    read_flags_ = flags;
    inner_->SetReadFlags(flags);
  }
  int LoadRecord(uint32_t i) override {
    log_->push_back("load " + std::to_string(i));
    return inner_->LoadRecord(i);
  }
  void UnloadRecord(uint32_t i) override {
    log_->push_back("unload " + std::to_string(i));
    inner_->UnloadRecord(i);
  }
  void UnloadAll() override { inner_->UnloadAll(); }
  const void* GetRecord(uint32_t i, DrawRecordKind* kind) override {
    log_->push_back("get " + std::to_string(i));
    return inner_->GetRecord(i, kind);
  }

 private:
  PageSource* inner_;
  std::vector<std::string>* log_;
};

// The raster engine's surface calls, recorded into the same log as the
// drawing calls of its RecordingRaster: "Create(...)", "Delete",
// "SetBandRect(l,t,r,b)", "SetOffset(x,y)", "ClearBand", "ImageBefore(0|1)".
class RecordingSurfaceEngine : public BandSurfaceEngine {
 public:
  raster::PmpHandle* Create(const raster::SurfaceFormat& format, const RECT& band, raster::BandBuffer buffer,
                            raster::BandBuffer tag_plane) override;
  void Delete(raster::PmpHandle* handle) override;
  uint16_t Control(raster::PmpHandle* handle, uint16_t escape, const void* input, void* output) override;
  RasterCalls& Calls(raster::PmpHandle*) override { return raster; }

  RecordingRaster raster;  // raster.calls is the log
  raster::SurfaceFormat format{};
  raster::BandBuffer buffer{}, tag_plane{};
  bool refuse_create = false;
  uint16_t control_answer = 1;
  int creates = 0, deletes = 0;

 private:
  raster::PmpHandle handle_{};
};

// A planner whose bands are `lines` lines (directions 0, 1) or columns
// (2, 3), for drawing one sheet in bands of any size.
class LinesPlanner : public BandPlanner {
 public:
  explicit LinesPlanner(int32_t lines) : lines_(lines) {}
  RECT BandSize() override {
    if (vertical_strips()) return RECT{0, 0, lines_, size_.y};
    return RECT{0, 0, size_.x, lines_};
  }

 private:
  int32_t lines_;
};

std::string SpanText(BandSpan s);
std::string RectText(const RECT& r);

}  // namespace tessaril::testing
