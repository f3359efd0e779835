/*
 * Turns a sheet's overlay (a watermark picture, a page frame and guide rectangles with their
 * marks) into a list of items that are read as numbered records. PreparePage reads the options,
 * sets reach_ and fills items_; the Add methods break lines down to LineItems one pixel thick and
 * leave out rows and columns outside reach_, so it has to be set first. Pictures from a file or a
 * resource share the header checks and layout in Build, which gets the bytes through a reader
 * function. A file picture holds its pixels only between AddRef and Release; a resource picture
 * uses the loaded module's memory.
 */
#include "overlay_source.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "data_library.h"
#include "dib_helpers.h"
#include "file_probe.h"
#include "little_endian.h"
#include "placement_list.h"
#include "property_binder.h"
#include "replay_exception.h"

namespace tessaril {
namespace {

namespace rx = ReplayException;

constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kFileHeaderSize = 14;
constexpr int kDecorations = 8;
// One entry is a flags word and four 32-bit edges: 4 + 4 * 4 bytes.
constexpr size_t kDecorationSize = 20;

RECT Intersect(const RECT& a, const RECT& b) { return IntersectClip(a, b); }

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

int32_t LoadI32(const uint8_t* p) { return static_cast<int32_t>(LoadU32(p)); }

}  // namespace

// ---- line items --------------------------------------------------------------------

LineItem::LineItem(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour) {
  data_.x1 = left;
  data_.y1 = top;
  // The edges given are exclusive, the stored end points inclusive: left 10 and right 11 give x1 =
  // x2 = 10, a single column.
  data_.x2 = Clamp32(int64_t{right} - 1);
  data_.y2 = Clamp32(int64_t{bottom} - 1);
  data_.colour = colour;
  data_.mode = raster::DrawMode{};
  data_.mode.rop2 = 13;  // copy the colour
}

void LineItem::ItemBounds(RecordRect* out) const {
  if (!out) throw rx::InvalidArg();
  // A diagonal's run can go backwards, so the ends are put in order first: x1 = 10 and x2 = 6 give
  // left 6 and right 11.
  out->left = std::min(data_.x1, data_.x2);
  out->top = std::min(data_.y1, data_.y2);
  out->right = Clamp32(int64_t{std::max(data_.x1, data_.x2)} + 1);
  out->bottom = Clamp32(int64_t{std::max(data_.y1, data_.y2)} + 1);
}

// ---- picture items -----------------------------------------------------------------

void PictureItem::ItemBounds(RecordRect* out) const {
  if (!out) throw rx::InvalidArg();
  *out = RecordRect{data_.clip.left, data_.clip.top, data_.clip.right, data_.clip.bottom};
}

const void* PictureItem::GetDrawData(DrawRecordKind* kind) {
  *kind = DrawRecordKind::kStretchDIBits;
  return &data_;
}

int32_t PictureItem::PictureKind() const { return LoadI32(block_.bytes + WatermarkBlock::kPictureKind); }
int16_t PictureItem::Density() const { return LoadI16(block_.bytes + WatermarkBlock::kDensity); }

PictureGeometry PictureGeometry::Of(const PlacementList& list, size_t index) {
  return PictureGeometry{*list.Watermark(index), *list.Origin(index), *list.PageSize(index), *list.Clip(index)};
}

void PictureItem::Build(const PictureGeometry& geometry, uint32_t source_size, ByteReader read, void* self) {
  uint8_t file_header[kFileHeaderSize];
  if (source_size < kFileHeaderSize + 4) throw rx::OutOfRange();
  read(self, 0, file_header, kFileHeaderSize);
  // Byte 10 of a bitmap's file header holds the offset of the pixels; with a 40-byte header and no
  // colour table it is 54, which leaves info_size at 40.
  pixel_offset_ = LoadU32(file_header + 10);
  // The information lies between the file header and the pixels, which lie
  // inside the picture's bytes.
  if (pixel_offset_ < kFileHeaderSize + 4 || pixel_offset_ > source_size) throw rx::OutOfRange();
  const uint32_t info_size = pixel_offset_ - kFileHeaderSize;
  std::vector<uint8_t> raw(info_size);
  read(self, kFileHeaderSize, raw.data(), info_size);
  const uint32_t header_size = LoadU32(raw.data());
  if (header_size > info_size) throw rx::OutOfRange();
  if (header_size == kDibCoreHeaderSize) {
    const DibCoreHeader core = ReadDibCoreHeader(raw.data(), raw.size());
    if (core.planes != 1) throw rx::OutOfRange();
    // The core header is rewritten as an information header, so the code below has one layout to
    // handle, with 4-byte colour entries.
    info_.assign(static_cast<size_t>(CoreInfoSize(core)), 0);
    CoreToInfo(info_.data(), info_.size(), raw.data(), raw.size());
  } else {
    const DibInfoHeader h = ReadDibInfoHeader(raw.data(), raw.size());
    if (h.planes != 1 || h.bit_count == 0) throw rx::OutOfRange();
    const uint64_t size = DibInfoSize(h);
    // The size worked out from the header's fields is held against the bytes really read, before
    // CopyDibInfo uses them.
    if (size > info_size) throw rx::OutOfRange();
    if (header_size == kDibHeaderSize) {
      info_ = std::move(raw);
    } else {
      info_.assign(static_cast<size_t>(size), 0);
      CopyDibInfo(info_.data(), info_.size(), raw.data(), raw.size());
    }
  }
  const DibInfoHeader h = ReadDibInfoHeader(info_.data(), info_.size());
  const int32_t kind = PictureKind();
  if ((kind == 0 || kind == 2) && h.bit_count <= 8) {
    // Black entries take the watermark colour at its density.
    const uint32_t colour = LoadU32(block_.bytes + WatermarkBlock::kColour);
    const int32_t p = Density();
    uint32_t w = colour & 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
      const int32_t b = static_cast<int32_t>((colour >> shift) & 0xFF);
      // Each channel is moved towards white: at density 50 a channel of 0 becomes 255 - 255 * 50 /
      // 100 = 128 and 255 stays 255; density 0 gives white and 100 the colour itself. The clamp
      // holds the result in a byte for densities outside 0 to 100.
      w |= static_cast<uint32_t>(std::clamp(255 - (255 - b) * p / 100, 0, 255)) << shift;
    }
    // A count of 0 means the full table: 2 entries at 1 bit, 256 at 8.
    const uint64_t entries = h.colours_used ? h.colours_used : (uint64_t{1} << h.bit_count);
    for (uint64_t e = 0; e < entries; ++e) {
      const uint64_t at = h.size + 4 * e;
      if (at + 4 > info_.size()) break;
      if (LoadU32(info_.data() + at) == 0) StoreU32(info_.data() + at, w);
    }
  }
  image_size_ = DibImageSize(h);
  // A damaged header must not make one watermark take gigabytes: 64 MiB is
  // a picture of 4700 x 4700 pixels in 24 bits, far more than a watermark
  // stretched over a page needs.
  if (image_size_ > kMaxPictureBytes) throw rx::OutOfRange();
  // What the source really holds, which may be less than the header calls for: FilePicture::AddRef
  // leaves the rest zero, while ResourcePicture refuses such a picture.
  pixel_bytes_ = static_cast<uint32_t>(std::min<uint64_t>(source_size - pixel_offset_, image_size_));

