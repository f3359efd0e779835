/*
 * Draws a sheet band by band into memory buffers through a raster surface. Begin allocates the
 * buffers, creates the surface on them and builds the object cache and record drawer on the
 * surface's calls. For a sheet, MarkFirstBand comes before the first clear; then a band is cleared
 * and passed to RenderBand, with the cell sets already moved to that band. DrawSource loads, draws
 * and unloads the active records of one source, while chain_ carries pen, brush and mode from
 * source to source. The gray renderer then converts the finished band in place.
 */
#include "band_renderer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "page_source.h"
#include "record_table.h"
#include "replay_exception.h"

namespace tessaril {

namespace rx = ReplayException;

namespace {

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The engine answers a control call with 0 when it fails; here that becomes an exception, so a
// failed step ends the band.
void Refused(uint16_t answer) {
  if (answer == 0) throw rx::PmpError();
}

}  // namespace

// ---- the library's raster engine ------------------------------------------

raster::PmpHandle* PmpSurfaceEngine::Create(const raster::SurfaceFormat& format, const RECT& band,
                                            raster::BandBuffer buffer, raster::BandBuffer tag_plane) {
  raster::PmpHandle* handle = raster::PmpCreate(&format, &band, buffer, tag_plane);
  if (handle) calls_ = std::make_unique<PmpRasterCalls>(handle);
  return handle;
}

void PmpSurfaceEngine::Delete(raster::PmpHandle* handle) {
  // The calls object was made on this handle, so it goes before the handle does.
  if (calls_ && calls_->handle() == handle) calls_.reset();
  raster::PmpDelete(handle);
}

uint16_t PmpSurfaceEngine::Control(raster::PmpHandle* handle, uint16_t escape, const void* input, void* output) {
  return raster::PmpControl(handle, escape, input, output);
}

RasterCalls& PmpSurfaceEngine::Calls(raster::PmpHandle* handle) {
  // The object is rebuilt when the handle has changed. The returned reference ends with that
  // rebuild or with Delete, which is why DeleteSurface drops the drawer and the cache first.
  if (!calls_ || calls_->handle() != handle) calls_ = std::make_unique<PmpRasterCalls>(handle);
  return *calls_;
}

// ---- buffers and surface ---------------------------------------------------

uint32_t BandRowBytes(const BandHeader& h) {
  // Rows are padded to a multiple of 4 bytes: 101 pixels of 24 bits take 303 bytes and give 304. A
  // negative width counts as 0.
  const uint64_t row = (uint64_t{h.bit_count} / 8 * static_cast<uint64_t>(std::max(h.width, 0)) + 3) & ~uint64_t{3};
  return static_cast<uint32_t>(std::min<uint64_t>(row, UINT32_MAX));
}

// An engine passed in is not owned and must outlive the renderer, whose destructor still deletes
// the surface through it. With null, the renderer creates and owns a PmpSurfaceEngine.
BufferedBandRenderer::BufferedBandRenderer(uint32_t buffer_count, BandSurfaceEngine* engine)
    : buffer_count_(std::min(buffer_count, kMaxBuffers)), engine_(engine) {
  if (!engine_) {
    own_engine_ = std::make_unique<PmpSurfaceEngine>();
    engine_ = own_engine_.get();
  }
}

BufferedBandRenderer::~BufferedBandRenderer() {
  // The surface was given pointers into the buffers, so it is deleted before they are freed.
  DeleteSurface();
  FreeBuffers();
}

void BufferedBandRenderer::Begin(DrawObjectReader* objects, const BandPlanner* planner) {
  // Checked before the teardown, so a bad argument leaves the surface and buffers of an earlier
  // Begin in place.
  if (!objects || !planner) throw rx::InvalidArg();
  DeleteSurface();
  FreeBuffers();
  objects_ = objects;
  planner_ = planner;
  try {
    // CreateSurface passes on the buffer pointers and header sizes, so the buffers must exist
    // first. If either step fails both are released, and RenderBand then refuses to draw for want
    // of a handle.
    AllocBuffers();
    CreateSurface();
  } catch (...) {
    DeleteSurface();
    FreeBuffers();
    throw;
  }
  cache_ = std::make_unique<DrawObjectCache>();
  RasterCalls& calls = engine_->Calls(handle_);
  cache_->Bind(objects_, &calls);
  drawer_ = std::make_unique<RecordDrawer>(calls, *cache_);
  first_band_ = true;
  // The first sheet after Begin starts from the default state, not from one left by an earlier
  // run.
  sheet_entry_ = chain_ = CarriedState{};
  set_states_.clear();
}

void BufferedBandRenderer::FillHeader(uint32_t i, uint16_t bits_per_pixel) {
  if (i >= buffer_count_ || !planner_) throw rx::InvalidArg();
  const RECT& t = planner_->band_template();
  BandHeader h;
  h.size = sizeof(BandHeader);
  // One pixel more than the band each way.
  const int64_t width = int64_t{t.right} - t.left + 1, height = int64_t{t.bottom} - t.top + 1;
  // The sums are made in 64 bits and checked before narrowing. A template of 1000 by 64 gives 1001
  // by 65, which at 24 bits is 3004 bytes a row and 195260 in all.
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) throw rx::OutOfRange();
  h.width = static_cast<int32_t>(width);
  h.height = static_cast<int32_t>(height);
  h.planes = 1;
  h.bit_count = bits_per_pixel;
  h.compression = 0;
  // A band too big for the header's 32-bit size cannot be allocated either.
  const uint64_t image = ((uint64_t{bits_per_pixel} / 8 * static_cast<uint64_t>(width) + 3) / 4) * 4 *
                         static_cast<uint64_t>(height);
  if (image > UINT32_MAX) throw rx::BadAlloc();
  h.size_image = static_cast<uint32_t>(image);
  // Stored last, so a throw above leaves the former header as it was.
  headers_[i] = h;
}

