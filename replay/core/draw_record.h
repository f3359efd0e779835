// The drawing records of a drawing-command file, one class per kind. A
// record decodes its bytes once when the record store loads it: scalar fields
// into a fixed block, copies of its variable parts, run-coded pixels
// expanded. The band renderer asks for the kind and the block and draws it
// with RecordDrawer, once per band the record touches.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "byte_buffer.h"
#include "platform/win32.h"
#include "raster/records.h"
#include "raster_calls.h"
#include "record_stream.h"
#include "record_table.h"

namespace tessaril {

class RecordStore;
class DrawObjectCache;

// Pen and brush indexes name objects of the job's drawing-object file.
inline constexpr uint32_t kNoObject = 0xFFFFFFFF;

// Decoded blocks, one per kind; pointers aim into memory the record owns.
struct BitBltData {
  int32_t x = 0, y = 0;
  raster::DeviceBitmap source;  // bits: the decoded pixels
  int32_t source_x = 0, source_y = 0, width = 0, height = 0;
  uint32_t rop = 0;
  uint32_t brush = kNoObject;
  raster::DrawMode mode{};
};
struct PatBltData {
  int32_t x = 0, y = 0, width = 0, height = 0;
  uint32_t rop = 0;
  uint32_t brush = kNoObject;
  raster::DrawMode mode{};
};
struct OutputData {
  uint16_t style = 0;
  uint16_t count = 0;
  BytesView points;
  uint32_t pen = kNoObject, brush = kNoObject;
  raster::DrawMode mode{};
  const RECT* clip = nullptr;  // none: clipped by the renderer's clip alone
};
struct SetStateData {
  uint32_t pen = kNoObject, brush = kNoObject;
  raster::DrawMode mode{};
};
struct ClearStateData {};
struct StateOutputData {
  uint16_t style = 0;
  uint16_t count = 0;
  BytesView points;
  RECT clip{};
};
struct PixelData {
  int32_t x = 0, y = 0;
  uint32_t colour = 0;
  raster::DrawMode mode{};
};
struct PixelRectData {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  uint32_t colour = 0;
  raster::DrawMode mode{};
};
struct SetDIBitsData {
  int32_t x = 0, y = 0, first_scan = 0, scan_count = 0;
  RECT clip{};
  raster::DrawMode mode{};
  BytesView pixels;  // none: no pixel part, or read without pixels
  BytesView info;    // none when its size is 0
};
struct StretchDIBitsData {
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t source_x = 0, source_y = 0, source_width = 0, source_height = 0;
  BytesView pixels;
  BytesView info;
  uint32_t rop = 0;
  uint32_t brush = kNoObject;
  raster::DrawMode mode{};
  RECT clip{};
};
struct ExtTextOutData {
  int32_t x = 0, y = 0;
  RECT clip{};
  BytesView string;
  uint16_t count = 0;
  BytesView font;  // the decoded font part; none when the record has none
  uint16_t font_offset = 0;
  raster::DrawMode mode{};
  uint8_t transform[19] = {};
  BytesView widths;             // i16 each; none when there are none
  const RECT* opaque = nullptr;  // none when the record has no opaque rectangle
  uint16_t options = 0;
};

class DrawRecord {
 public:
  explicit DrawRecord(DWORD offset) : offset_(offset) {}
  virtual ~DrawRecord() = default;
  DrawRecord(const DrawRecord&) = delete;
  DrawRecord& operator=(const DrawRecord&) = delete;

  // An ordinary record is never shared: one use, deleted at its unload.
  virtual int AddRef() { return 1; }
  virtual int Release() { return 0; }
  virtual const void* GetDrawData(DrawRecordKind* kind) = 0;

  DWORD offset() const { return offset_; }

 protected:
  // Reads the whole record into the thread's scratch buffer; returns its
  // bytes (valid until the next record is read on this thread) and size.
  // A missing stream throws InvalidArg, a record shorter than its fixed part
  // of `fixed_size` bytes FileReadError.
  static const uint8_t* ReadFixed(RecordStream* stream, DWORD offset, DWORD flags, DWORD fixed_size, DWORD* size);

 private:
  DWORD offset_;
};

// The image kinds keep a use count: shared by reference records and kept as
// the store's cached image.
class ImageRecord : public DrawRecord {
 public:
  using DrawRecord::DrawRecord;
  int AddRef() override { return ++uses_; }
  int Release() override { return --uses_; }

 private:
  int uses_ = 0;
};

// A record of one kind whose decoded block is `Data`: the constructor fills
// data_ and GetDrawData hands it out as it stands.
template <DrawRecordKind Kind, class Data, class Base = DrawRecord>
class DecodedRecord : public Base {
 public:
  using Base::Base;
  const void* GetDrawData(DrawRecordKind* kind) override {
    *kind = Kind;
    return &data_;
  }

 protected:
  Data data_;
};

class BitBltRecord : public DecodedRecord<DrawRecordKind::kBitBlt, BitBltData> {
 public:
  BitBltRecord(DWORD offset, RecordStream* stream, DWORD flags);

 private:
  ByteBuffer pixels_;
};

class PatBltRecord : public DecodedRecord<DrawRecordKind::kPatBlt, PatBltData> {
 public:
  PatBltRecord(DWORD offset, RecordStream* stream, DWORD flags);
};

class OutputRecord : public DecodedRecord<DrawRecordKind::kOutput, OutputData> {
 public:
  OutputRecord(DWORD offset, RecordStream* stream, DWORD flags);