  const RECT mark = geometry.watermark;
  data_ = StretchDIBitsData{};
  data_.x = mark.left;
  data_.y = mark.top;
  data_.width = Clamp32(int64_t{mark.right} - mark.left);
  data_.height = Clamp32(int64_t{mark.bottom} - mark.top);
  data_.source_x = 0;
  data_.source_y = 0;
  data_.source_width = h.width;
  data_.source_height = static_cast<int32_t>(DibRows(h));
  // A view and not a copy: info_ must not be resized or replaced from here on.
  data_.info = BytesView{info_.data(), info_.size()};
  data_.rop = kRopDarken;
  data_.brush = kNoObject;
  data_.mode = raster::DrawMode{};
  const POINT origin = geometry.origin;
  const SIZE size = geometry.size;
  // The picture is stretched over the whole mark and only the clip is cut down, so a mark that
  // hangs over the page keeps its scale. Origin (10, 20) with size 100 x 200 gives the page 10,
  // 20, 110, 220.
  const RECT page{origin.x, origin.y, Clamp32(int64_t{origin.x} + size.cx), Clamp32(int64_t{origin.y} + size.cy)};
  data_.clip = Intersect(Intersect(mark, page), geometry.page);
}

// ---- file pictures ----------------------------------------------------------------

namespace {

void ReadFromStream(void* self, uint32_t offset, void* out, uint32_t size) {
  auto* stream = static_cast<ReadOnlyFileStream*>(self);
  stream->Seek(offset);
  DWORD got = 0;
  stream->Read(out, size, &got);
  if (got != size) throw rx::FileReadError();
}

struct Bytes {
  const uint8_t* data;
  uint32_t size;
};

void ReadFromMemory(void* self, uint32_t offset, void* out, uint32_t size) {
  const auto* b = static_cast<const Bytes*>(self);
  // Added in 64 bits: an offset near 2^32 would otherwise wrap and pass the test.
  if (uint64_t{offset} + size > b->size) throw rx::FileReadError();
  std::memcpy(out, b->data + offset, size);
}

}  // namespace

