#include "corrected_image.h"

#include <algorithm>
#include <cstring>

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

void CorrectedImage::AllocatePixels(const DibInfoHeader& header) {
  const uint64_t size = DibImageSize(header);
  if (size > 0x7FFFFFFF) throw rx::OutOfRange();
  pixels_.AllocateZeroed(static_cast<size_t>(size));
  pixel_size_ = static_cast<size_t>(size);
}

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
  AllocatePixels(made);
  if (image.whole) {
    const RECT in_image{shown.left - image.rect.left, shown.top - image.rect.top, shown.right - image.rect.left,
                        shown.bottom - image.rect.top};
    prepass.RenderJoined(piece, pixels_.data(), pixel_size_, in_image, made.height > 0);
  } else {
    prepass.RenderPiece(piece, pixels_.data(), pixel_size_, made.height > 0);
  }
  data_.info = View(info_);
  data_.pixels = pixels();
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
    AllocatePixels(h);
    prepass.RenderPiece(piece, pixels_.data(), pixel_size_, h.height > 0);
    data_.info = View(info_);
    data_.pixels = pixels();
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
  made_ = h;
  made_.width = data_.source_width;
  made_.height = data_.source_height;
  WriteDibInfoHeader(info_.data(), made_);
  data_.info = View(info_);
  source_ = source;
  prepass_ = &prepass;
  piece_ = piece;
  piece_.corrected = nullptr;
  if (made_.width <= 0 || made_.height <= 0 || DibImageSize(made_) > 0x7FFFFFFF) {
    MakeWhole();
    return;
  }
  // The image's pieces stay loaded for the windows to come: each window
  // would otherwise read them from the file again.
  RecordStore& store = prepass.store();
  store.SetReadFlags(0);
  try {
    for (const ImagePiece& p : prepass.pieces()) {
      if (p.image != piece.image) continue;
      store.LoadRecord(p.record);
      held_.push_back(p.record);
    }
    // The band being drawn (or, outside a band, the whole block) is made
    // at once: an engine that fails, fails the load.
    Prepare();
  } catch (...) {
    for (uint32_t i : held_) store.UnloadRecord(i);
    throw;
  }
}

CorrectedStretchDIBitsImage::~CorrectedStretchDIBitsImage() {
  if (!prepass_) return;
  for (uint32_t i : held_) prepass_->store().UnloadRecord(i);
}

void CorrectedStretchDIBitsImage::MakeWhole() {
  AllocatePixels(made_);
  prepass_->RenderJoined(piece_, pixels_.data(), pixel_size_, source_, true);
  data_.pixels = pixels();
  whole_ = true;
  window_top_ = 0;
  window_bottom_ = made_.height;
}

// Rows [first, last) of the block in its stored order (the first row in
// memory is 0). The engine writes its rows in the order its context was set
// up with: bottom-up ones from the rectangle's last row on.
void CorrectedStretchDIBitsImage::MakeWindow(int32_t first, int32_t last) {
  const size_t stride = static_cast<size_t>(DibStride(made_));
  const size_t size = static_cast<size_t>(last - first) * stride;
  // Each window starts zeroed, as the whole block does: the engine writes
  // only the pixels, and the row ends stay zero. The block of the last
  // window is used again (its pages are already the process's).
  window_top_ = window_bottom_ = 0;
  data_.pixels = BytesView{};
  if (pixels_.capacity() < size) {
    pixels_.AllocateZeroed(size);
  } else {
    std::memset(pixels_.data(), 0, size);
  }
  pixel_size_ = size;
  const int32_t rows = made_.height;
  const bool bottom_up = prepass_->OutputBottomUp(piece_);
  const int32_t top = bottom_up ? rows - last : first, bottom = bottom_up ? rows - first : last;
  prepass_->RenderJoined(piece_, pixels_.data(), size,
                         RECT{source_.left, source_.top + top, source_.right, source_.top + bottom}, true);
  window_top_ = first;
  window_bottom_ = last;
  data_.pixels = pixels();
  data_.pixels.origin = static_cast<size_t>(first) * stride;
}

void CorrectedStretchDIBitsImage::Prepare() {
  int32_t band_top = 0, band_bottom = 0;
  if (!prepass_->BandRows(&band_top, &band_bottom)) {
    MakeWhole();
    return;
  }
  // The destination's rows in the page's coordinates, and the rows of the
  // block that the band's part of them reads, with a margin of a row more
  // than a destination row can step over in the block. The block's header
  // is bottom-up: a destination drawn downwards starts at its last row.
  const int64_t d0 = std::min<int64_t>(data_.y, int64_t{data_.y} + data_.height);
  const int64_t d1 = std::max<int64_t>(data_.y, int64_t{data_.y} + data_.height);
  const int64_t t = std::max<int64_t>(band_top, d0), b = std::min<int64_t>(band_bottom, d1);
  if (t >= b) return;  // the band does not reach the image
  const int64_t rows = made_.height, span = d1 - d0;
  const int64_t margin = rows / span + 2;
  // Rows counted from the destination's start.
  const int64_t from = (t - d0) * rows / span - margin;
  const int64_t to = ((b - d0) * rows + span - 1) / span + margin;
  int64_t first, last;
  if (data_.height >= 0) {
    first = rows - to, last = rows - from;
  } else {  // drawn upwards: the block's first row comes first
    first = from, last = to;
  }
  first = std::max<int64_t>(first, 0);
  last = std::min<int64_t>(last, rows);
  if (first >= window_top_ && last <= window_bottom_) return;
  // The window reaches on in the way the bands go through the block.
  const int64_t reach = prepass_->window_rows();
  if (window_top_ < window_bottom_ && first < window_top_) {
    first = std::max<int64_t>(0, std::min(first, last - reach));
    last = std::min(rows, std::max(last, first + reach));
  } else {
    last = std::min(rows, std::max(last, first + reach));
    first = std::max<int64_t>(0, std::min(first, last - reach));
  }
  if (first == 0 && last == rows) {
    MakeWhole();
  } else {
    MakeWindow(static_cast<int32_t>(first), static_cast<int32_t>(last));
  }
}

const void* CorrectedStretchDIBitsImage::GetDrawData(DrawRecordKind* kind) {
  *kind = DrawRecordKind::kStretchDIBits;
  if (prepass_ && !whole_) Prepare();
  return &data_;
}

}  // namespace tessaril
