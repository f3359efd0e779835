#include "preview/preview_pictures.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "preview/preview_queries.h"
#include "preview/preview_session.h"
#include "preview/preview_side.h"

namespace varnokel {
namespace {

constexpr int64_t kFullZoom = kPreviewMaxZoom;

int32_t Narrow(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// A BITMAPINFOHEADER of a top-down 24-bit picture: size 40, width, minus the
// height, one plane, 24 bits, no compression, every other field 0.
void WriteHeader(void* buffer, int64_t width, int64_t height) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  std::memset(p, 0, kBitmapHeaderBytes);
  PutLe32(p, kBitmapHeaderBytes);
  PutLe32(p + 4, static_cast<uint32_t>(Narrow(width)));
  PutLe32(p + 8, static_cast<uint32_t>(-Narrow(height)));
  p[12] = 1;
  p[14] = 24;
}

bool SlotDraws(const PreviewBitmapSlot& slot) { return slot.skip == nullptr || *slot.skip == 0; }

// Every slot that is drawn, and slot 0 in any case, must hold the picture:
// one that has no buffer or a smaller one gets the needed size (as far as
// its size field holds it: a picture no slot holds gets 0xFFFFFFFF) and
// nothing is drawn.
bool SlotsHold(PreviewBitmapSlot* slots, int32_t count, uint64_t needed) {
  bool hold = true;
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0 && !SlotDraws(slots[i])) continue;
    if (slots[i].buffer == nullptr || slots[i].size < needed) {
      slots[i].size = static_cast<uint32_t>(std::min<uint64_t>(needed, std::numeric_limits<uint32_t>::max()));
      hold = false;
    }
  }
  return hold;
}

// The picture resolution at a zoom, or 0 when it does not fit the record.
uint16_t PictureResolution(int resolution, int64_t zoom) {
  const int64_t r = int64_t{resolution} * zoom / kFullZoom;
  return r >= 1 && r <= 0xFFFF ? static_cast<uint16_t>(r) : 0;
}

// Releases what a poster overview holds for its call, whatever way it ends.
struct PosterHold {
  explicit PosterHold(PreviewContext& c) : context(c) {}
  PosterHold(const PosterHold&) = delete;
  PosterHold& operator=(const PosterHold&) = delete;
  PreviewContext& context;
  HGLOBAL properties = nullptr;
  bool document = false;
  std::vector<HREPLAYSOURCE> sources;

  void CloseSources() {
    for (HREPLAYSOURCE s : sources)
      if (s) context.engine().CloseJournal(s);
    sources.clear();
  }
  ~PosterHold() {
    CloseSources();
    if (document) context.engine().CloseDoc(context.job());
    if (properties) context.side().ReleaseSheetProperties(properties);
    context.SetProgress(nullptr);
  }
};

}  // namespace

// --- the page renderer ------------------------------------------------------------

PreviewPageRenderer::PreviewPageRenderer(PreviewContext& context, int page, int zoom)
    : context_(context), page_(page), zoom_(std::min(zoom, kPreviewMaxZoom)) {
  PreviewSide& side = context.side();
  const ReplayEngineBinding& engine = context.engine();
  int sheet = 0, tile = 0;
  if (!context.job() || !side.MapPreviewPage(page, &sheet, &tile)) {
    failed_ = true;
    return;
  }
  properties_ = side.CopySheetProperties(sheet);
  const uint16_t resolution = PictureResolution(PreviewQueries(side).Resolution(sheet), zoom_);
  if (!properties_ || resolution == 0) {
    failed_ = true;
    return;
  }
  const BitmapDocSize size{sizeof(BitmapDocSize), 0, resolution};
  target_.size = sizeof(BitmapDocTarget);
  if (!engine.CreateDoc(context.job(), properties_, kReplayBitmapDocument, &size, &target_)) {
    failed_ = true;
    return;
  }
  progress_ |= kDocumentMade;
  sources_ = side.OpenSheetPageSources(sheet, context.job());
  const bool tiled = side.GetSheetTiles(sheet) > 1;
  const SheetSelect select{sizeof(SheetSelect), tiled ? 1u : 0u, tiled ? static_cast<uint32_t>(tile) : 0u};
  if (sources_.empty() ||
      !engine.PreDrawSheet(context.job(), sources_.data(), static_cast<int>(sources_.size()), &select)) {
    failed_ = true;
    return;
  }
  progress_ |= kSheetPrepared;
}

PreviewPageRenderer::~PreviewPageRenderer() {
  const ReplayEngineBinding& engine = context_.engine();
  if (progress_ & kSheetPrepared) engine.PostDrawSheet(context_.job());
  for (HREPLAYSOURCE s : sources_)
    if (s) engine.CloseJournal(s);
  if (progress_ & kDocumentMade) engine.CloseDoc(context_.job());
  if (properties_) context_.side().ReleaseSheetProperties(properties_);
}

// --- the page picture ---------------------------------------------------------------

