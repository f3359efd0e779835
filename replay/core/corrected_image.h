// Images whose pixels come out of the photo correction engine. Each stands
// in for the DIB record of one piece and holds a decoded block laid out like
// that record's, so the renderer draws it with the same raster call.
#pragma once

#include <cstdint>
#include <vector>

#include "draw_record.h"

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
  std::vector<uint8_t> info_;
  std::vector<uint8_t> pixels_;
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
class CorrectedStretchDIBitsImage : public CorrectedImage {
 public:
  CorrectedStretchDIBitsImage(const ImagePiece& piece, PhotoPrepass& prepass);
  const void* GetDrawData(DrawRecordKind* kind) override {
    *kind = DrawRecordKind::kStretchDIBits;
    return &data_;
  }

 private:
  StretchDIBitsData data_;
};

}  // namespace tessaril
