// The photo-correction pre-pass of a journal page source. Before a sheet is
// drawn it finds the sheet's image records (the pieces), joins the pieces
// that lie strip by strip into images, and gives every image a context of the
// photo correction engine, analysed once. When the renderer loads a piece,
// the source serves a CorrectedImage whose pixels the engine made.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "correction_calls.h"
#include "draw_record.h"
#include "platform/win32.h"

namespace tessaril {

class DriverItems;
class PropertyLibraryBinder;
class RecordStore;
class CorrectedImage;

// Joined-image flags.
inline constexpr uint32_t kJoinGap = 1;        // pieces overlap or leave a gap
inline constexpr uint32_t kJoinMisaligned = 2;  // edges do not line up
inline constexpr uint32_t kJoinSideBySide = 4;
inline constexpr uint32_t kJoinTopToBottom = 8;
inline constexpr uint32_t kJoinScaleNear = 16;  // scales differ by at most 10 %
inline constexpr uint32_t kJoinScaleFar = 32;   // by more

inline constexpr uint32_t kPieceTopDown = 0x100;  // in a format code

struct ImagePiece {
  uint32_t record = 0;
  uint16_t tag = 0;
  int32_t image = -1;  // none
  int32_t source_width = 0, source_height = 0;
  RECT rect{};          // destination, left <= right, top <= bottom
  uint32_t format = 0;  // bits per pixel, plus kPieceTopDown
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // place in the joined image
  CorrectedImage* corrected = nullptr;
};

struct JoinedImage {
  uint32_t flags = 0;
  uint32_t format = 0;
  bool whole = true;
  photo::CorrectionSettings settings{};
  photo::CorrectionContext* context = nullptr;
  RECT rect{};
  int32_t source_width = 0, source_height = 0;  // of the first piece
  int32_t destination_width = 0, destination_height = 0;
  int32_t joined_width = 0, joined_height = 0;
  int32_t max_width = 0, max_height = 0;
  int32_t output_width = 0, output_height = 0;
  int32_t count = 0;
};

// Joins b into a; false (a unchanged) when their formats differ or their
// rectangles neither touch nor overlap.
bool JoinImages(JoinedImage& a, const JoinedImage& b);
// The scale flags of two images (0, kJoinScaleNear or kJoinScaleFar).
uint32_t ScaleFlags(const JoinedImage& a, const JoinedImage& b);
// The forward and backward passes until the count settles, then the absorb
// pass, then the whole-image rule.
std::vector<JoinedImage> JoinAll(std::vector<JoinedImage> images);

class PhotoPrepass {
 public:
  PhotoPrepass(RecordStore& store, const DriverItems* items);
  ~PhotoPrepass();
  PhotoPrepass(const PhotoPrepass&) = delete;
  PhotoPrepass& operator=(const PhotoPrepass&) = delete;

  // Reads the options and prepares the sheet; nothing is redone while the
  // settings stay those of the last preparation. A failure leaves the source
  // without correction.
  void Prepare(HGLOBAL properties, PropertyLibraryBinder* library, int flag);
  // The same from the values of option 13 and the x resolution of option 2.
  // `load` gives the data library when the sheet has pieces (null:
  // InvalidHandle); the pre-pass frees it at its reset when `owned`.
  void PrepareSheet(const int32_t values[9], int flag, int32_t x_resolution, HMODULE (*load)(const DriverItems*),
                    bool owned);
  // Back to no correction: contexts, engine and data library released, every
  // corrected image deleted whatever its use count. Never fails.
  void Reset() noexcept;
  // Deletes the corrected images, keeping the preparation.
  void DropCorrected() noexcept;

  // The piece that a corrected image serves for record `index`, or null
  // when the store serves the record.
  ImagePiece* Served(uint32_t index);
  int Load(ImagePiece& piece);
  void Unload(ImagePiece& piece) noexcept;
  const void* Get(ImagePiece& piece, DrawRecordKind* kind);

  // Fill the pixel block of a corrected image. `bottom_up`: the block's rows
  // are stored bottom-up (its header's height is positive).
  void RenderPiece(const ImagePiece& piece, uint8_t* pixels, size_t size, bool bottom_up);
  void RenderJoined(const ImagePiece& piece, uint8_t* pixels, size_t size, const RECT& rect, bool bottom_up);

  // The rows, in the page's own coordinates, of the band about to be drawn
  // (top >= bottom: none, outside a band): a merged corrected image then
  // makes only the rows of its block that the band reads.
  void SetBandRows(int32_t top, int32_t bottom) {
    band_top_ = top;
    band_bottom_ = bottom;
  }
  bool BandRows(int32_t* top, int32_t* bottom) const {
    *top = band_top_;
    *bottom = band_bottom_;
    return band_top_ < band_bottom_;
  }

  // Whether the engine writes the image's rows bottom-up: in the order of
  // the pieces it was set up with, whatever order a render asks for.
  bool OutputBottomUp(const ImagePiece& piece) const { return !(ImageOf(piece).format & kPieceTopDown); }
  // Rows of a corrected block that one window made for a band holds at
  // least (tests make it small).
  int32_t window_rows() const { return window_rows_; }
  void set_window_rows(int32_t rows) { window_rows_ = std::max<int32_t>(rows, 1); }

  void set_calls(CorrectionCalls* calls) { calls_ = calls ? calls : &LibraryCorrectionCalls(); }
  bool active() const { return engine_ != nullptr; }
  const std::vector<ImagePiece>& pieces() const { return pieces_; }
  const std::vector<JoinedImage>& images() const { return images_; }
  const JoinedImage& ImageOf(const ImagePiece& piece) const { return images_.at(piece.image); }
  RecordStore& store() { return store_; }

 private:
  void Check(int32_t status) const;
  void CollectPieces();
  void AssignPieces();
  void SetUpContexts(int32_t x_resolution, int flag);
  void Analyse();
  void Uncorrect(int32_t image);
  ImagePiece* Find(uint32_t index);

  RecordStore& store_;
  const DriverItems* items_;
  CorrectionCalls* calls_;
  photo::CorrectionEngine* engine_ = nullptr;
  HMODULE data_ = nullptr;
  bool own_data_ = true;
  bool prepared_ = false;  // settings, joining word and flag below are in force
  photo::CorrectionSettings settings_{};
  int32_t joining_ = 0;
  int flag_ = 0;
  int32_t analysis_needed_ = 0;
  std::vector<ImagePiece> pieces_;
  std::vector<JoinedImage> images_;
  int32_t band_top_ = 0, band_bottom_ = 0;
  int32_t window_rows_ = 256;
};

}  // namespace tessaril
