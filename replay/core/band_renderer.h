// Band renderers: the pixel buffers of one band and the raster engine's
// surface over them. A renderer clears the band, then replays into it the
// records active in the band of every page source of the sheet, each through
// one raster call chosen by its kind; the band-output step reads the buffers
// through BufferHeader and BufferBits.
//
// The pen, brush and drawing mode that state records carry over to state
// output records are those the sheet would have if it were drawn as one
// band: a record that is not drawn in this band still counts (see
// StateOrigin). Clip rectangles and fonts travel with each record, so
// nothing else carries over.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <utility>

#include "band_cells.h"
#include "band_planner.h"
#include "draw_objects.h"
#include "draw_record.h"
#include "page_placement.h"
#include "raster/pmp.h"
#include "raster_calls.h"

namespace tessaril {

class PageSource;

// The raster engine's surface calls, beside RasterCalls for the drawing
// calls: the engine itself, or a recorder in tests.
class BandSurfaceEngine {
 public:
  virtual ~BandSurfaceEngine() = default;
  // Null when the engine refuses the format or the buffers.
  virtual raster::PmpHandle* Create(const raster::SurfaceFormat& format, const RECT& band, raster::BandBuffer buffer,
                                    raster::BandBuffer tag_plane) = 0;
  virtual void Delete(raster::PmpHandle* handle) = 0;
  // The low 16 bits of the engine's answer.
  virtual uint16_t Control(raster::PmpHandle* handle, uint16_t escape, const void* input, void* output) = 0;
  // The drawing calls of a surface made by Create, valid until its Delete.
  virtual RasterCalls& Calls(raster::PmpHandle* handle) = 0;
};

// The raster engine of this library.
class PmpSurfaceEngine : public BandSurfaceEngine {
 public:
  raster::PmpHandle* Create(const raster::SurfaceFormat& format, const RECT& band, raster::BandBuffer buffer,
                            raster::BandBuffer tag_plane) override;
  void Delete(raster::PmpHandle* handle) override;
  uint16_t Control(raster::PmpHandle* handle, uint16_t escape, const void* input, void* output) override;
  RasterCalls& Calls(raster::PmpHandle* handle) override;

 private:
  std::unique_ptr<PmpRasterCalls> calls_;
};

// A band buffer's header, laid out as a BITMAPINFOHEADER.
struct BandHeader {
  uint32_t size = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 0;
  uint16_t bit_count = 0;
  uint32_t compression = 0;
  uint32_t size_image = 0;
  int32_t x_pels_per_meter = 0;
  int32_t y_pels_per_meter = 0;
  uint32_t colours_used = 0;
  uint32_t colours_important = 0;
};
static_assert(sizeof(BandHeader) == 40);

// Bytes of one row of a band buffer: bytes per pixel x width, rounded up to 4.
uint32_t BandRowBytes(const BandHeader& header);

class BandRenderer {
 public:
  virtual ~BandRenderer() = default;
  BandRenderer(const BandRenderer&) = delete;
  BandRenderer& operator=(const BandRenderer&) = delete;

  // Allocates the buffers and makes the surface over them. InvalidArg for a
  // null reader or planner; BadAlloc when a buffer cannot be had (what was
  // allocated is freed); PmpError when the engine refuses the surface.
  virtual void Begin(DrawObjectReader* objects, const BandPlanner* planner) = 0;
  // Before the first band of each sheet.
  virtual void MarkFirstBand() = 0;
  // Before each band: white pixels, and the state of the sheet's start.
  virtual void ClearBand() = 0;
  // The same, whitening only `part` of the buffers (buffer pixels): what
  // the output of a band reads, when nothing else of the band is read.
  virtual void ClearBandPart(const RECT& part) = 0;
  // Null when i names no buffer.
  virtual const BandHeader* BufferHeader(uint32_t i) const = 0;
  virtual uint8_t* BufferBits(uint32_t i) const = 0;
  // Draws the records active in the current band of each source j, placed
  // by placements[j], into `band` (device pixels). The page sources of a
  // band come first, then in a second call its overlay sources. InvalidArg
  // for a null band or placement list and for lists that do not match; a
  // refused raster call is PmpError and ends the band.
  virtual void RenderBand(std::span<PageSource* const> sources, std::span<BandCellSet* const> cells,
                          std::span<const PagePlacement> placements, const RECT* band) = 0;

 protected:
  BandRenderer() = default;
  DrawObjectReader* objects_ = nullptr;
  const BandPlanner* planner_ = nullptr;
};

// What every renderer of this library shares: buffers, headers, the surface,
// the pen and brush cache and the drawing of the records.
class BufferedBandRenderer : public BandRenderer {
 public:
  static constexpr uint32_t kMaxBuffers = 2;

  ~BufferedBandRenderer() override;

  void Begin(DrawObjectReader* objects, const BandPlanner* planner) override;
  void MarkFirstBand() override;
  void ClearBand() override;
  void ClearBandPart(const RECT& part) override;
  const BandHeader* BufferHeader(uint32_t i) const override;
  uint8_t* BufferBits(uint32_t i) const override;
  void RenderBand(std::span<PageSource* const> sources, std::span<BandCellSet* const> cells,
                  std::span<const PagePlacement> placements, const RECT* band) override;

