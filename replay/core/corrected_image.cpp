#include "corrected_image.h"

#include <algorithm>

#include "dib_helpers.h"
#include "photo_prepass.h"
#include "record_store.h"
#include "replay_exception.h"

namespace tessaril {
namespace {

namespace rx = ReplayException;

BytesView View(const std::vector<uint8_t>& v) { return v.empty() ? BytesView{} : BytesView{v.data(), v.size()}; }

// The replaced record's bitmap information: its header and the DibInfoSize
// bytes that a copy takes.
std::vector<uint8_t> InfoCopy(BytesView info, DibInfoHeader* header) {
  *header = ReadDibInfoHeader(info.data, info.size);
  const uint64_t size = DibInfoSize(*header);
  if (size > info.size) throw rx::OutOfRange();
  return std::vector<uint8_t>(info.data, info.data + size);
}

std::vector<uint8_t> PixelBlock(const DibInfoHeader& header) {
  const uint64_t size = DibImageSize(header);
  if (size > 0x7FFFFFFF) throw rx::OutOfRange();
  return std::vector<uint8_t>(static_cast<size_t>(size), 0);
}

// Loads the piece's record for the length of a constructor.
class HeldRecord {
 public:
  HeldRecord(RecordStore& store, uint32_t index) : store_(store), index_(index) {
    store_.SetReadFlags(0);
    store_.LoadRecord(index_);
  }
  ~HeldRecord() { store_.UnloadRecord(index_); }
  HeldRecord(const HeldRecord&) = delete;
  HeldRecord& operator=(const HeldRecord&) = delete;
  const void* Get(DrawRecordKind want, DrawRecordKind* kind) {
    const void* data = store_.GetRecord(index_, kind);
    if (!data) throw rx::OutOfRange();
    if (*kind != want && !(want == DrawRecordKind::kStretchDIBits && *kind == DrawRecordKind::kStretchDIBitsRef))
      throw rx::OutOfRange();
    return data;
  }

 private:
  RecordStore& store_;
  uint32_t index_;
};

int32_t Width(const RECT& r) { return r.right - r.left; }
int32_t Height(const RECT& r) { return r.bottom - r.top; }

}  // namespace

CorrectedSetDIBitsImage::CorrectedSetDIBitsImage(const ImagePiece& piece, PhotoPrepass& prepass) {
  HeldRecord record(prepass.store(), piece.record);
  DrawRecordKind kind{};
  const auto& r = *static_cast<const SetDIBitsData*>(record.Get(DrawRecordKind::kSetDIBits, &kind));
  DibInfoHeader h;
  info_ = InfoCopy(r.info, &h);
  const JoinedImage& image = prepass.ImageOf(piece);
  // Merged: the part of the joined image that this record shows.
  const RECT shown = image.whole ? IntersectClip(r.clip, image.rect) : r.clip;
  data_.x = shown.left;
  data_.y = shown.top;
  data_.first_scan = 0;
  data_.scan_count = Height(shown);
  data_.clip = shown;
  data_.mode = r.mode;
  DibInfoHeader made = h;
  made.width = Width(shown);
  made.height = h.height <= 0 ? -Height(shown) : Height(shown);
  WriteDibInfoHeader(info_.data(), made);
  pixels_ = PixelBlock(made);
  if (image.whole) {
    const RECT in_image{shown.left - image.rect.left, shown.top - image.rect.top, shown.right - image.rect.left,
                        shown.bottom - image.rect.top};
    prepass.RenderJoined(piece, pixels_.data(), pixels_.size(), in_image, made.height > 0);
  } else {
    prepass.RenderPiece(piece, pixels_.data(), pixels_.size(), made.height > 0);
  }
  data_.info = View(info_);
  data_.pixels = View(pixels_);
}

CorrectedStretchDIBitsImage::CorrectedStretchDIBitsImage(const ImagePiece& piece, PhotoPrepass& prepass) {
  HeldRecord record(prepass.store(), piece.record);
  DrawRecordKind kind{};
  const auto& r = *static_cast<const StretchDIBitsData*>(record.Get(DrawRecordKind::kStretchDIBits, &kind));
  DibInfoHeader h;
  info_ = InfoCopy(r.info, &h);
  const JoinedImage& image = prepass.ImageOf(piece);
  data_ = r;
  if (!image.whole) {
    pixels_ = PixelBlock(h);
    prepass.RenderPiece(piece, pixels_.data(), pixels_.size(), h.height > 0);
    data_.info = View(info_);
    data_.pixels = View(pixels_);
    return;
  }
  // Merged: the part of the corrected image (of the engine's output size)
  // that the record's clip shows, stretched over the image's rectangle.
  const RECT shown = IntersectClip(r.clip, image.rect);
  const StretchGeometry g{image.rect.left, image.rect.top, Width(image.rect), Height(image.rect),
                          0, 0, image.output_width, image.output_height};
  RECT source{}, destination{};
  int64_t map[4];
  StretchMap(&source, map, &destination, g, shown, image.output_width,
             h.height <= 0 ? -image.output_height : image.output_height, h.height > 0);
  if (r.width < 1) {
    data_.x = destination.right;
    data_.width = destination.left - destination.right;
  } else {
    data_.x = destination.left;
    data_.width = destination.right - destination.left;
  }
  if (r.height < 1) {
    data_.y = destination.bottom;
    data_.height = destination.top - destination.bottom;
  } else {
    data_.y = destination.top;
    data_.height = destination.bottom - destination.top;
  }
  data_.source_x = 0;
  data_.source_y = 0;
  data_.source_width = std::max(0, Width(source));
  data_.source_height = std::max(0, Height(source));
  data_.clip = shown;
  DibInfoHeader made = h;
  made.width = data_.source_width;
  made.height = data_.source_height;
  WriteDibInfoHeader(info_.data(), made);
  pixels_ = PixelBlock(made);
  prepass.RenderJoined(piece, pixels_.data(), pixels_.size(), source, true);
  data_.info = View(info_);
  data_.pixels = View(pixels_);
}

}  // namespace tessaril