void BufferedBandRenderer::AllocBuffers() {
  FreeBuffers();
  try {
    SetupHeaders();
    for (uint32_t i = 0; i < buffer_count_; ++i) {
      // Not cleared here: ClearBand whitens the band before every band.
      buffers_[i].reset(new uint8_t[std::max<uint32_t>(headers_[i].size_image, 1)]);
    }
  } catch (const std::bad_alloc&) {
    // All or nothing: buffers allocated before the failing one are released too, and
    // std::bad_alloc leaves as the replay's own BadAlloc.
    FreeBuffers();
    throw rx::BadAlloc();
  } catch (...) {
    FreeBuffers();
    throw;
  }
}

void BufferedBandRenderer::FreeBuffers() {
  for (uint32_t i = 0; i < kMaxBuffers; ++i) buffers_[i].reset();
}

raster::SurfaceFormat BufferedBandRenderer::FormatOf(int16_t type, int16_t bits_per_pixel) const {
  if (!planner_) throw rx::InvalidArg();
  const int32_t journal = planner_->journal_resolution().x, device = planner_->device_resolution().x;
  // The surface format holds resolutions in 16 bits, so a larger value is refused here rather than
  // cut off. Width and height come from header 0, which must be filled by then.
  if (journal <= 0 || journal > UINT16_MAX || device <= 0 || device > UINT16_MAX) throw rx::OutOfRange();
  raster::SurfaceFormat f;
  f.type = type;
  f.bits_per_pixel = bits_per_pixel;
  f.journal_resolution = static_cast<uint16_t>(journal);
  f.width = headers_[0].width;
  f.height = headers_[0].height;
  f.device_resolution = static_cast<uint16_t>(device);
  return f;
}

bool BufferedBandRenderer::SameResolution() const {
  return planner_ && planner_->journal_resolution().x == planner_->device_resolution().x;
}