int32_t DrawPagePicture(PreviewContext& context, int32_t page, int32_t count, PreviewBitmapSlot* slots,
                        const PreviewRect& area, int32_t zoom) {
  if (context.session().IsEnded() || page == 0 || count <= 0 || !slots) return 0;
  std::unique_ptr<PreviewPageRenderer>& kept = context.renderer();
  if (kept && (kept->page() != page || kept->zoom() != std::min(zoom, kPreviewMaxZoom))) kept.reset();
  if (!kept) {
    context.CountRenderer();
    kept = std::make_unique<PreviewPageRenderer>(context, page, zoom);
    if (kept->failed()) {
      kept.reset();
      return 0;
    }
  }
  context.SetProgress(nullptr);
  const BitmapDocTarget target = kept->target();
  const int64_t sheet_width = target.printable_width, sheet_height = target.printable_height;
  const int64_t picture_width = target.bitmap_width, picture_height = target.bitmap_height;
  if (sheet_width <= 0 || sheet_height <= 0) return 0;
  auto x = [&](int32_t v) { return int64_t{v} * picture_width / sheet_width; };
  auto y = [&](int32_t v) { return int64_t{v} * picture_height / sheet_height; };
  const int64_t left = x(area.left), right = x(area.right), top = y(area.top), bottom = y(area.bottom);
  const int64_t w = right > left ? right - left : left - right;
  const int64_t h = bottom > top ? bottom - top : top - bottom;
  const uint64_t needed = PictureBytes(w, h);
  if (!SlotsHold(slots, count, needed)) return 0;

  int32_t result = 1;
  for (int32_t i = 0; i < count; ++i) {
    if (!SlotDraws(slots[i])) continue;
    WriteHeader(slots[i].buffer, w, h);
    const BitmapDrawTarget request{sizeof(BitmapDrawTarget),
                                   static_cast<uint32_t>(needed - kBitmapHeaderBytes),
                                   Narrow(w),
                                   Narrow(h),
                                   Narrow(left),
                                   Narrow(top),
                                   Narrow(right),
                                   Narrow(bottom),
                                   0,
                                   0};
    result = context.engine().DrawSheet(context.job(), &request,
                                        static_cast<uint8_t*>(slots[i].buffer) + kBitmapHeaderBytes);
  }
  context.SetProgress(nullptr);
  return result;
}

// --- the poster overview ----------------------------------------------------------

