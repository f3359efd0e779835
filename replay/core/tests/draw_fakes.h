// Fakes and fixtures of the drawing-record tests: a raster engine that
// records every call as a line of text, and files written by the spool
// writers into a private folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "draw_command_writer.h"
#include "draw_object_writer.h"
#include "files_temp.h"
#include "raster_calls.h"

namespace tessaril::testing {

// Records each call as "Name(args)". Pens and brushes show as the colour the
// fake realised them with (the logical colour), or "-" for none.
class RecordingRaster : public RasterCalls {
 public:
  uint32_t RealizeObject(int16_t style, const void* logical, void* physical) override;
  uint32_t BitBlt(int32_t x, int32_t y, const raster::DeviceBitmap* source, int32_t source_x, int32_t source_y,
                  int32_t width, int32_t height, uint32_t rop, const raster::PhysicalBrush* brush,
                  const raster::DrawMode* mode, const RECT* clip) override;
  uint32_t Output(uint16_t style, uint16_t count, BytesView points, const raster::PhysicalPen* pen,
                  const raster::PhysicalBrush* brush, const raster::DrawMode* mode, const RECT* clip) override;
  uint32_t Pixel(int32_t x, int32_t y, uint32_t colour, const raster::DrawMode* mode, const RECT* clip) override;
  uint32_t PixelRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, const raster::DrawMode* mode,
                     const RECT* clip) override;
  uint32_t SetDIBitsToDevice(int32_t x, int32_t y, int32_t first_scan, int32_t scan_count, const RECT* clip,
                             const raster::DrawMode* mode, BytesView bits, BytesView info) override;
  uint32_t StretchDIBits(int32_t x, int32_t y, int32_t width, int32_t height, int32_t source_x, int32_t source_y,
                         int32_t source_width, int32_t source_height, BytesView bits, BytesView info, uint32_t rop,
                         const raster::PhysicalBrush* brush, const raster::DrawMode* mode,
                         const RECT* clip) override;
  uint32_t ExtTextOut(int32_t x, int32_t y, const RECT* clip, BytesView string, uint16_t count, BytesView font,
                      uint16_t font_offset, const raster::DrawMode* mode, const uint8_t* transform,
                      BytesView widths, const RECT* opaque, uint16_t options) override;

  std::vector<std::string> calls;
  std::vector<std::string> realised;       // "pen <colour>", "brush <colour>"
  std::vector<uint8_t> last_pattern;       // bits of the last pattern brush realised
  raster::DeviceBitmap last_pattern_header;
  uint32_t answer = 1;                     // what every drawing call answers
  uint32_t realise_answer = 0x8000;
};

std::string Hex(uint32_t v);
std::string RectText(const RECT* r);
std::string ModeText(const raster::DrawMode* m);

}  // namespace tessaril::testing

#include <memory>

#include "draw_objects.h"
#include "draw_record.h"
#include "record_store.h"

namespace tessaril::testing {

// A sheet written with the spool writers: drawing commands, the job's
// drawing objects, and the store, object reader, cache and drawer over them.
struct Sheet {
  TempFolder dir;
  spoolwriter::DrawCommandWriter commands;
  spoolwriter::DrawObjectWriter objects;
  std::unique_ptr<RecordStore> store;
  std::unique_ptr<DrawObjectReader> reader;
  RecordingRaster raster;
  DrawObjectCache cache;
  std::unique_ptr<RecordDrawer> drawer;

  void Open() {
    store = std::make_unique<RecordStore>(nullptr, dir.Write("sheet.dcf", commands.bytes()).c_str());
    store->Open();
    reader = std::make_unique<DrawObjectReader>(dir.Write("job.dof", objects.bytes()).c_str());
    cache.Bind(reader.get(), &raster);
    drawer = std::make_unique<RecordDrawer>(raster, cache);
  }
  // Loads, draws and unloads record i, as one band of the renderer does.
  void Draw(uint32_t i, const RECT& clip = RECT{0, 0, 10000, 10000}) {
    store->LoadRecord(i);
    DrawRecordKind kind{};
    const void* data = store->GetRecord(i, &kind);
    try {
      drawer->Draw(kind, data, clip);
    } catch (...) {
      store->UnloadRecord(i);
      throw;
    }
    store->UnloadRecord(i);
  }
  void DrawAll(const RECT& clip = RECT{0, 0, 10000, 10000}) {
    for (uint32_t i = 0; i < store->RecordCount(); ++i) Draw(i, clip);
  }
};

// A small white 24-bit band of the real raster engine with its own object
// cache and drawer: for the pixels a record really draws.
struct RealBand {
  static constexpr int kWidth = 4, kHeight = 3, kStride = 12;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kStride * kHeight, 0xFF);
  const RECT rect{0, 0, kWidth, kHeight};
  raster::PmpHandle* handle = nullptr;  // null: the engine refused the band
  std::unique_ptr<PmpRasterCalls> pmp;
  DrawObjectCache cache;  // bound by the test when the record uses objects
  std::unique_ptr<RecordDrawer> drawer;

  RealBand();
  ~RealBand();
  RealBand(const RealBand&) = delete;
  RealBand& operator=(const RealBand&) = delete;

  // Loads, draws and unloads record i of `store` over the whole band.
  void Draw(RecordStore& store, uint32_t i);
  const uint8_t* Row(int y) const { return pixels.data() + kStride * y; }
};

}  // namespace tessaril::testing
