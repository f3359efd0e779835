/*
 * Turns stored records into typed drawing data and sends that data to the raster output. Each
 * record constructor reads its bytes through ReadFixed into the thread's scratch buffer, loads
 * fields by offset, and keeps variable parts in storage of its own. Image parts go through
 * DibImage, which can also expand them to 24 bits. RecordDrawer::Draw then takes a kind and its
 * data, obtains pen and brush from the object cache, narrows the clip where the record has one and
 * calls the raster function. State set by one record carries over to later ones, so drawing order
 * matters.
 */
#include "draw_record.h"

#include <algorithm>
#include <cstring>

#include "dib_helpers.h"
#include "draw_objects.h"
#include "little_endian.h"
#include "record_store.h"
#include "replay_exception.h"
#include "run_decoder.h"
#include "status.h"

namespace tessaril {
namespace {

namespace rx = ReplayException;

constexpr int16_t kNoRectValue = -32768;

RECT LoadRect(const uint8_t* p) {
  return RECT{LoadI16(p), LoadI16(p + 2), LoadI16(p + 4), LoadI16(p + 6)};
}

bool IsNoRect(const uint8_t* p) {
  for (int i = 0; i < 4; ++i)
    if (LoadI16(p + 2 * i) != kNoRectValue) return false;
  return true;
}

// A part of the record at [at, at + length) must lie inside its bytes.
void NeedInside(DWORD size, uint64_t at, uint64_t length) {
  // The sum is 64 bits wide, so a size loaded as u32 cannot wrap it: 84 + 0xFFFFFFFF is
  // 0x100000053 and is refused, where 32 bits would give 83 and pass.
  if (at + length > size) throw rx::FileReadError();
}

std::vector<uint8_t> CopyPart(const uint8_t* r, DWORD size, uint64_t at, uint64_t length) {
  NeedInside(size, at, length);
  return std::vector<uint8_t>(r + at, r + at + length);
}

BytesView ViewOf(const std::vector<uint8_t>& v) {
  // The view does not own its bytes: it holds only while the vector is neither resized nor
  // destroyed.
  return v.empty() ? BytesView{} : BytesView{v.data(), v.size()};
}

// Background and text colour, as every record with a colour pair stores them.
raster::DrawMode Colours(const uint8_t* r, DWORD at) {
  raster::DrawMode m{};
  m.background_colour = LoadU32(r + at);
  m.text_colour = LoadU32(r + at + 4);
  return m;
}

// Raster operation, background mode, background and text colour.
raster::DrawMode FullState(const uint8_t* r, DWORD at) {
  raster::DrawMode m{};
  m.rop2 = LoadI16(r + at);
  m.background_mode = LoadI16(r + at + 2);
  m.background_colour = LoadU32(r + at + 4);
  m.text_colour = LoadU32(r + at + 8);
  return m;
}

}  // namespace

const uint8_t* DrawRecord::ReadFixed(RecordStream* stream, DWORD offset, DWORD flags, DWORD fixed_size,
                                     DWORD* size) {
  // The returned pointer leads into the thread's scratch buffer and is good only until that buffer
  // is refilled or given away, so a constructor must take what it needs before then. The check
  // against fixed_size covers the loads below that offset; a part that follows needs its own
  // NeedInside.
  if (!stream) throw rx::InvalidArg();
  ByteBuffer& scratch = ThreadScratchBuffer();
  *size = stream->ReadRecord(offset, scratch, flags);
  NeedInside(*size, 0, fixed_size);
  return scratch.data();
}

// Sub-kinds 3 and 4 give 4 and 104; 5 to 10 give 5 to 505 in steps of 100. Other values throw
// while the record is being built, so they never reach Draw.
uint16_t OutputStyle(uint8_t sub_kind) {
  switch (sub_kind) {
    case 3: return 4;
    case 4: return 104;
    case 5: return 5;
    case 6: return 105;
    case 7: return 205;
    case 8: return 305;
    case 9: return 405;
    case 10: return 505;
    default: throw rx::OutOfRange();
  }
}

RECT IntersectClip(const RECT& a, const RECT& b) {
  const RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  // Right and bottom are exclusive, so rectangles that only touch have no common area, and each
  // empty result takes the same all-zero form. {0, 0, 100, 50} with {80, 40, 200, 90} gives {80,
  // 40, 100, 50}; with {100, 0, 200, 50} it gives zeros.
  if (r.left >= r.right || r.top >= r.bottom) return RECT{0, 0, 0, 0};
  return r;
}

// ---- block transfers ------------------------------------------------------

BitBltRecord::BitBltRecord(DWORD offset, RecordStream* stream, DWORD flags) : DecodedRecord(offset) {
  DWORD size = 0;
  const uint8_t* r = ReadFixed(stream, offset, flags, record_field::kBitBltPixels, &size);
  data_.x = LoadI16(r + 2);
  data_.y = LoadI16(r + 4);
  data_.width = LoadI16(r + 6);
  data_.height = LoadI16(r + 8);
  data_.source_x = LoadI16(r + 10);
  data_.source_y = LoadI16(r + 12);
  data_.brush = LoadU32(r + 14);
  data_.rop = LoadU32(r + 18);
  data_.mode = Colours(r, 22);
  // The bitmap's own header starts at byte 30 and its fields are read from its offset 2 on, so the
  // width is at byte 32 of the record and the row size at byte 36.
  const uint8_t* bitmap = r + 30;
  data_.source.width = LoadI16(bitmap + 2);
  data_.source.height = LoadI16(bitmap + 4);
  data_.source.bytes_per_row = LoadU16(bitmap + 6);
  data_.source.planes = bitmap[8];
  data_.source.bits_per_pixel = bitmap[9];
  const uint32_t part = LoadU32(r + record_field::kBitBltPixelSize);
  NeedInside(size, record_field::kBitBltPixels, part);
  if (part != 0) {
    const CodedLines lines = DecodeCodedLines(RunCoding::kBytes, r + record_field::kBitBltPixels, part, pixels_);
    // Pointer and size describe the decoded lines, not the stored part, whose length is that of
    // the coded form. Nothing decoded gives a null pointer.
    data_.source.bits = lines.decoded_size ? pixels_.data() : nullptr;
    data_.source.size = lines.decoded_size;
  }
}

PatBltRecord::PatBltRecord(DWORD offset, RecordStream* stream, DWORD flags) : DecodedRecord(offset) {
  DWORD size = 0;
  const uint8_t* r = ReadFixed(stream, offset, flags, 26, &size);
  data_.x = LoadI16(r + 2);
  data_.y = LoadI16(r + 4);
  data_.width = LoadI16(r + 6);
  data_.height = LoadI16(r + 8);
  data_.brush = LoadU32(r + 10);
  data_.rop = LoadU32(r + 14);
  data_.mode = Colours(r, 18);
}

// ---- state and output -----------------------------------------------------

OutputRecord::OutputRecord(DWORD offset, RecordStream* stream, DWORD flags) : DecodedRecord(offset) {
  DWORD size = 0;
  const uint8_t* r = ReadFixed(stream, offset, flags, 36, &size);
  data_.style = OutputStyle(TagSubKind(LoadU16(r)));
  // Four values of -32768 mean that the record has no clip; data_.clip is then not set here.
  // Otherwise it points to this object's own clip_, just as data_.points views points_, so both
  // are valid only as long as the record.
  if (!IsNoRect(r + 2)) {
    clip_ = LoadRect(r + 2);
    data_.clip = &clip_;
  }
  data_.pen = LoadU32(r + 10);
  data_.brush = LoadU32(r + 14);
  data_.mode = FullState(r, 18);
  data_.count = LoadU16(r + 30);
  points_ = CopyPart(r, size, 36, LoadU32(r + record_field::kOutputPointSize));
  data_.points = ViewOf(points_);
}

SetStateRecord::SetStateRecord(DWORD offset, RecordStream* stream, DWORD flags) : DecodedRecord(offset) {
  DWORD size = 0;
  const uint8_t* r = ReadFixed(stream, offset, flags, 22, &size);
  data_.pen = LoadU32(r + 2);
  data_.brush = LoadU32(r + 6);
  data_.mode = FullState(r, 10);
}

ClearStateRecord::ClearStateRecord(DWORD offset, RecordStream* stream, DWORD flags) : DecodedRecord(offset) {
  DWORD size = 0;
  // No field is needed, but the read still refuses a record too short for its two-byte tag.
  ReadFixed(stream, offset, flags, 2, &size);
}

// The record brings its own style, clip and points but no pen, brush or mode: Draw uses what
// earlier records left selected and stored.
StateOutputRecord::StateOutputRecord(DWORD offset, RecordStream* stream, DWORD flags) : DecodedRecord(offset) {
  DWORD size = 0;
  const uint8_t* r = ReadFixed(stream, offset, flags, 16, &size);
  data_.style = OutputStyle(TagSubKind(LoadU16(r)));
  data_.clip = LoadRect(r + 2);
  data_.count = LoadU16(r + 10);
  points_ = CopyPart(r, size, 16, LoadU32(r + record_field::kStateOutputPointSize));
  data_.points = ViewOf(points_);
}

// ---- pixels ---------------------------------------------------------------

PixelRecord::PixelRecord(DWORD offset, RecordStream* stream, DWORD flags) : DecodedRecord(offset) {
  DWORD size = 0;
  const uint8_t* r = ReadFixed(stream, offset, flags, 12, &size);
  data_.x = LoadI16(r + 2);
  data_.y = LoadI16(r + 4);
  data_.mode.rop2 = LoadI16(r + 6);
  data_.colour = LoadU32(r + 8);
}

PixelRectRecord::PixelRectRecord(DWORD offset, RecordStream* stream, DWORD flags) : DecodedRecord(offset) {
  DWORD size = 0;
  const uint8_t* r = ReadFixed(stream, offset, flags, 16, &size);
  data_.x1 = LoadI16(r + 2);
  data_.y1 = LoadI16(r + 4);
  data_.x2 = LoadI16(r + 6);
  data_.y2 = LoadI16(r + 8);
  data_.mode.rop2 = LoadI16(r + 10);
  data_.colour = LoadU32(r + 12);
}

// ---- device-independent bitmaps -------------------------------------------

// Stored pixel parts from this size on are taken over with their record's
// block rather than copied; smaller ones are copied, so that the read buffer
// is not given up for every small image.
constexpr DWORD kTakeOverPixels = 256 * 1024;

void DibImage::Decode(const uint8_t* r, DWORD size, DWORD info_at, DWORD info_size, DWORD pixel_size,
                      bool convert, ByteBuffer* held) {
  // Information and pixels lie back to back from info_at. The information is copied first, because
  // the block behind r may be taken over further down.
  info_ = CopyPart(r, size, info_at, info_size);
  const uint64_t part_at = uint64_t{info_at} + info_size;
  NeedInside(size, part_at, pixel_size);
  if (pixel_size == 0) return;  // no pixels, or read without them
  if (pixel_size < 2) throw rx::FileReadError();
  const uint8_t* part = r + part_at;
  // The pixel part opens with a 16-bit marker: zero means that plain pixels follow, another value
  // that coded lines do. The marker is not part of the pixels, hence the + 2 and - 2 below.
  if (LoadU16(part) == 0) {
    // The block can be taken over only if held really owns the bytes at r. A part of 300000 bytes
    // passes the limit of 262144 and is moved; one of 200000 is copied. The view is built from
    // record_.data(), and the caller must not use r afterwards.
    if (held && held->data() == r && pixel_size >= kTakeOverPixels) {
      record_ = std::move(*held);
      pixels_ = BytesView{record_.data() + part_at + 2, pixel_size - 2};
    } else {
      block_.assign(part + 2, part + pixel_size);
      pixels_ = ViewOf(block_);
    }
  } else {
    const CodedLines lines = DecodeCodedLines(RunCoding::kPixels, part + 2, pixel_size - 2, runs_);
    in_runs_ = true;
    pixels_ = lines.decoded_size ? BytesView{runs_.data(), lines.decoded_size} : BytesView{};
  }
  if (convert && !info_.empty() && !pixels_.empty()) ConvertTo24();
}

void DibImage::ConvertTo24() {
  DibInfoHeader h = ReadDibInfoHeader(info_.data(), info_.size());
  // Images of other depths, such as 1, 4 or 24 bits, stay as they are stored.
  if (h.bit_count != 8 && h.bit_count != 16 && h.bit_count != 32) return;
  if (h.bit_count == 8 && h.compression != kDibRgb) throw rx::OutOfRange();
  if (h.compression != kDibRgb && h.compression != kDibBitfields) throw rx::OutOfRange();
  if (DibInfoSize(h) > info_.size()) throw rx::OutOfRange();
  const uint32_t width = h.width > 0 ? static_cast<uint32_t>(h.width) : 0;
  const uint32_t rows = DibRows(h);
  // Copying the header keeps the sign of the height, so top-down images stay top-down.
  DibInfoHeader out = h;
  out.bit_count = 24;
  out.compression = kDibRgb;
  // Rows are padded to 4 bytes: 5 pixels take (15 + 3) & ~3 = 16 bytes, so two rows need 32. The
  // limit is tested before the memory is requested.
  const uint64_t out_size = DibImageSize(out);
  if (out_size > 0x7FFFFFFF) throw rx::OutOfRange();
  // A separate buffer is needed because pixels_ may be a view of block_, the member that later
  // receives the result.
  std::vector<uint8_t> converted(static_cast<size_t>(out_size));
  if (h.bit_count == 8) {
    // A count of zero stands for the full 256 entries. With a 40-byte header the information must
    // then hold 40 + 4 * 256 = 1064 bytes.
    const uint32_t entries = h.colours_used ? h.colours_used : 256;
    if (uint64_t{h.size} + 4 * uint64_t{entries} > info_.size()) throw rx::OutOfRange();
    Expand8To24(converted.data(), converted.size(), pixels_.data, pixels_.size, width, rows, info_.data() + h.size,
                entries);
  } else {
    uint32_t masks[3];
    // Stays null without bit fields, which makes the expansion use the default masks of the depth.
    const uint32_t* use = nullptr;
    if (h.compression == kDibBitfields) {
      for (int c = 0; c < 3; ++c) masks[c] = LoadU32(info_.data() + kDibHeaderSize + 4 * c);
      use = masks;
    }
    if (h.bit_count == 16) {
      Expand16To24(converted.data(), converted.size(), pixels_.data, pixels_.size, width, rows, use);
    } else {
      Expand32To24(converted.data(), converted.size(), pixels_.data, pixels_.size, width, rows, use);
    }
  }
  // From here on the image itself changes. Whatever throws during the expansion above leaves the
  // header and pixels as they were. The old storage is released only now because pixels_ viewed it
  // until the expansion was done, and the view is then set to the new block.
  out.image_size = static_cast<uint32_t>(out_size);
  WriteDibInfoHeader(info_.data(), out);
  block_ = std::move(converted);
  runs_.Free();
  record_.Free();
  in_runs_ = false;
  pixels_ = ViewOf(block_);
}

SetDIBitsRecord::SetDIBitsRecord(DWORD offset, RecordStream* stream, DWORD flags, bool convert)
    : DecodedRecord(offset) {
  DWORD size = 0;
  const uint8_t* r = ReadFixed(stream, offset, flags, record_field::kDibFixed, &size);
  data_.clip = LoadRect(r + 2);
  data_.x = LoadI16(r + 10);
  data_.y = LoadI16(r + 12);
  data_.first_scan = LoadU16(r + 14);
  data_.scan_count = LoadU16(r + 16);
  data_.mode = Colours(r, 18);
  // Decode must be the last step to use r: it may move the scratch buffer's block into the image.
  // The views are fetched after it because conversion can replace both header and pixels.
  image_.Decode(r, size, record_field::kDibFixed, LoadU32(r + record_field::kDibInfoSize),
                LoadU32(r + record_field::kDibPixelSize), convert, &ThreadScratchBuffer());
  data_.pixels = image_.pixels();
  data_.info = image_.info();
}

namespace {

// Offsets 2-41 of both stretched records.
void LoadStretchGeometry(const uint8_t* r, StretchDIBitsData& d) {
  d.clip = LoadRect(r + 2);
  d.x = LoadI16(r + 10);
  d.y = LoadI16(r + 12);
  d.width = LoadI16(r + 14);
  d.height = LoadI16(r + 16);
  d.source_x = LoadI16(r + 18);
  d.source_y = LoadI16(r + 20);
  d.source_width = LoadI16(r + 22);
  d.source_height = LoadI16(r + 24);
  d.brush = LoadU32(r + 26);
  d.rop = LoadU32(r + 30);
  d.mode = Colours(r, 34);
}

}  // namespace

StretchDIBitsRecord::StretchDIBitsRecord(DWORD offset, RecordStream* stream, DWORD flags, bool convert)
    : DecodedRecord(offset) {
  DWORD size = 0;
  const uint8_t* r = ReadFixed(stream, offset, flags, record_field::kStretchFixed, &size);
  LoadStretchGeometry(r, data_);
  image_.Decode(r, size, record_field::kStretchFixed, LoadU32(r + record_field::kStretchInfoSize),
                LoadU32(r + record_field::kStretchPixelSize), convert, &ThreadScratchBuffer());
  data_.pixels = image_.pixels();
  data_.info = image_.info();
}

StretchDIBitsRefRecord::StretchDIBitsRefRecord(DWORD offset, RecordStream* stream, DWORD flags, RecordStore* store,
                                               uint32_t index)
    : ImageRecord(offset), store_(store) {
  if (!store) throw rx::InvalidArg();
  DWORD size = 0;
  const uint8_t* r = ReadFixed(stream, offset, flags, record_field::kStretchRefFixed, &size);
  LoadStretchGeometry(r, data_);
  // The geometry ends at byte 41; the next four bytes name the image by the offset of its record.
  const DWORD wanted = LoadU32(r + 42);
  // Only an earlier stretched image, found at exactly its offset: a
  // neighbour would be read as an image it is not, and the record itself
  // would load itself without end.
  const uint32_t found = store->FindRecord(wanted);
  if (found >= index || store->RecordOffset(found) != wanted) throw rx::OutOfRange();
  if (stream->ReadTag(wanted) != 0x0004) throw rx::OutOfRange();
  referenced_ = found;
  // Loading comes last, after all checks. If the constructor throws, the destructor does not run,
  // so UnloadRecord is called only for a load that succeeded.
  store->LoadRecord(referenced_);
}

StretchDIBitsRefRecord::~StretchDIBitsRefRecord() { store_->UnloadRecord(referenced_); }

const void* StretchDIBitsRefRecord::GetDrawData(DrawRecordKind* kind) {
  DrawRecordKind referenced_kind{};
  const auto* image = static_cast<const StretchDIBitsData*>(store_->GetRecord(referenced_, &referenced_kind));
  // The kind is tested before the pointer is used, since the cast above is only right for a
  // stretched image. Geometry, clip, brush and mode remain this record's own; pixels and header
  // are fetched from the referenced record at each call.
  if (referenced_kind != DrawRecordKind::kStretchDIBits) throw rx::OutOfRange();
  data_.pixels = image->pixels;
  data_.info = image->info;
  *kind = DrawRecordKind::kStretchDIBitsRef;
  return &data_;
}

// ---- text -----------------------------------------------------------------

ExtTextOutRecord::ExtTextOutRecord(DWORD offset, RecordStream* stream, DWORD flags) : DecodedRecord(offset) {
  DWORD size = 0;
  const uint8_t* r = ReadFixed(stream, offset, flags, record_field::kTextFixed, &size);
  data_.clip = LoadRect(r + 2);
  if (!IsNoRect(r + 10)) {
    opaque_ = LoadRect(r + 10);
    data_.opaque = &opaque_;
  }
  data_.x = LoadI16(r + 18);
  data_.y = LoadI16(r + 20);
  data_.count = LoadU16(r + 22);
  data_.options = LoadU16(r + 24);
  data_.mode.background_mode = LoadI16(r + 26);
  data_.mode.background_colour = LoadU32(r + 28);
  data_.mode.text_colour = LoadU32(r + 32);
  data_.mode.total_break_extra = LoadI16(r + 36);
  data_.mode.break_extra = LoadI16(r + 38);
  data_.mode.break_error = LoadI16(r + 40);
  data_.mode.break_remainder = LoadI16(r + 42);
  data_.mode.break_count = LoadI16(r + 44);
  data_.mode.char_extra = LoadI16(r + 46);
  std::memcpy(data_.transform, r + 48, sizeof data_.transform);
  const uint64_t string_size = LoadU32(r + record_field::kTextStringSize);
  const uint64_t font_size = LoadU32(r + record_field::kTextFontSize);
  data_.font_offset = LoadU16(r + 75);
  const int16_t width_count = LoadI16(r + record_field::kTextWidthCount);
  // A negative count would get past the range check: -1 becomes 2^64 - 1, doubling wraps it to
  // 2^64 - 2, and adding that to the position gives a sum 2 below the position itself.
  if (width_count < 0) throw rx::OutOfRange();
  string_ = CopyPart(r, size, record_field::kTextFixed, string_size);
  data_.string = ViewOf(string_);
  // String, font and widths follow one another. With a string of 10 bytes, a font of 100 and 3
  // widths, the font starts 10 bytes after the fixed part and the widths 110 bytes after it,
  // taking 6 bytes.
  const uint64_t font_at = record_field::kTextFixed + string_size;
  NeedInside(size, font_at, font_size);
  if (font_size != 0) {
    // The font is stored coded, so the view covers the decoded bytes, while the widths are located
    // by the stored size.
    const CodedLines lines = DecodeCodedLines(RunCoding::kBytes, r + font_at, static_cast<size_t>(font_size), font_);
    if (lines.decoded_size) data_.font = BytesView{font_.data(), lines.decoded_size};
  }
  widths_ = CopyPart(r, size, font_at + font_size, 2 * uint64_t(width_count));
  data_.widths = ViewOf(widths_);
}

// ---- drawing --------------------------------------------------------------

void RecordDrawer::Draw(DrawRecordKind kind, const void* data, const RECT& clip) {
  // The selection and mode_ outlive a call. SetState fills them for the StateOutput records that
  // follow; block transfers, Output and stretched images replace the pen and brush and then clear
  // them, but leave mode_ alone. Pixel, text and SetDIBits records touch neither.
  DrawObjectCache& objects = *objects_;
  auto deselect = [&] {
    objects.SelectPen(kNoObject);
    objects.SelectBrush(kNoObject);
  };
  auto refused_if = [](bool refused) {
    if (refused) throw rx::PmpError();
  };
  switch (kind) {
    case DrawRecordKind::kBitBlt: {
      const auto& d = *static_cast<const BitBltData*>(data);
      objects.SelectPen(kNoObject);
      objects.SelectBrush(d.brush);
      const uint32_t r = raster_->BitBlt(d.x, d.y, &d.source, d.source_x, d.source_y, d.width, d.height, d.rop,
                                         objects.SelectedBrush(), &d.mode, &clip);
      // Deselecting before the result is tested means that a refused transfer also leaves nothing
      // selected.
      deselect();
      refused_if(r == 0);
      return;
    }
    case DrawRecordKind::kPatBlt: {
      const auto& d = *static_cast<const PatBltData*>(data);
      objects.SelectPen(kNoObject);
      objects.SelectBrush(d.brush);
      const uint32_t r = raster_->BitBlt(d.x, d.y, nullptr, 0, 0, d.width, d.height, d.rop, objects.SelectedBrush(),
                                         &d.mode, &clip);
      deselect();
      refused_if(r == 0);
      return;
    }
    case DrawRecordKind::kOutput: {
      const auto& d = *static_cast<const OutputData*>(data);
      objects.SelectPen(d.pen);
      objects.SelectBrush(d.brush);
      const RECT c = d.clip ? IntersectClip(*d.clip, clip) : clip;
      // Both pointers can be held at once: the cache keeps pen and brush in separate members, so
      // realising the brush does not disturb the pen.
      const raster::PhysicalPen* pen = objects.SelectedPen();
      const raster::PhysicalBrush* brush = objects.SelectedBrush();
      const uint32_t r = raster_->Output(d.style, d.count, d.points, pen, brush, &d.mode, &c);
      deselect();
      // Only the low 16 bits of the result count, so 0x10000 is a refusal too.
      refused_if((r & 0xFFFF) == 0);
      return;
    }
    case DrawRecordKind::kSetState: {
      const auto& d = *static_cast<const SetStateData*>(data);
      // Copied by value, because the record that owns d may be gone when a later StateOutput uses
      // the mode.
      mode_ = d.mode;
      objects.SelectPen(d.pen);
      objects.SelectBrush(d.brush);
      return;
    }
    case DrawRecordKind::kClearState:
      deselect();
      return;
    case DrawRecordKind::kStateOutput: {
      const auto& d = *static_cast<const StateOutputData*>(data);
      // An intersection without area becomes all zeros and is still passed to the raster call as
      // the clip.
      const RECT c = IntersectClip(d.clip, clip);
      const raster::PhysicalPen* pen = objects.SelectedPen();
      const raster::PhysicalBrush* brush = objects.SelectedBrush();
      refused_if((raster_->Output(d.style, d.count, d.points, pen, brush, &mode_, &c) & 0xFFFF) == 0);
      return;
    }
    case DrawRecordKind::kPixel: {
      const auto& d = *static_cast<const PixelData*>(data);
      refused_if(raster_->Pixel(d.x, d.y, d.colour, &d.mode, &clip) == 0);
      return;
    }
    case DrawRecordKind::kPixelRect: {
      const auto& d = *static_cast<const PixelRectData*>(data);
      refused_if(raster_->PixelRect(d.x1, d.y1, d.x2, d.y2, d.colour, &d.mode, &clip) == 0);
      return;
    }
    case DrawRecordKind::kSetDIBits: {
      const auto& d = *static_cast<const SetDIBitsData*>(data);
      const RECT c = IntersectClip(d.clip, clip);
      raster_->SetDIBitsToDevice(d.x, d.y, d.first_scan, d.scan_count, &c, &d.mode, d.pixels, d.info);
      return;
    }
    case DrawRecordKind::kStretchDIBits:
    case DrawRecordKind::kStretchDIBitsRef: {
      const auto& d = *static_cast<const StretchDIBitsData*>(data);
      objects.SelectPen(kNoObject);
      objects.SelectBrush(d.brush);
      // The stored clip can only narrow the caller's: a record never draws outside the rectangle
      // given to Draw.
      const RECT c = IntersectClip(d.clip, clip);
      raster_->StretchDIBits(d.x, d.y, d.width, d.height, d.source_x, d.source_y, d.source_width, d.source_height,
                             d.pixels, d.info, d.rop, objects.SelectedBrush(), &d.mode, &c);
      deselect();
      return;
    }
    case DrawRecordKind::kExtTextOut: {
      const auto& d = *static_cast<const ExtTextOutData*>(data);
      const RECT c = IntersectClip(d.clip, clip);
      refused_if(raster_->ExtTextOut(d.x, d.y, &c, d.string, d.count, d.font, d.font_offset, &d.mode, d.transform,
                                     d.widths, d.opaque, d.options) == 0);
      return;
    }
  }
  // Each case above returns, so only a kind without a case gets here.
  throw rx::OutOfRange();
}

}  // namespace tessaril