int32_t DrawPosterOverview(PreviewContext& context, int32_t page, int32_t count, PreviewBitmapSlot* slots,
                           const PreviewRect& area, int32_t zoom) {
  if (context.session().IsEnded() || page == 0 || count <= 0 || !slots) return 0;
  PreviewSide& side = context.side();
  const ReplayEngineBinding& engine = context.engine();
  int sheet = 0, tile = 0;
  if (!context.job() || !side.MapPreviewPage(page, &sheet, &tile)) return 0;
  // One document per replay job: the kept page's goes first.
  context.renderer().reset();
  context.SetProgress(nullptr);
  PosterHold hold(context);
  const int tiles = side.GetSheetTiles(sheet);
  hold.properties = side.CopySheetProperties(sheet);
  if (!hold.properties) return 0;

  int grid = 2;
  while (tiles > 4 && grid * grid < tiles) ++grid;
  const int64_t dx = std::abs(int64_t{area.right} - area.left), dy = std::abs(int64_t{area.bottom} - area.top);
  if (dx == 0 || dy == 0) return 0;
  const int64_t z = std::min<int64_t>(zoom, kFullZoom);
  const int64_t zx = ((z * dx / kFullZoom) * kFullZoom) / (grid * dx);
  const int64_t zy = ((z * dy / kFullZoom) * kFullZoom) / (grid * dy);
  const int64_t m = std::min(std::max(zx, zy), kFullZoom);
  PreviewQueries queries(side);
  const uint16_t resolution = PictureResolution(queries.Resolution(sheet), m);
  if (resolution == 0) return 0;
  const BitmapDocSize size{sizeof(BitmapDocSize), 0, resolution};
  BitmapDocTarget target{};
  target.size = sizeof(BitmapDocTarget);
  if (!engine.CreateDoc(context.job(), hold.properties, kReplayBitmapDocument, &size, &target)) return 0;
  hold.document = true;
  const int64_t sw = target.printable_width, sh = target.printable_height;
  const int64_t pw = target.bitmap_width, ph = target.bitmap_height;
  if (sw <= 0 || sh <= 0 || pw <= 0 || ph <= 0) return 0;

  // Each tile without its overlap, in picture pixels.
  std::vector<uint8_t> extended;
  if (!queries.Placements(sheet, 2, &extended)) extended.clear();
  std::vector<PreviewRect> inner(static_cast<size_t>(tiles));
  for (int i = 0; i < tiles; ++i) {
    const int64_t v = RecordWord(extended, static_cast<size_t>(i) * kPlacementExtendedBytes + kPlacementOverlapByte);
    inner[static_cast<size_t>(i)] = {Narrow((pw * v * 10 / sw + 9) / 10), Narrow((ph * v * 10 / sh + 9) / 10),
                                     Narrow(pw * (sw - v) / sw), Narrow(ph * (sh - v) / sh)};
  }
  // Each tile is drawn into the tile buffer: its inner rectangle must lie
  // inside the tile (an overlap below 0 or above half the tile would draw
  // past the buffer), else no slot could hold the overview.
  for (const PreviewRect& r : inner) {
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || r.right > pw || r.bottom > ph) {
      SlotsHold(slots, count, kPictureTooLarge);
      return 0;
    }
  }
  auto width_of = [&](int i) { return int64_t{inner[static_cast<size_t>(i)].right} - inner[static_cast<size_t>(i)].left; };
  auto height_of = [&](int i) { return int64_t{inner[static_cast<size_t>(i)].bottom} - inner[static_cast<size_t>(i)].top; };
  // The overview is as wide as the first row's tiles and as high as the
  // first column's. In a row each cell sits after the cells before it by the
  // widths of the tiles in them; on a mirrored sheet the row runs from the
  // right edge leftwards (the mirror of the sheet unmirrored). Rows sit
  // below each other by the heights of the first column's tiles.
  std::vector<int64_t> row_at(static_cast<size_t>(grid) + 1, 0);
  int64_t ow = 0;
  for (int c = 0; c < grid && c < tiles; ++c) ow += width_of(c);
  for (int r = 0; r < grid; ++r)
    row_at[static_cast<size_t>(r) + 1] = row_at[static_cast<size_t>(r)] + (r * grid < tiles ? height_of(r * grid) : 0);
  const int64_t oh = row_at[static_cast<size_t>(grid)];
  // Where tile n's cell begins: the widths of its row's tiles before it
  // (those to its right when mirrored) are passed first.
  const bool mirrored = queries.IsMirrored(sheet) != 0;
  std::vector<int64_t> cell_at(static_cast<size_t>(tiles), 0);
  for (int n = 0; n < tiles; ++n) {
    const int first = n / grid * grid;
    int64_t before = 0;
    for (int k = first; k < n; ++k) before += width_of(k);
    cell_at[static_cast<size_t>(n)] = mirrored ? ow - before - width_of(n) : before;
  }
  const uint64_t needed = PictureBytes(ow, oh);
  if (ow <= 0 || oh <= 0 || !SlotsHold(slots, count, needed)) return 0;

  const uint64_t overview_row = PictureRowBytes(ow);
  int32_t result = 1;
  for (int32_t i = 0; i < count; ++i) {
    if (!SlotDraws(slots[i])) continue;
    WriteHeader(slots[i].buffer, ow, oh);
    uint8_t* overview = static_cast<uint8_t*>(slots[i].buffer) + kBitmapHeaderBytes;
    std::vector<uint8_t> tile_bits(PictureRowBytes(pw) * static_cast<uint64_t>(ph));
    hold.sources = side.OpenSheetPageSources(sheet, context.job());
    int32_t slot_result = 1;
    for (int n = 0, row = 0; row < grid && n < tiles && slot_result; ++row) {
      for (int column = 0; column < grid && n < tiles; ++column, ++n) {
        const PreviewRect& r = inner[static_cast<size_t>(n)];
        const int64_t w = width_of(n), h = height_of(n);
        const SheetSelect select{sizeof(SheetSelect), 1, static_cast<uint32_t>(n)};
        if (hold.sources.empty() ||
            !engine.PreDrawSheet(context.job(), hold.sources.data(), static_cast<int>(hold.sources.size()),
                                 &select)) {
          slot_result = 0;
          break;
        }
        const BitmapDrawTarget request{sizeof(BitmapDrawTarget),
                                       static_cast<uint32_t>(tile_bits.size()),
                                       Narrow(w),
                                       Narrow(h),
                                       r.left,
                                       r.top,
                                       r.right,
                                       r.bottom,
                                       0,
                                       0};
        slot_result = engine.DrawSheet(context.job(), &request, tile_bits.data());
        engine.PostDrawSheet(context.job());
        if (!slot_result) break;
        // Only what lies inside the overview is copied (a row wider than
        // the first loses its end, on a mirrored sheet its start).
        const int64_t at_x = cell_at[static_cast<size_t>(n)], at_y = row_at[static_cast<size_t>(row)];
        const int64_t from = std::max<int64_t>(0, -at_x), to = std::min(w, ow - at_x);
        const int64_t rows = std::min(h, oh - at_y);
        const uint64_t tile_row = PictureRowBytes(w);
        for (int64_t k = 0; k < rows && to > from; ++k)
          std::memcpy(overview + static_cast<uint64_t>(at_y + k) * overview_row + static_cast<uint64_t>(at_x + from) * 3,
                      tile_bits.data() + static_cast<uint64_t>(k) * tile_row + static_cast<uint64_t>(from) * 3,
                      static_cast<size_t>(to - from) * 3);
      }
    }
    hold.CloseSources();
    result = slot_result;
  }
  return result;
}

}  // namespace varnokel