FilePicture::FilePicture(const PlacementList* list, size_t index, const WatermarkBlock& block)
    : FilePicture(list ? PictureGeometry::Of(*list, index) : throw rx::InvalidArg(), block) {}

FilePicture::FilePicture(const PictureGeometry& geometry, const WatermarkBlock& block) : PictureItem(block) {
  // The block's path need not end inside it.
  char path[WatermarkBlock::kPathMax] = {};
  // One byte is held back, so the zero already in the last place ends the string.
  std::memcpy(path, block_.bytes + WatermarkBlock::kPath, sizeof(path) - 1);
  if (FileProbe(path) != kProbeBitmapFile) throw rx::OutOfRange();
  stream_ = std::make_unique<ReadOnlyFileStream>();
  stream_->OpenForRead(path);
  // Only the headers and the colour table are read now; the stream is kept for AddRef to fetch the
  // pixels.
  Build(geometry, stream_->file_size(), ReadFromStream, stream_.get());
}

FilePicture::~FilePicture() {
  if (stream_) stream_->Close();
}

int FilePicture::AddRef() {
  if (pixels_.empty() && image_size_ > 0) {
    // Filled in a local vector, so a failed read leaves pixels_ empty and uses_ unchanged, and the
    // next AddRef tries again.
    std::vector<uint8_t> pixels(static_cast<size_t>(image_size_), 0);
    ReadFromStream(stream_.get(), pixel_offset_, pixels.data(), pixel_bytes_);
    const int32_t kind = PictureKind();
    if (kind != 0 && kind != 2) LightenDib(info_.data(), info_.size(), pixels.data(), pixels.size(), Density());
    pixels_ = std::move(pixels);
    data_.pixels = BytesView{pixels_.data(), pixels_.size()};
  }
  return ++uses_;
}

int FilePicture::Release() {
  // The count stops at 0, since UnloadAll releases items that may not have been in use.
  if (uses_ > 0) --uses_;
  if (uses_ == 0) {
    // Assigning an empty vector gives the memory back, which clear() need not do; the view is
    // emptied too, so that it does not point at freed bytes. A later AddRef reads the file again.
    pixels_ = std::vector<uint8_t>();
    data_.pixels = BytesView{};
  }
  return uses_;
}

// ---- resource pictures -----------------------------------------------------------