void BufferedBandRenderer::CreateSurface() {
  DeleteSurface();
  const raster::SurfaceFormat format = MakeSurfaceFormat();
  const raster::BandBuffer colour{buffers_[0].get(), buffers_[0] ? headers_[0].size_image : 0};
  raster::BandBuffer tag{};
  // Only a renderer with a second buffer has a tag plane; otherwise the engine gets an empty one.
  if (buffer_count_ > 1) tag = raster::BandBuffer{buffers_[1].get(), buffers_[1] ? headers_[1].size_image : 0};
  // The band rectangle is left empty at creation, since RenderBand sets the real one before it
  // draws.
  handle_ = engine_->Create(format, RECT{0, 0, 0, 0}, colour, tag);
  if (!handle_) throw rx::PmpError();
}

void BufferedBandRenderer::DeleteSurface() {
  if (!handle_) return;
  // The drawer and cache draw through the surface's calls.
  drawer_.reset();
  cache_.reset();
  // This also runs in the destructor, where an escaping exception would end the program.
  try {
    engine_->Delete(handle_);
  } catch (...) {
    // deleting never fails
  }
  handle_ = nullptr;
}

const BandHeader* BufferedBandRenderer::BufferHeader(uint32_t i) const {
  if (i >= buffer_count_ || !buffers_[i]) return nullptr;
  return &headers_[i];
}

uint8_t* BufferedBandRenderer::BufferBits(uint32_t i) const {
  if (i >= buffer_count_) return nullptr;
  return buffers_[i].get();
}

// ---- drawing ---------------------------------------------------------------

void BufferedBandRenderer::MarkFirstBand() {
  first_band_ = true;
  images_before_ = false;
  // A sheet starts with the state the previous one ended with.
  sheet_entry_ = chain_;
  // Entries are keyed by source address and record index, and another sheet may bring a different
  // source at the same address.
  set_states_.clear();
}

void BufferedBandRenderer::ClearBand() {
  if (!handle_) throw rx::PmpError();
  Refused(engine_->Control(handle_, raster::kPmpEscClearBand, nullptr, nullptr));
  // Drawing a band replays the sheet's sources from the first one, so the state returns to the one
  // the sheet began with. Otherwise the second band would start with what the first one left
  // behind. MarkFirstBand must therefore run before the sheet's first clear, or the previous
  // sheet's end state is lost.
  chain_ = sheet_entry_;
  images_before_ = false;
}

void BufferedBandRenderer::ClearBandPart(const RECT& part) {
  if (!handle_) throw rx::PmpError();
  Refused(engine_->Control(handle_, raster::kPmpEscClearBand, &part, nullptr));
  chain_ = sheet_entry_;
  images_before_ = false;
}

void BufferedBandRenderer::RenderBand(std::span<PageSource* const> sources, std::span<BandCellSet* const> cells,
                                      std::span<const PagePlacement> placements, const RECT* band) {
  // Records are dispatched by kind in RecordDrawer, from a fixed switch:
  // nothing is filled in at run time, so renderers on two threads share no
  // table.
  if (!band || placements.data() == nullptr) throw rx::InvalidArg();
  // There may be more placements than sources; the surplus is ignored.
  if (cells.size() != sources.size() || placements.size() < sources.size()) throw rx::InvalidArg();
  // All pointers are checked before the first engine call, so a bad entry cannot leave a
  // half-drawn band.
  for (size_t j = 0; j < sources.size(); ++j) {
    if (!sources[j] || !cells[j]) throw rx::InvalidArg();
  }
  if (!handle_ || !drawer_) throw rx::PmpError();
  Refused(engine_->Control(handle_, raster::kPmpEscSetBandRect, band, nullptr));
  for (size_t j = 0; j < sources.size(); ++j) DrawSource(*sources[j], *cells[j], placements[j], *band);
  // Cleared after the loop, because in the first band every source has to load its own earlier
  // records.
  first_band_ = false;
}