 private:
  std::vector<uint8_t> points_;
  RECT clip_{};
};

class SetStateRecord : public DecodedRecord<DrawRecordKind::kSetState, SetStateData> {
 public:
  SetStateRecord(DWORD offset, RecordStream* stream, DWORD flags);
};

class ClearStateRecord : public DecodedRecord<DrawRecordKind::kClearState, ClearStateData> {
 public:
  ClearStateRecord(DWORD offset, RecordStream* stream, DWORD flags);
};

class StateOutputRecord : public DecodedRecord<DrawRecordKind::kStateOutput, StateOutputData> {
 public:
  StateOutputRecord(DWORD offset, RecordStream* stream, DWORD flags);

 private:
  std::vector<uint8_t> points_;
};

class PixelRecord : public DecodedRecord<DrawRecordKind::kPixel, PixelData> {
 public:
  PixelRecord(DWORD offset, RecordStream* stream, DWORD flags);
};

class PixelRectRecord : public DecodedRecord<DrawRecordKind::kPixelRect, PixelRectData> {
 public:
  PixelRectRecord(DWORD offset, RecordStream* stream, DWORD flags);
};

// Bitmap information and pixels of a DIB record: a copy of the stored bytes,
// the decoded pixel runs, or (with the conversion flag) 24-bit pixels made
// from an 8-, 16- or 32-bit image.
class DibImage {
 public:
  // `record` holds the record's `size` bytes; the information starts at
  // `info_at` and is `info_size` long, the pixel part follows. When `held`
  // is the buffer whose block `record` is and the stored pixels are large,
  // the image takes that block over instead of copying the pixels out of it
  // (`held` is left empty): a photograph is then held once, not twice, and
  // the read buffer does not keep a block of its size for the rest of the job.
  void Decode(const uint8_t* record, DWORD size, DWORD info_at, DWORD info_size, DWORD pixel_size, bool convert,
              ByteBuffer* held = nullptr);
  BytesView pixels() const { return pixels_; }
  BytesView info() const { return info_.empty() ? BytesView{} : BytesView{info_.data(), info_.size()}; }
  bool pixels_in_runs() const { return in_runs_; }

 private:
  void ConvertTo24();

  std::vector<uint8_t> info_;
  ByteBuffer runs_;             // decoded pixel runs
  std::vector<uint8_t> block_;  // stored or converted pixels
  ByteBuffer record_;           // the whole record, taken over from the read buffer
  bool in_runs_ = false;        // which of the two holds the pixels
  BytesView pixels_;
};

class SetDIBitsRecord : public DecodedRecord<DrawRecordKind::kSetDIBits, SetDIBitsData, ImageRecord> {
 public:
  SetDIBitsRecord(DWORD offset, RecordStream* stream, DWORD flags, bool convert);

 private:
  DibImage image_;
};

class StretchDIBitsRecord : public DecodedRecord<DrawRecordKind::kStretchDIBits, StretchDIBitsData, ImageRecord> {
 public:
  StretchDIBitsRecord(DWORD offset, RecordStream* stream, DWORD flags, bool convert);

 private:
  DibImage image_;
};

// Draws the image of an earlier stretched-DIB record again with its own
// geometry. It keeps that record loaded in the store for its whole life.
class StretchDIBitsRefRecord : public ImageRecord {
 public:
  // `index` is this record's own index in the store.
  StretchDIBitsRefRecord(DWORD offset, RecordStream* stream, DWORD flags, RecordStore* store, uint32_t index);
  ~StretchDIBitsRefRecord() override;
  const void* GetDrawData(DrawRecordKind* kind) override;
  uint32_t referenced_index() const { return referenced_; }

 private:
  StretchDIBitsData data_;
  RecordStore* store_;
  uint32_t referenced_ = 0;
};

class ExtTextOutRecord : public DecodedRecord<DrawRecordKind::kExtTextOut, ExtTextOutData> {
 public:
  ExtTextOutRecord(DWORD offset, RecordStream* stream, DWORD flags);

 private:
  std::vector<uint8_t> string_;
  ByteBuffer font_;
  std::vector<uint8_t> widths_;
  RECT opaque_{};
};

// Output style of state sub-kinds 3-10; sub-kinds above 10 throw OutOfRange.
uint16_t OutputStyle(uint8_t sub_kind);

// Draws decoded blocks into the raster engine, keeping the drawing state that
// state records change: the current drawing mode and, through the object
// cache, the selected pen and brush. A refusal the kind tests throws PmpError.
class RecordDrawer {
 public:
  RecordDrawer(RasterCalls& raster, DrawObjectCache& objects) : raster_(&raster), objects_(&objects) {}

  // `clip` is the renderer's clip of the record's page source.
  void Draw(DrawRecordKind kind, const void* data, const RECT& clip);

  const raster::DrawMode& current_mode() const { return mode_; }
  void set_current_mode(const raster::DrawMode& mode) { mode_ = mode; }

 private:
  RasterCalls* raster_;
  DrawObjectCache* objects_;
  raster::DrawMode mode_{};
};

// The intersection of two rectangles; (0, 0, 0, 0) when they do not meet.
RECT IntersectClip(const RECT& a, const RECT& b);

}  // namespace tessaril