ResourcePicture::ResourcePicture(const PlacementList* list, size_t index, const WatermarkBlock& block,
                                 const DriverItems* items)
    : PictureItem(block) {
  if (!list || !items) throw rx::InvalidArg();
  library_ = LoadDataLibrary(*items);
  if (!library_) throw rx::InvalidHandle();
  try {
    const int32_t id = LoadI32(block_.bytes + WatermarkBlock::kResourceId);
    HRSRC found = FindResourceA(library_, MAKEINTRESOURCEA(static_cast<WORD>(id)),
                                MAKEINTRESOURCEA(kWatermarkResourceType));
    if (!found) throw rx::InvalidHandle();
    resource_ = LoadResource(library_, found);
    if (!resource_) throw rx::InvalidHandle();
    bytes_ = static_cast<const uint8_t*>(LockResource(resource_));
    if (!bytes_) throw rx::InvalidPtr();
    size_ = SizeofResource(library_, found);
    Bytes bytes{bytes_, size_};
    Build(PictureGeometry::Of(*list, index), size_, ReadFromMemory, &bytes);
    // Drawn in place: the resource must hold every pixel the header names.
    if (uint64_t{pixel_offset_} + image_size_ > size_) throw rx::OutOfRange();
    // Points into the module itself, so library_ stays loaded until the destructor; only info_, a
    // copy, was recoloured.
    data_.pixels = image_size_ ? BytesView{bytes_ + pixel_offset_, static_cast<size_t>(image_size_)} : BytesView{};
  } catch (...) {
    // The destructor does not run for a constructor that throws, so what was obtained is given
    // back here.
    if (resource_) FreeResource(resource_);
    FreeLibrary(library_);
    throw;
  }
}

ResourcePicture::~ResourcePicture() {
  if (resource_) FreeResource(resource_);
  if (library_) FreeLibrary(library_);
}

// ---- the source ------------------------------------------------------------------

OverlayPageSource::OverlayPageSource(const PlacementList* list, size_t index, const DriverItems* items)
    : PageSource(nullptr), list_(list), index_(index), driver_items_(items) {}

OverlayPageSource::~OverlayPageSource() {
  UnloadAll();
  items_.clear();
}

OverlayItem& OverlayPageSource::Item(uint32_t index) const {
  if (index >= items_.size()) throw rx::InvalidArg();
  return *items_[index];
}

uint16_t OverlayPageSource::RecordType(uint32_t index) {
  return Item(index).ItemType() == kOverlayLineType ? 0x0102 : 0x0004;
}

void OverlayPageSource::RecordBounds(uint32_t index, RecordRect* out) { Item(index).ItemBounds(out); }

const void* OverlayPageSource::GetRecord(uint32_t index, DrawRecordKind* kind) {
  if (!kind) throw rx::InvalidArg();
  return Item(index).GetDrawData(kind);
}

void OverlayPageSource::UnloadRecord(uint32_t index) {
  try {
    Item(index).Release();
  } catch (...) {
    // unloading never fails
  }
}

void OverlayPageSource::UnloadAll() {
  for (uint32_t i = 0; i < items_.size(); ++i) UnloadRecord(i);
}

void OverlayPageSource::ReleasePage() { items_.clear(); }

