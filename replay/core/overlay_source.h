// Page overlays: the marks the replay engine adds to a page itself, after the
// page's own records. The watermark picture of the print options, the frame
// of the page's placement and, in placements that carry them, decoration
// marks become overlay items, served through the page-source interface like
// drawing records: a line item draws as a filled pixel rectangle, a picture
// item as a stretched DIB.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "buffered_file_stream.h"
#include "draw_record.h"
#include "page_source.h"
#include "platform/win32.h"

namespace tessaril {

class DriverItems;
class PlacementList;

// An overlay item's type: the kind of the block it carries.
inline constexpr uint16_t kOverlayLineType = 7;
inline constexpr uint16_t kOverlayPictureType = 9;

// The resource type of watermark pictures in the photo-correction data
// library, and the blending raster operation they are drawn with.
inline constexpr int kWatermarkResourceType = 16000;
inline constexpr uint32_t kRopDarken = 0x01000000;
// Pictures whose pixels would take more are refused.
inline constexpr uint64_t kMaxPictureBytes = 64u << 20;

// Replay option 15: the on flag, then the first 810 bytes of the selected
// watermark record. Offsets in the block.
struct WatermarkBlock {
  static constexpr size_t kSize = 814;
  static constexpr size_t kResourceId = 6;
  static constexpr size_t kPictureKind = 10;
  static constexpr size_t kColour = 280;
  static constexpr size_t kDensity = 284;
  static constexpr size_t kPath = 286;
  static constexpr size_t kPathMax = 260;
  uint8_t bytes[kSize] = {};
};

// Line styles of frame sides.
inline constexpr int32_t kLineNone = 0, kLineSolid = 1, kLineDashed = 2, kLineNoneToo = 6;

// Where a picture goes: the placement's watermark rectangle, clipped by the
// page's own rectangle (offset and size pair) and by the page rectangle.
struct PictureGeometry {
  RECT watermark{};
  POINT origin{};
  SIZE size{};
  RECT page{};
  // Entry `index` of the list (OutOfRange past its end).
  static PictureGeometry Of(const PlacementList& list, size_t index);
};

class OverlayItem {
 public:
  virtual ~OverlayItem() = default;
  OverlayItem(const OverlayItem&) = delete;
  OverlayItem& operator=(const OverlayItem&) = delete;
  virtual uint16_t ItemType() const = 0;
  virtual void ItemBounds(RecordRect* out) const = 0;
  virtual int AddRef() = 0;
  virtual int Release() = 0;
  virtual const void* GetDrawData(DrawRecordKind* kind) = 0;

 protected:
  OverlayItem() = default;
};

// A filled rectangle of one colour: the block of a pixel-rectangle record,
// corners inclusive.
class LineItem : public OverlayItem {
 public:
  // (left, top) to (right - 1, bottom - 1).
  LineItem(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour);
  uint16_t ItemType() const override { return kOverlayLineType; }
  // The pixels it fills, whichever way round its corners are.
  void ItemBounds(RecordRect* out) const override;
  int AddRef() override { return 1; }
  int Release() override { return 0; }
  const void* GetDrawData(DrawRecordKind* kind) override {
    *kind = DrawRecordKind::kPixelRect;
    return &data_;
  }
  const PixelRectData& data() const { return data_; }

 private:
  PixelRectData data_;
};

// The watermark picture, a BMP image stretched over the watermark rectangle.
class PictureItem : public OverlayItem {
 public:
  uint16_t ItemType() const override { return kOverlayPictureType; }
  void ItemBounds(RecordRect* out) const override;
  const void* GetDrawData(DrawRecordKind* kind) override;
  const StretchDIBitsData& data() const { return data_; }
  const WatermarkBlock& block() const { return block_; }

 protected:
  explicit PictureItem(const WatermarkBlock& block) : block_(block) {}
  // Reads `size` bytes at `offset` of the picture's bytes; a short read is
  // FileReadError.
  using ByteReader = void (*)(void* self, uint32_t offset, void* out, uint32_t size);
  // Header and geometry from a BMP image of `source_size` bytes.
  void Build(const PictureGeometry& geometry, uint32_t source_size, ByteReader read, void* self);
  int32_t PictureKind() const;
  int16_t Density() const;

