// Which overlay source a page source of a sheet gets.
#include "page_source.h"
#include "replay_document.h"

namespace tessaril {

// The page overlays (watermarks and decorations) are not drawn by this
// version: every page source gets an overlay without records.
std::unique_ptr<PageSource> MakeOverlaySource(const PlacementList&, uint32_t, const DriverItems&) {
  return std::make_unique<EmptyPageSource>(nullptr);
}

}  // namespace tessaril