void OverlayPageSource::PreparePage(HGLOBAL properties, PropertyLibraryBinder* library, int flag) {
  if (!library || !list_) throw rx::InvalidArg();
  items_.clear();
  try {
    if (flag == 0 && library->GetIntOption(properties, kOptionOverlayFlags) != 0) {
      WatermarkBlock block;
      if (library->GetOption(properties, kOptionOverlay, 1, block.bytes, sizeof(block.bytes)) != sizeof(block.bytes))
        throw rx::DocPropError();
      // The watermark is added before any line, so it is record 0 when there is one.
      if (LoadI32(block.bytes + WatermarkBlock::kPictureKind) == 2) {
        items_.push_back(std::make_unique<ResourcePicture>(list_, index_, block, driver_items_));
      } else {
        items_.push_back(std::make_unique<FilePicture>(list_, index_, block));
      }
    }
    int32_t geometry[8] = {};
    if (library->GetOption(properties, kOptionPageGeometry, 1, geometry, sizeof(geometry)) != sizeof(geometry))
      throw rx::DocPropError();
    // Set before any Add call, because those drop what lies outside it. Entries 0 and 1 are the
    // resolutions that set the dash length of the frame.
    reach_ = RECT{0, 0, geometry[2], geometry[3]};
    const int32_t* styles = list_->EdgeFlags(index_);
    if (styles[0] || styles[1] || styles[2] || styles[3])
      AddFrame(*list_->Frame(index_), styles, 0, geometry[0], geometry[1]);
    if (const int32_t* marks = list_->GuideMarks(index_)) {
      const int32_t band = library->GetIntOption(properties, kOptionBandType);
      const bool colour = band == 1 || band == 257;
      // The two marks get different colours only for band types 1 and 257; otherwise both are 0.
      const uint32_t first = colour ? 255 : 0, second = colour ? 0xFF0000 : 0;
      static constexpr int32_t kSolid[4] = {kLineSolid, kLineSolid, kLineSolid, kLineSolid};
      const auto* bytes = reinterpret_cast<const uint8_t*>(marks);
      for (int d = 0; d < kDecorations; ++d) {
        const uint8_t* entry = bytes + d * kDecorationSize;
        const uint32_t flags = LoadU32(entry);
        const RECT r{LoadI32(entry + 4), LoadI32(entry + 8), LoadI32(entry + 12), LoadI32(entry + 16)};
        if (flags & 8) AddMarks(flags, r, first, second);
        if (flags & 4) AddDiagonals(flags, r);
        // Called whatever the flags are; an entry with an empty rectangle adds nothing, because
        // all three Add methods return on one.
        AddFrame(r, kSolid, 0, 0, 0);
      }
    }
  } catch (...) {
    // Nothing of a sheet that could not be prepared is drawn.
    items_.clear();
    throw;
  }
}

void OverlayPageSource::AddFrame(const RECT& r, const int32_t styles[4], uint32_t colour, int32_t x_resolution,
                                 int32_t y_resolution) {
  if (r.left >= r.right || r.top >= r.bottom) return;
  // Each side is one pixel thick and lies inside r: for 0, 0, 100, 50 the right side is column 99
  // and the bottom one row 49. Dashes of a vertical side run down the page, so they take the
  // vertical resolution.
  AddVertical(RECT{r.left, r.top, r.left + 1, r.bottom}, styles[0], colour, y_resolution);
  AddHorizontal(RECT{r.left, r.top, r.right, r.top + 1}, styles[1], colour, x_resolution);
  AddVertical(RECT{r.right - 1, r.top, r.right, r.bottom}, styles[2], colour, y_resolution);
  AddHorizontal(RECT{r.left, r.bottom - 1, r.right, r.bottom}, styles[3], colour, x_resolution);
}

void OverlayPageSource::AddVertical(const RECT& r, int32_t style, uint32_t colour, int32_t resolution) {
  AddSide(r, style, colour, resolution, true);
}

void OverlayPageSource::AddHorizontal(const RECT& r, int32_t style, uint32_t colour, int32_t resolution) {
  AddSide(r, style, colour, resolution, false);
}