  WatermarkBlock block_;
  StretchDIBitsData data_;
  std::vector<uint8_t> info_;
  uint32_t pixel_offset_ = 0;
  uint32_t pixel_bytes_ = 0;  // to read
  uint64_t image_size_ = 0;
  int uses_ = 0;
};

// A picture from a BMP file; its pixels are read at the first use and freed
// after the last.
class FilePicture : public PictureItem {
 public:
  // InvalidArg without a list; OutOfRange for a file that is not a BMP file
  // or a picture it cannot draw; InvalidHandle for a missing file.
  FilePicture(const PlacementList* list, size_t index, const WatermarkBlock& block);
  FilePicture(const PictureGeometry& geometry, const WatermarkBlock& block);
  ~FilePicture() override;
  int AddRef() override;
  int Release() override;
  bool pixels_loaded() const { return !pixels_.empty(); }

 private:
  std::unique_ptr<ReadOnlyFileStream> stream_;
  std::vector<uint8_t> pixels_;
};

// A picture from a resource of the photo-correction data library, drawn from
// the resource's own bytes.
class ResourcePicture : public PictureItem {
 public:
  // InvalidArg without a list or driver items; InvalidHandle when the
  // library, the resource or its data is missing; InvalidPtr when it cannot
  // be locked; OutOfRange for a picture that cannot be drawn.
  ResourcePicture(const PlacementList* list, size_t index, const WatermarkBlock& block, const DriverItems* items);
  ~ResourcePicture() override;
  int AddRef() override { return 1; }
  int Release() override { return 0; }

 private:
  HMODULE library_ = nullptr;
  HGLOBAL resource_ = nullptr;
  const uint8_t* bytes_ = nullptr;
  uint32_t size_ = 0;
};

class OverlayPageSource : public PageSource {
 public:
  // The list and driver items belong to the document and the job.
  OverlayPageSource(const PlacementList* list, size_t index, const DriverItems* items);
  ~OverlayPageSource() override;

  int SourceType() const override { return kSourcePage | kSourceOverlay; }
  void Open() override {}
  void Close() override {}
  uint32_t RecordCount() const override { return static_cast<uint32_t>(items_.size()); }
  // The tag of the record whose block the item carries (a pixel rectangle,
  // type 2 sub-kind 1; a stretched DIB, type 4 sub-kind 0), so that the
  // bands treat an item as they treat that record.
  uint16_t RecordType(uint32_t index) override;
  void RecordBounds(uint32_t index, RecordRect* out) override;
  // Builds the items of the sheet (those of an earlier sheet are dropped).
  void PreparePage(HGLOBAL properties, PropertyLibraryBinder* library, int flag) override;
  void ReleasePage() override;
  int LoadRecord(uint32_t index) override { return Item(index).AddRef(); }
  void UnloadRecord(uint32_t index) override;
  void UnloadAll() override;
  const void* GetRecord(uint32_t index, DrawRecordKind* kind) override;

  // For tests: the items in the order they were added.
  const std::vector<std::unique_ptr<OverlayItem>>& items() const { return items_; }

  // Builders, public so that the rules can be checked one by one.
  void AddFrame(const RECT& r, const int32_t styles[4], uint32_t colour, int32_t x_resolution, int32_t y_resolution);
  void AddVertical(const RECT& r, int32_t style, uint32_t colour, int32_t resolution);
  void AddHorizontal(const RECT& r, int32_t style, uint32_t colour, int32_t resolution);
  void AddLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  void AddMarks(uint32_t flags, const RECT& r, uint32_t first, uint32_t second);
  void AddDiagonals(uint32_t flags, const RECT& r);

 private:
  OverlayItem& Item(uint32_t index) const;
  void AddSide(const RECT& r, int32_t style, uint32_t colour, int32_t resolution, bool vertical);

  const PlacementList* list_;
  size_t index_;
  const DriverItems* driver_items_;
  std::vector<std::unique_ptr<OverlayItem>> items_;
  // Where lines can be drawn: the documents draw overlays clipped to the
  // printable area of option 2, which PreparePage sets here; line pieces
  // wholly outside it are not made, so a placement entry's rectangle, which
  // may name any size, cannot make more items than the page has pixels.
  // The builders called on their own make every piece.
  RECT reach_{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
};

}  // namespace tessaril