namespace {

// The band's rows told to a source for the length of its drawing.
class BandRowsHint {
 public:
  BandRowsHint(PageSource& source, int64_t top, int64_t bottom) : source_(source) {
    source_.SetBandRows(Clamp32(top), Clamp32(bottom));
  }
  // Runs on exceptions as well, so a source does not keep the rows of a band whose drawing failed.
  ~BandRowsHint() { source_.SetBandRows(0, 0); }
  // A copy would reset the rows when it dies, while the source is still being drawn.
  BandRowsHint(const BandRowsHint&) = delete;
  BandRowsHint& operator=(const BandRowsHint&) = delete;

 private:
  PageSource& source_;
};

}  // namespace

void BufferedBandRenderer::DrawSource(PageSource& source, BandCellSet& cells, const PagePlacement& placement,
                                      const RECT& band) {
  // The offset pair leads the placement: the surface adds it to every
  // coordinate of the source's records.
  Refused(engine_->Control(handle_, raster::kPmpEscSetOffset, &placement, nullptr));
  // The placement rectangle in the page's own coordinates.
  const RECT clip{Clamp32(int64_t{placement.left} - placement.offset_x),
                  Clamp32(int64_t{placement.top} - placement.offset_y),
                  Clamp32(int64_t{placement.right} - placement.offset_x),
                  Clamp32(int64_t{placement.bottom} - placement.offset_y)};
  source.SetReadFlags(0);
  const BandRowsHint hint(source, int64_t{band.top} - placement.offset_y, int64_t{band.bottom} - placement.offset_y);
  // Both are references into the cell set, which must not be advanced or rewound while this source
  // is drawn.
  const std::vector<uint32_t>& active = cells.ActiveList();
  const BandCell& cell = cells.Cell();
  if (first_band_) {
    // Records whose first band came before the first band drawn (a window
    // of the sheet skips bands) are loaded now.
    size_t s = 0;
    // An active record missing from this band's start list began in an earlier band. With active
    // {2,5,9} and start {5}, records 2 and 9 are loaded here and 5 in the drawing loop below.
    for (uint32_t index : active) {
      while (s < cell.start.size() && cell.start[s] < index) ++s;
      if (s < cell.start.size() && cell.start[s] == index) continue;
      source.LoadRecord(index);
    }
  }
  // The state this source begins with. Origins without a set-state record resolve to it, both for
  // single records and for the end state.
  const CarriedState entry = chain_;
  size_t s = 0, e = 0;
  // Active, start and end lists are all ascending, so s and e move only forward and one pass finds
  // the records to load and to unload.
  for (uint32_t index : active) {
    while (s < cell.start.size() && cell.start[s] < index) ++s;
    while (e < cell.end.size() && cell.end[e] < index) ++e;
    if (s < cell.start.size() && cell.start[s] == index) {
      source.LoadRecord(index);
      ++s;
    }
    const bool last_band = e < cell.end.size() && cell.end[e] == index;
    try {
      DrawRecordKind kind{};
      const void* data = source.GetRecord(index, &kind);
      // A record without data is not drawn, but it is still unloaded in its last band.
      if (data) {
        if (kind == DrawRecordKind::kSetState) {
          // Remembered so that a later band can use this state without loading the record again.
          const auto& d = *static_cast<const SetStateData*>(data);
          set_states_[{&source, index}] = CarriedState{d.mode, d.pen, d.brush};
        } else if (kind == DrawRecordKind::kStateOutput) {
          // Suppose set-state record 3 lies in band 0 and state output 8 in band 2. Band 2 does
          // not draw 3, but the origin of 8 names it, and Resolve takes the values from
          // set_states_, or reads the record if band 0 was skipped.
          if (const StateOrigin* origin = cells.OriginOf(index)) {
            const CarriedState state = Resolve(source, *origin, entry);
            drawer_->set_current_mode(state.mode);
            cache_->SelectPen(state.pen);
            cache_->SelectBrush(state.brush);
          }
        } else if (kind == DrawRecordKind::kExtTextOut && buffer_count_ > 1) {
          // The tags of text depend on whether an image comes before it on
          // the sheet, which the tag plane cannot see from one band.
          const int32_t before = images_before_ || cells.FirstImage() < index ? 1 : 0;
          // images_before_ covers the sources already drawn, FirstImage this one. When the source
          // has no image, FirstImage is kNoRecord, the largest 32-bit value, so the comparison
          // gives 0.
          Refused(engine_->Control(handle_, raster::kPmpEscImageBefore, &before, nullptr));
        }
        drawer_->Draw(kind, data, clip);
      }
    } catch (...) {
      // No later band would unload this record, so it is done before the exception passes on.
      // Records with bands still to come stay loaded.
      if (last_band) source.UnloadRecord(index);
      throw;
    }
    if (last_band) {
      source.UnloadRecord(index);
      ++e;
    }
  }
  // Uses the end state of the whole source, not of the records drawn in this band, so the next
  // source starts alike in every band. A source that changes no state passes the entry state
  // through.
  chain_ = Resolve(source, cells.EndState(), entry);
  if (cells.FirstImage() != kNoRecord) images_before_ = true;
}

