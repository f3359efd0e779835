// Images whose pixels come out of the photo correction engine. Each stands
// in for the DIB record of one piece and holds a decoded block laid out like
// that record's, so the renderer draws it with the same raster call.
#pragma once

#include <cstdint>
#include <vector>

#include "byte_buffer.h"
#include "dib_helpers.h"
#include "draw_record.h"
#include "photo_prepass.h"

namespace tessaril {

class PhotoPrepass;
struct ImagePiece;

class CorrectedImage {
 public:
  virtual ~CorrectedImage() = default;
  CorrectedImage(const CorrectedImage&) = delete;
  CorrectedImage& operator=(const CorrectedImage&) = delete;
  virtual const void* GetDrawData(DrawRecordKind* kind) = 0;

  int uses = 0;  // counted by the journal page source

 protected:
  CorrectedImage() = default;
  // A zeroed block of the pixels' size (rows the engine leaves, and the
  // padding at the end of each row, stay zero).
  void AllocatePixels(const DibInfoHeader& header);
  BytesView pixels() const { return pixel_size_ ? BytesView{pixels_.data(), pixel_size_} : BytesView{}; }

  std::vector<uint8_t> info_;
  ByteBuffer pixels_;
  size_t pixel_size_ = 0;
};

// Stands in for a DIB-to-device record.
class CorrectedSetDIBitsImage : public CorrectedImage {
 public:
  // Loads the piece's record from the prepass's store, builds the block and
  // its pixels, and unloads the record again (also when building fails).
  CorrectedSetDIBitsImage(const ImagePiece& piece, PhotoPrepass& prepass);
  const void* GetDrawData(DrawRecordKind* kind) override {
    *kind = DrawRecordKind::kSetDIBits;
    return &data_;
  }

 private:
  SetDIBitsData data_;
};

// Stands in for a stretched-DIB record (or one drawing an earlier image).
//
// A merged image is made band by band: while the prepass knows the rows of
// the band being drawn, the image holds only a window of whole rows of the
// corrected block, the rows that band reads, and the engine makes the next
// window when a band needs rows beyond it (its pieces' records stay loaded
// meanwhile). The raster reads the window at its place in the block, so each
// band draws exactly what it draws from the whole block; a call without band
// rows gets the whole block.
class CorrectedStretchDIBitsImage : public CorrectedImage {
 public:
  CorrectedStretchDIBitsImage(const ImagePiece& piece, PhotoPrepass& prepass);
  ~CorrectedStretchDIBitsImage() override;
  const void* GetDrawData(DrawRecordKind* kind) override;

  // The rows now held, in the block's stored order ([0, 0): none); the
  // whole block once it has been made.
  int32_t window_top() const { return window_top_; }
  int32_t window_bottom() const { return window_bottom_; }

 private:
  void MakeWhole();
  void MakeWindow(int32_t first, int32_t last);
  // Makes the rows the band being drawn reads, unless the window holds them.
  void Prepare();

  StretchDIBitsData data_;
  // Merged images only.
  PhotoPrepass* prepass_ = nullptr;
  ImagePiece piece_{};
  RECT source_{};       // the block's rectangle in the engine's output
  DibInfoHeader made_{};
  std::vector<uint32_t> held_;  // records kept loaded while windows are made
  int32_t window_top_ = 0, window_bottom_ = 0;
  bool whole_ = false;
};

}  // namespace tessaril