  virtual void SetupHeaders() = 0;
  // Header i for the band template plus one pixel each way.
  virtual void FillHeader(uint32_t i, uint16_t bits_per_pixel);
  virtual void AllocBuffers();
  virtual void FreeBuffers();
  virtual raster::SurfaceFormat MakeSurfaceFormat() = 0;
  virtual void CreateSurface();
  virtual void DeleteSurface();

  uint32_t buffer_count() const { return buffer_count_; }
  raster::PmpHandle* surface() const { return handle_; }

 protected:
  // engine: null for the library's raster engine; otherwise not owned.
  BufferedBandRenderer(uint32_t buffer_count, BandSurfaceEngine* engine);
  // The surface format's type and bits per pixel with the planner's
  // resolutions and header 0's size; OutOfRange for a resolution the format
  // cannot hold.
  raster::SurfaceFormat FormatOf(int16_t type, int16_t bits_per_pixel) const;
  bool SameResolution() const;

 private:
  struct CarriedState {
    raster::DrawMode mode{};
    uint32_t pen = kNoObject;
    uint32_t brush = kNoObject;
  };
  void DrawSource(PageSource& source, BandCellSet& cells, const PagePlacement& placement, const RECT& band);
  CarriedState Resolve(PageSource& source, const StateOrigin& origin, const CarriedState& entry);
  CarriedState SetStateOf(PageSource& source, uint32_t index);

  uint32_t buffer_count_;
  BandHeader headers_[kMaxBuffers]{};
  std::unique_ptr<uint8_t[]> buffers_[kMaxBuffers];
  raster::PmpHandle* handle_ = nullptr;
  std::unique_ptr<PmpSurfaceEngine> own_engine_;
  BandSurfaceEngine* engine_;
  std::unique_ptr<DrawObjectCache> cache_;
  std::unique_ptr<RecordDrawer> drawer_;
  bool first_band_ = true;
  // The state at the start of the sheet, and where the walk through the
  // sheet's sources in drawing order has brought it.
  CarriedState sheet_entry_;
  CarriedState chain_;
  std::map<std::pair<const PageSource*, uint32_t>, CarriedState> set_states_;
  // A source drawn before the current one in this band (page sources, then
  // overlays) holds an image somewhere on the sheet.
  bool images_before_ = false;
};

// Print documents: band type 1.
class ColorBandRenderer : public BufferedBandRenderer {
 public:
  explicit ColorBandRenderer(BandSurfaceEngine* engine = nullptr) : BufferedBandRenderer(1, engine) {}
  void SetupHeaders() override { FillHeader(0, 24); }
  raster::SurfaceFormat MakeSurfaceFormat() override { return FormatOf(raster::kFormatFixed, 24); }
};

// Print documents: band type 257, a colour buffer and an 8-bit tag plane.
class TaggedBandRenderer : public BufferedBandRenderer {
 public:
  explicit TaggedBandRenderer(BandSurfaceEngine* engine = nullptr) : BufferedBandRenderer(2, engine) {}
  void SetupHeaders() override {
    FillHeader(0, 24);
    FillHeader(1, 8);
  }
  raster::SurfaceFormat MakeSurfaceFormat() override { return FormatOf(raster::kFormatFixed, 24); }
};

// Print documents: band type 2.
class GrayBandRenderer : public BufferedBandRenderer {
 public:
  explicit GrayBandRenderer(BandSurfaceEngine* engine = nullptr) : BufferedBandRenderer(1, engine) {}
  void SetupHeaders() override { FillHeader(0, 8); }
  raster::SurfaceFormat MakeSurfaceFormat() override { return FormatOf(raster::kFormatFixed, 8); }
};

// Bitmap documents: band types 1 and 257; a resampling surface when the
// journal and device resolutions differ.
class BitmapBandRenderer : public BufferedBandRenderer {
 public:
  explicit BitmapBandRenderer(BandSurfaceEngine* engine = nullptr) : BufferedBandRenderer(1, engine) {}
  void SetupHeaders() override { FillHeader(0, 24); }
  raster::SurfaceFormat MakeSurfaceFormat() override {
    return FormatOf(SameResolution() ? raster::kFormatFixed : raster::kFormatConverting, 24);
  }
};

// Bitmap documents: band type 2. At equal resolutions the band is drawn in
// colour and turned grey afterwards; a resampling surface draws grey colours
// itself.
class BitmapGrayBandRenderer : public BufferedBandRenderer {
 public:
  explicit BitmapGrayBandRenderer(BandSurfaceEngine* engine = nullptr) : BufferedBandRenderer(1, engine) {}
  void SetupHeaders() override { FillHeader(0, 24); }
  raster::SurfaceFormat MakeSurfaceFormat() override {
    return SameResolution() ? FormatOf(raster::kFormatFixed, 24) : FormatOf(raster::kFormatConverting, 0);
  }
  void RenderBand(std::span<PageSource* const> sources, std::span<BandCellSet* const> cells,
                  std::span<const PagePlacement> placements, const RECT* band) override;
};

}  // namespace tessaril