BufferedBandRenderer::CarriedState BufferedBandRenderer::Resolve(PageSource& source, const StateOrigin& origin,
                                                                 const CarriedState& entry) {
  // Clearing affects pen and brush but not the mode: a set-state with pen 5 and brush 6, cleared
  // afterwards, gives its own mode with both objects set to kNoObject.
  CarriedState state = origin.set_state == kNoRecord ? entry : SetStateOf(source, origin.set_state);
  if (origin.cleared) state.pen = state.brush = kNoObject;
  return state;
}

BufferedBandRenderer::CarriedState BufferedBandRenderer::SetStateOf(PageSource& source, uint32_t index) {
  const auto known = set_states_.find({&source, index});
  if (known != set_states_.end()) return known->second;
  // A set-state record drawn in another band: active records have all been
  // seen by now, so this one is not loaded and can be read on its own.
  CarriedState state;
  source.LoadRecord(index);
  try {
    DrawRecordKind kind{};
    const void* data = source.GetRecord(index, &kind);
    if (data && kind == DrawRecordKind::kSetState) {
      const auto& d = *static_cast<const SetStateData*>(data);
      state = CarriedState{d.mode, d.pen, d.brush};
    }
  } catch (...) {
    source.UnloadRecord(index);
    throw;
  }
  source.UnloadRecord(index);
  // Stored even if the record gave no set-state data; the default state then stands for it and the
  // record is not read again on this sheet.
  set_states_[{&source, index}] = state;
  return state;
}

void BitmapGrayBandRenderer::RenderBand(std::span<PageSource* const> sources, std::span<BandCellSet* const> cells,
                                        std::span<const PagePlacement> placements, const RECT* band) {
  BufferedBandRenderer::RenderBand(sources, cells, placements, band);
  // With differing resolutions the band is left as the base class drew it.
  if (!SameResolution()) return;
  const BandHeader* h = BufferHeader(0);
  uint8_t* bits = BufferBits(0);
  if (!h || !bits) return;
  // Over the band's size from the buffer's first pixel, never past the buffer.
  const int64_t width = std::min<int64_t>(int64_t{band->right} - band->left, h->width);
  const int64_t height = std::min<int64_t>(int64_t{band->bottom} - band->top, h->height);
  // Rows are stepped by the padded stride, not by width times 3, as they may end in filler bytes.
  const uint32_t stride = BandRowBytes(*h);
  for (int64_t y = 0; y < height; ++y) {
    uint8_t* p = bits + static_cast<size_t>(y) * stride;
    for (int64_t x = 0; x < width; ++x, p += 3) {
      // The weights add up to 100, so the result stays within 0 to 255. Bytes 200, 100 and 50 give
      // (2200 + 5900 + 1500) / 100 = 96, written to all three. The step of 3 bytes requires 24-bit
      // pixels in buffer 0.
      const uint8_t grey = static_cast<uint8_t>((11 * p[0] + 59 * p[1] + 30 * p[2]) / 100);
      p[0] = p[1] = p[2] = grey;
    }
  }
}

}  // namespace tessaril