void OverlayPageSource::AddSide(const RECT& r, int32_t style, uint32_t colour, int32_t resolution, bool vertical) {
  if (style == kLineNone || style == kLineNoneToo) return;
  if (style != kLineSolid && style != kLineDashed) throw rx::OutOfRange();
  // Across: the columns of a vertical side, the rows of a horizontal one;
  // along: where the dashes run.
  const int32_t across0 = vertical ? r.left : r.top, across1 = vertical ? r.right : r.bottom;
  const int64_t start = vertical ? r.top : r.left, end = vertical ? r.bottom : r.right;
  auto add = [&](int32_t a, int64_t from, int64_t to, uint32_t c) {
    const int32_t f = Clamp32(from), t = Clamp32(to);
    if (vertical) {
      items_.push_back(std::make_unique<LineItem>(a, f, a + 1, t, c));
    } else {
      items_.push_back(std::make_unique<LineItem>(f, a, t, a + 1, c));
    }
  };
  // A dash is 60/360 inch; a resolution too low for one pixel still dashes
  // by single pixels rather than never ending.
  const int64_t u = std::max<int64_t>(1, int64_t{resolution} * 60 / 360);
  // Only what lies in the reach is made (see reach_).
  const int32_t reach0 = vertical ? reach_.left : reach_.top, reach1 = vertical ? reach_.right : reach_.bottom;
  const int64_t lo = vertical ? reach_.top : reach_.left, hi = vertical ? reach_.bottom : reach_.right;
  for (int32_t a = std::max(across0, reach0); a < std::min(across1, reach1); ++a) {
    if (style == kLineSolid) {
      add(a, start, end, colour);
      continue;
    }
    int64_t p = start;
    // The walk makes whole pairs while more than 2 * u is left, and leaves 1 to 2 * u pixels for
    // the tail. From 0 to 1000 with u = 100 it makes the pairs at 0, 200, 400 and 600, and the
    // tail covers 800 to 1000.
    if (start + 2 * u < end) {
      // Dash pairs that end before the reach are skipped, up to the last
      // pair the walk makes, so the dashes keep their places.
      if (lo > start) {
        const int64_t rest = end - start - 4 * u;
        // The index of the walk's last pair, rounded up: from 0 to 1000 with u = 100, rest is 600
        // and (600 + 199) / 200 = 3, the pair at 600. With lo = 450 the walk starts at pair 2, so
        // at 400; without the limit a large lo would carry p past the end.
        const int64_t last = rest <= 0 ? 0 : (rest + 2 * u - 1) / (2 * u);
        p = start + 2 * u * std::min((lo - start) / (2 * u), last);
      }
      for (;;) {
        if (p >= hi) break;
        add(a, p, p + u, colour);
        add(a, p + u, p + 2 * u, kWhite);
        if (p + 4 * u >= end) {
          p += 2 * u;
          break;
        }
        p += 2 * u;
      }
    }
    if (p >= hi) continue;
    // Cut at the end: with 50 pixels left and u = 100, a dash of 50 is made and no gap.
    const int64_t e1 = std::min(p + u, end), e2 = std::min(p + 2 * u, end);
    if (p < e1) add(a, p, e1, colour);
    if (p + u < e2) add(a, p + u, e2, kWhite);
  }
}

namespace {

// (k * d * s + (s * a) / 2) / (s * a) for a step k in [0, a] of a line whose
// long side is a (s its sign): the same as (k * d + a / 2) / a, truncated.
// Both sides of 32-bit coordinates reach 2^32 - 1, so k * d is taken as an
// unsigned magnitude, which holds their product where 64-bit signed cannot.
int64_t RoundedStep(int64_t k, int64_t d, int64_t a) {
  const uint64_t m = static_cast<uint64_t>(k) * static_cast<uint64_t>(d < 0 ? -d : d);
  const uint64_t half = static_cast<uint64_t>(a / 2), ua = static_cast<uint64_t>(a);
  if (d >= 0) return static_cast<int64_t>((m + half) / ua);
  // Up to half the result is 0, and the subtraction would wrap below it. With k = 1 and a = 4, d =
  // 10 gives (10 + 2) / 4 = 3, but d = -10 gives -((10 - 2) / 4) = -2.
  return m <= half ? 0 : -static_cast<int64_t>((m - half) / ua);
}

}  // namespace

