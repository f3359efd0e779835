// The preview's page pictures: a rectangle of a page drawn at a zoom into
// the 24-bit pictures the preview library supplies, and the overview of all
// tiles of a poster page as one picture. The replay engine's bitmap
// document draws them on the context's own replay job.
#pragma once

#include <cstdint>
#include <vector>

#include "preview_library.h"
#include "tessaril.h"

namespace varnokel {

class PreviewContext;

inline constexpr uint32_t kBitmapHeaderBytes = 40;

// Row bytes of a 24-bit picture w pixels wide: ((3 w + 3) / 4) x 4.
inline uint64_t PictureRowBytes(int64_t width) { return (static_cast<uint64_t>(width) * 3 + 3) / 4 * 4; }
// What no slot holds: a picture wider or higher than a 32-bit integer, or
// whose rows pass what a 32-bit size counts.
inline constexpr uint64_t kPictureTooLarge = UINT64_MAX;
// The bytes a slot needs for a w x h picture: its header and the rows, or
// kPictureTooLarge.
inline uint64_t PictureBytes(int64_t width, int64_t height) {
  if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX) return kPictureTooLarge;
  const uint64_t rows = static_cast<uint64_t>(height) * PictureRowBytes(width);
  if (rows > UINT32_MAX) return kPictureTooLarge;
  return kBitmapHeaderBytes + rows;
}

// The sheet of one page at one zoom, kept open between drawings: the
// bitmap document on the context's job, the sheet's page sources and a
// private copy of its property block, the sheet prepared for drawing.
class PreviewPageRenderer {
 public:
  PreviewPageRenderer(PreviewContext& context, int page, int zoom);
  ~PreviewPageRenderer();
  PreviewPageRenderer(const PreviewPageRenderer&) = delete;
  PreviewPageRenderer& operator=(const PreviewPageRenderer&) = delete;

  bool failed() const { return failed_; }
  int page() const { return page_; }
  int zoom() const { return zoom_; }
  // What the engine filled when the document was made: the sheet's size in
  // dots and the picture's size in pixels.
  const BitmapDocTarget& target() const { return target_; }

 private:
  static constexpr uint32_t kDocumentMade = 0x1;
  static constexpr uint32_t kSheetPrepared = 0x2;

  PreviewContext& context_;
  int page_;
  int zoom_;
  BitmapDocTarget target_{};
  std::vector<HREPLAYSOURCE> sources_;
  HGLOBAL properties_ = nullptr;
  bool failed_ = false;
  uint32_t progress_ = 0;
};

// Callback entries 11 and 17: they answer 1 when every requested picture
// was drawn, and 0 otherwise or when only the needed size was reported.
int32_t DrawPagePicture(PreviewContext& context, int32_t page, int32_t count, PreviewBitmapSlot* slots,
                        const PreviewRect& area, int32_t zoom);
int32_t DrawPosterOverview(PreviewContext& context, int32_t page, int32_t count, PreviewBitmapSlot* slots,
                           const PreviewRect& area, int32_t zoom);

}  // namespace varnokel
