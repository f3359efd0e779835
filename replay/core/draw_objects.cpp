/*
 * Reads pens and brushes from a drawing-object file and turns them into physical objects for the
 * raster output. The reader checks the file's type before opening it, then serves an object in two
 * steps, first its size and then its bytes. The cache calls it through Fetch, which needs Bind
 * first and fills one scratch buffer shared by pens and brushes. Selecting only stores an index;
 * fetching and realising wait until SelectedPen or SelectedBrush finds that the index differs from
 * the realised one.
 */
#include "draw_objects.h"

#include <algorithm>
#include <cstring>

#include "draw_record.h"
#include "file_probe.h"
#include "little_endian.h"
#include "replay_exception.h"

namespace tessaril {
namespace {

namespace rx = ReplayException;

constexpr DWORD kPatternHeaderAt = 20;  // the pattern's bitmap header
constexpr DWORD kPatternBitsAt = 52;    // its bits

void ReadAt(DrawObjectStream& stream, uint64_t at, void* buffer, DWORD n) {
  // The position arrives as 64 bits because index + 4 can pass the 32-bit range: 0xFFFFFFFE + 4 is
  // 0x100000002, which the cast below would turn into 2.
  if (at > 0xFFFFFFFFu) throw rx::FileReadError();
  stream.Seek(static_cast<DWORD>(at));
  DWORD read = 0;
  stream.Read(buffer, n, &read);
  if (read != n) throw rx::FileReadError();
}

// Fields past the object's end read as zero, so a short object is never
// read beyond what was fetched.
struct Fields {
  const uint8_t* p;
  DWORD n;
  uint16_t U16(DWORD at) const { return at + 2 <= n ? LoadU16(p + at) : 0; }
  uint32_t U32(DWORD at) const { return at + 4 <= n ? LoadU32(p + at) : 0; }
};

}  // namespace

DrawObjectReader::DrawObjectReader(const char* path) {
  if (!path) throw rx::InvalidArg();
  path_ = path;
  if (FileProbe(path) != kProbeDrawObjectFile) throw rx::OutOfRange();
  stream_.OpenShared(path);
}

DrawObjectReader::~DrawObjectReader() { stream_.Close(); }

DWORD DrawObjectReader::ReadObjectSize(DWORD index, DWORD* size) {
  uint8_t bytes[4];
  ReadAt(stream_, index, bytes, 4);
  const DWORD n = LoadU32(bytes);
  // An object reaching past the file's end is damaged: refuse it before
  // anyone reserves room for it.
  uint64_t file_size = 0;
  stream_.GetSize(&file_size);
  // Index 100 with a count of 50 needs a file of at least 100 + 4 + 50 = 154 bytes.
  if (uint64_t{index} + 4 + n > file_size) throw rx::FileReadError();
  *size = n;
  return 4;
}

DWORD DrawObjectReader::ReadObjectData(DWORD index, void* buffer, DWORD n) {
  ReadAt(stream_, uint64_t{index} + 4, buffer, n);
  return n;
}

DWORD DrawObjectReader::FetchObject(DWORD index, void* buffer, DWORD n, DWORD* size) {
  if (!size || (n != 0 && !buffer)) throw rx::InvalidArg();
  if (n == 0) return ReadObjectSize(index, size);
  *size = n;
  return ReadObjectData(index, buffer, n);
}

void DrawObjectReader::Reopen() {
  stream_.Close();
  stream_.OpenShared(path_.c_str());
}

DrawObjectCache::DrawObjectCache()
    : selected_pen_(kNoObject), realised_pen_(kNoObject), selected_brush_(kNoObject), realised_brush_(kNoObject) {}

DWORD DrawObjectCache::Fetch(uint32_t index) {
  if (!objects_ || !raster_) throw rx::InvalidArg();
  DWORD n = 0;
  objects_->FetchObject(index, nullptr, 0, &n);
  // An empty object returns before anything is reserved; Fields then gives zero for each value.
  if (n == 0) return 0;
  uint8_t* buffer = scratch_.Reserve(n);
  objects_->FetchObject(index, buffer, n, &n);
  return n;
}

const raster::PhysicalPen* DrawObjectCache::SelectedPen() {
  if (selected_pen_ == kNoObject) return nullptr;
  if (selected_pen_ == realised_pen_) return &pen_;
  const DWORD n = Fetch(selected_pen_);
  const Fields f{scratch_.data(), n};
  raster::LogicalPen logical{};
  logical.style = f.U16(0);
  logical.width_x = static_cast<int16_t>(f.U16(2));
  logical.width_y = static_cast<int16_t>(f.U16(4));
  logical.colour = f.U32(6);
  if (raster_->RealizeObject(raster::kObjPen, &logical, &pen_) == 0) throw rx::PmpError();
  realised_pen_ = selected_pen_;
  return &pen_;
}

const raster::PhysicalBrush* DrawObjectCache::SelectedBrush() {
  if (selected_brush_ == kNoObject) return nullptr;
  if (selected_brush_ == realised_brush_) return &brush_;
  const DWORD n = Fetch(selected_brush_);
  const Fields f{scratch_.data(), n};
  raster::LogicalBrush logical;
  logical.style = f.U16(0);
  logical.colour = f.U32(2);
  logical.hatch = static_cast<int16_t>(f.U16(6));
  logical.hatch_background = f.U32(8);
  // Declared outside the branch because logical.pattern points to it until RealizeObject returns.
  // Its bits point into scratch_, which the next Fetch refills.
  raster::DeviceBitmap pattern;
  if (logical.style == raster::kBrushPattern) {
    // The file's pointer slots carry nothing usable: the pattern's header is
    // at byte 20 and its bits from byte 52, which must all be there.
    if (n < kPatternBitsAt) throw rx::OutOfRange();
    const uint8_t* header = scratch_.data() + kPatternHeaderAt;
    pattern.width = LoadI16(header + 2);
    pattern.height = LoadI16(header + 4);
    pattern.bytes_per_row = LoadU16(header + 6);
    pattern.planes = header[8];
    pattern.bits_per_pixel = header[9];
    // A negative height counts as no rows. With 2 bytes per row and 8 rows the bits take 16 bytes,
    // so the object must hold at least 52 + 16 = 68.
    const uint64_t rows = static_cast<uint64_t>(std::max<int16_t>(pattern.height, 0));
    if (n - kPatternBitsAt < uint64_t{pattern.bytes_per_row} * rows) throw rx::OutOfRange();
    pattern.bits = scratch_.data() + kPatternBitsAt;
    pattern.size = n - kPatternBitsAt;
    logical.colour = 0;
    logical.pattern = &pattern;
  }
  if (raster_->RealizeObject(raster::kObjBrush, &logical, &brush_) == 0) throw rx::PmpError();
  // Set only after success, so a refused brush is not recorded as realised.
  realised_brush_ = selected_brush_;
  return &brush_;
}

}  // namespace tessaril