void OverlayPageSource::AddLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0;
  const int64_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  // The steps k whose column (or row) v0 + k * s lies in [lo, hi), within
  // the line's n steps: only these runs can be drawn (see reach_).
  auto steps = [](int64_t v0, int64_t s, int64_t n, int64_t lo, int64_t hi) {
    // For a line that runs backwards the range is turned round: from v0 = 50 with s = -1 and a
    // reach of 0 to 40, steps 11 to 50 give the columns 39 down to 0.
    const int64_t first = s > 0 ? lo - v0 : v0 - (hi - 1), end = s > 0 ? hi - v0 : v0 - lo + 1;
    return std::pair<int64_t, int64_t>{std::max<int64_t>(first, 0), std::min(end, n)};
  };
  // The line is cut into runs along its longer direction, one for each step of the shorter. From
  // (0, 0) to (4, 10) the rows break at 3, 5, 8 and 10, so column 0 gets rows 0 to 2 and column 3
  // rows 8 and 9. The end point is exclusive, and a line with no width or no height makes nothing.
  if (std::llabs(dx) < std::llabs(dy)) {
    if (dx == 0) return;
    // Row where step k starts: y0, then each step's end, held at y1.
    auto row = [&](int64_t k) {
      if (k == 0) return int64_t{y0};
      const int64_t y = y0 + RoundedStep(k, dy, std::llabs(dx));
      return (sy > 0 ? y > y1 : y < y1) ? int64_t{y1} : y;
    };
    const auto [k0, k1] = steps(x0, sx, std::llabs(dx), reach_.left, reach_.right);
    for (int64_t k = k0; k < k1; ++k) {
      const int32_t x = Clamp32(x0 + k * sx);
      items_.push_back(std::make_unique<LineItem>(x, Clamp32(row(k)), x + 1, Clamp32(row(k + 1)), 0));
    }
  } else {
    if (dy == 0) return;
    auto column = [&](int64_t k) {
      if (k == 0) return int64_t{x0};
      const int64_t x = x0 + RoundedStep(k, dx, std::llabs(dy));
      return (sx > 0 ? x > x1 : x < x1) ? int64_t{x1} : x;
    };
    const auto [k0, k1] = steps(y0, sy, std::llabs(dy), reach_.top, reach_.bottom);
    for (int64_t k = k0; k < k1; ++k) {
      const int32_t y = Clamp32(y0 + k * sy);
      items_.push_back(std::make_unique<LineItem>(Clamp32(column(k)), y, Clamp32(column(k + 1)), y + 1, 0));
    }
  }
}

// Decoration rectangles come from the placement entries: their sizes and the
// places derived from them are taken in 64 bits and held to 32.
void OverlayPageSource::AddMarks(uint32_t flags, const RECT& r, uint32_t first, uint32_t second) {
  if (r.left >= r.right || r.top >= r.bottom) return;
  const int64_t h = int64_t{r.bottom} - r.top, w = int64_t{r.right} - r.left;
  if ((flags & 3) == 2) {
    // The rectangle's height is marked off from its right end: r = 0, 0, 100, 20 gives h = 20, the
    // first line in column 79 and the second, half way, in column 89.
    AddVertical(RECT{Clamp32(r.right - h - 1), r.top, Clamp32(r.right - h), r.bottom}, kLineSolid, first, 0);
    const int64_t m = r.right - h / 2;
    AddVertical(RECT{Clamp32(m - 1), r.top, Clamp32(m), r.bottom}, kLineSolid, second, 0);
  } else if ((flags & 3) == 3) {
    // With the low bits at 3 the same is done from the bottom, measured by the width; other values
    // of the two bits draw nothing.
    AddHorizontal(RECT{r.left, Clamp32(r.bottom - w - 1), r.right, Clamp32(r.bottom - w)}, kLineSolid, first, 0);
    const int64_t m = r.bottom - w / 2;
    AddHorizontal(RECT{r.left, Clamp32(m - 1), r.right, Clamp32(m)}, kLineSolid, second, 0);
  }
}

void OverlayPageSource::AddDiagonals(uint32_t flags, const RECT& r) {
  if (r.left >= r.right || r.top >= r.bottom) return;
  const int64_t h = int64_t{r.bottom} - r.top, w = int64_t{r.right} - r.left;
  if ((flags & 3) == 2) {
    // The same column as the first line of AddMarks, so the diagonals cross the part marked off
    // there.
    const int32_t f = Clamp32(r.right - h - 1);
    AddLine(f, r.top, r.right, r.bottom);
    // Runs upwards; since AddLine leaves out its end, top - 1 is given so that row top is still
    // drawn.
    AddLine(f, r.bottom - 1, r.right, Clamp32(int64_t{r.top} - 1));
  } else if ((flags & 3) == 3) {
    const int32_t f = Clamp32(r.bottom - w - 1);
    AddLine(r.left, f, r.right, r.bottom);
    AddLine(r.right - 1, f, Clamp32(int64_t{r.left} - 1), r.bottom);
  }
}

}  // namespace tessaril
