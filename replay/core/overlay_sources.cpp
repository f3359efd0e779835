// Which overlay source a page source of a sheet gets.
#include "overlay_source.h"
#include "page_source.h"
#include "replay_document.h"

namespace tessaril {

// The watermark, frame and decorations of the page's placement.
std::unique_ptr<PageSource> MakeOverlaySource(const PlacementList& placements, uint32_t index,
                                              const DriverItems& items) {
  return std::make_unique<OverlayPageSource>(&placements, index, &items);
}

}  // namespace tessaril
