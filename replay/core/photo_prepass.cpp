/*
 * Finds the image records of a sheet, joins those that touch into larger images and has the photo
 * correction engine work on them, so that a picture recorded in strips can be corrected as one.
 * Prepare reads the options; PrepareSheet then collects the pieces, joins them, ties pieces to
 * images, opens the engine and sets up one context per image in use, with an analysis pass if the
 * engine wants it. After that Served finds a record's piece, Load, Get and Unload count its uses,
 * and RenderPiece or RenderJoined passes record pixels through the context. A piece whose image
 * index is negative is not served.
 */
#include "photo_prepass.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "corrected_image.h"
#include "data_library.h"
#include "dib_helpers.h"
#include "property_binder.h"
#include "record_store.h"
#include "replay_exception.h"

namespace tessaril {
namespace {

namespace rx = ReplayException;

constexpr uint32_t kSourceCopy = 0xCC0020;
// SetupContext may answer with this status; it is no failure, and the image's pieces are merely
// taken out of the correction.
constexpr int32_t kNothingToDo = 18;
constexpr int32_t kCorrectionDropped = 20;

int32_t Width(const RECT& r) { return r.right - r.left; }
int32_t Height(const RECT& r) { return r.bottom - r.top; }
bool Empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// Rectangles that only share an edge do not overlap: for columns 0 to 10 and 10 to 20 the test is
// 10 < 10. AssignPieces needs this, or a piece could go to a neighbouring image.
bool Overlap(const RECT& a, const RECT& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// An empty rectangle adds nothing, not even its position; otherwise one at 0, 0 would stretch the
// result to the origin.
RECT Union(const RECT& a, const RECT& b) {
  if (Empty(a) && Empty(b)) return RECT{0, 0, 0, 0};
  if (Empty(a)) return b;
  if (Empty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

uint32_t BitsOf(uint32_t format) { return format & 0xFF; }

uint32_t LayoutOf(bool bottom_up) { return photo::kLayoutBgr | (bottom_up ? photo::kLayoutBottomUp : 0); }

// 24-bit rows, rounded down to whole 4-byte words as the engine's output is.
int32_t OutputStride(int32_t width) { return (3 * width + 3) & ~3; }

// More than 10 % apart: the larger exceeds 1.1 times the smaller.
bool FarApart(int64_t p, int64_t q) {
  // The limit itself still counts as near: 110 against 100 compares 1100 with 1100, while 111
  // gives 1110 and is far.
  const int64_t hi = std::max(p, q), lo = std::min(p, q);
  return hi * 10 > lo * 11;
}

// The decoded block of a piece's record, by the kind the store reports.
struct PieceRecord {
  // RecordOf sets exactly one of the two pointers, and the accessors rely on it: without a dib
  // they read through stretch unchecked.
  const SetDIBitsData* dib = nullptr;
  const StretchDIBitsData* stretch = nullptr;
  BytesView info() const { return dib ? dib->info : stretch->info; }
  BytesView pixels() const { return dib ? dib->pixels : stretch->pixels; }
};

// The tag and the reported kind must agree before the block is cast; null data or a mismatch is
// OutOfRange.
PieceRecord RecordOf(uint16_t tag, const void* data, DrawRecordKind kind) {
  PieceRecord r;
  if (!data) throw rx::OutOfRange();
  if (TagType(tag) == 3 && kind == DrawRecordKind::kSetDIBits) {
    r.dib = static_cast<const SetDIBitsData*>(data);
  } else if (TagType(tag) == 4 &&
             (kind == DrawRecordKind::kStretchDIBits || kind == DrawRecordKind::kStretchDIBitsRef)) {
    r.stretch = static_cast<const StretchDIBitsData*>(data);
  } else {
    throw rx::OutOfRange();
  }
  return r;
}

// Where the pixels of a piece lie in its image: the first row in memory and
// the first column, and how many of each.
struct PixelWindow {
  int64_t row = 0, column = 0, width = 0, height = 0;
  int32_t dx = 0, dy = 0;  // of the visible part inside the piece's source
};

// An empty window is not inside either. The sums are 64-bit, so large record fields cannot wrap
// round and pass the test.
bool Inside(const PixelWindow& w, int64_t image_width, int64_t image_rows) {
  return w.width > 0 && w.height > 0 && w.row >= 0 && w.column >= 0 && w.row + w.height <= image_rows &&
         w.column + w.width <= image_width;
}

// The visible window of a DIB-to-device record: its clip, from the scan
// lines it names.
PixelWindow DibWindow(const SetDIBitsData& d, const DibInfoHeader& h) {
  PixelWindow w;
  w.width = int64_t{d.clip.right} - d.clip.left;
  w.height = int64_t{d.clip.bottom} - d.clip.top;
  // Scan lines count from the bottom of the image, memory rows from its start. For a top-down
  // image of 100 rows with first_scan 20 and scan_count 30, the window starts at row 100 - 20 - 30
  // = 50.
  w.row = h.height > 0 ? d.first_scan : int64_t{DibRows(h)} - d.first_scan - d.scan_count;
  w.column = int64_t{d.clip.left} - d.x;
  return w;
}

StretchGeometry GeometryOf(const StretchDIBitsData& d) {
  return StretchGeometry{d.x, d.y, d.width, d.height, d.source_x, d.source_y, d.source_width, d.source_height};
}

// The whole source rectangle of a stretched record.
PixelWindow StretchSource(const StretchDIBitsData& d, const DibInfoHeader& h) {
  PixelWindow w;
  w.width = d.source_width;
  w.height = d.source_height;
  // The same flip as for scan lines: with 100 top-down rows, source_y 0 and source_height 30, the
  // source begins at memory row 70.
  w.row = h.height < 0 ? int64_t{DibRows(h)} - d.source_y - d.source_height : d.source_y;
  w.column = d.source_x;
  return w;
}

// The part of a stretched record's source that its clip shows.
PixelWindow StretchVisible(const StretchDIBitsData& d, const DibInfoHeader& h) {
  PixelWindow w;
  RECT s{};
  int64_t map[4];
  // When nothing can be mapped the window stays empty, which ViewOf turns into a view without
  // pixels instead of an error.
  if (!StretchMap(&s, map, nullptr, GeometryOf(d), d.clip, h.width, static_cast<int32_t>(DibRows(h)), h.height < 0))
    return w;
  w.row = s.top;
  w.column = s.left;
  w.width = std::max<int64_t>(0, Width(s));
  w.height = std::max<int64_t>(0, Height(s));
  w.dx = s.left - d.source_x;
  w.dy = s.top - d.source_y;
  return w;
}

// The pixels of a window, as the engine reads them: checked against the
// record's pixel block before a byte is handed over.
struct PieceView {
  photo::ImageFormat format{};
  const uint8_t* first = nullptr;  // null: nothing to hand over
  size_t offset = 0;               // of `first` in the record's pixels
  int32_t stride = 0;
  int32_t dx = 0, dy = 0;
};

PieceView ViewOf(const PieceRecord& r, bool unclipped) {
  const BytesView info = r.info(), pixels = r.pixels();
  const DibInfoHeader h = ReadDibInfoHeader(info.data, info.size);
  // The store converts every piece to 24 bits before its pixels are read.
  if (h.bit_count != 24 || h.width <= 0) throw rx::OutOfRange();
  // Rows must hold three bytes a pixel, and the stride must fit the signed 32-bit field it is
  // stored in below.
  const uint64_t stride = DibStride(h);
  if (stride < 3 * uint64_t(h.width) || stride > INT32_MAX) throw rx::OutOfRange();
  PixelWindow w;
  if (r.dib) {
    w = DibWindow(*r.dib, h);
  } else {
    w = unclipped ? StretchSource(*r.stretch, h) : StretchVisible(*r.stretch, h);
  }
  PieceView v;
  v.stride = static_cast<int32_t>(stride);
  // An empty window is a normal result, with `first` left null for the callers to test; a window
  // that reaches outside the image is an error.
  if (w.width <= 0 || w.height <= 0) return v;
  if (!Inside(w, h.width, DibRows(h))) throw rx::OutOfRange();
  // The end counts only the pixels of the last row, not its padding. With stride 12 and a window
  // of 3 columns by 2 rows from row 1, offset is 12 and end is 12 + 12 + 9 = 33, so a block of 33
  // bytes is enough.
  const uint64_t offset = uint64_t(w.row) * stride + uint64_t(w.column) * 3;
  const uint64_t end = offset + uint64_t(w.height - 1) * stride + uint64_t(w.width) * 3;
  if (!pixels.data || end > pixels.size) throw rx::OutOfRange();
  v.format = photo::ImageFormat{static_cast<int32_t>(w.width), static_cast<int32_t>(w.height), 24,
                                LayoutOf(h.height > 0), v.stride, {0, 0, 0}};
  v.first = pixels.data + offset;
  v.offset = static_cast<size_t>(offset);
  v.dx = w.dx;
  v.dy = w.dy;
  return v;
}

// The piece a record makes, from its decoded fields without pixels; none
// when the record does not take part. A record whose shown rectangle does
// not lie inside its own image is drawn as it was recorded.
std::optional<ImagePiece> PieceOf(uint32_t index, uint16_t tag, const void* data, DrawRecordKind kind) {
  const PieceRecord r = RecordOf(tag, data, kind);
  const BytesView info = r.info();
  if (!info.data || info.size < kDibHeaderSize) return std::nullopt;
  const DibInfoHeader h = ReadDibInfoHeader(info.data, info.size);
  // An 8-bit image takes part only when uncompressed; other depths, such as 1 or 4 bits, are left
  // out.
  const bool depth = h.bit_count == 16 || h.bit_count == 24 || h.bit_count == 32 ||
                     (h.bit_count == 8 && h.compression == kDibRgb);
  if (!depth || h.width <= 0 || DibRows(h) == 0) return std::nullopt;
  ImagePiece p;
  p.record = index;
  p.tag = tag;
  // Depth and row order share one value, so the single comparison in JoinImages keeps pieces that
  // differ in either apart.
  p.format = h.bit_count | (h.height < 0 ? kPieceTopDown : 0);
  if (r.dib) {
    const SetDIBitsData& d = *r.dib;
    if (Empty(d.clip) || !Inside(DibWindow(d, h), h.width, DibRows(h))) return std::nullopt;
    p.rect = d.clip;
    p.source_width = Width(d.clip);
    p.source_height = Height(d.clip);
  } else {
    const StretchDIBitsData& d = *r.stretch;
    // Only plain copies qualify: any other raster operation, or a zero extent, leaves the record
    // out.
    if (d.rop != kSourceCopy || d.width == 0 || d.height == 0) return std::nullopt;
    if (!Inside(StretchSource(d, h), h.width, DibRows(h))) return std::nullopt;
    // A negative extent mirrors the picture; the rectangle is put in order for the joining. With x
    // 100 and width -40 it runs from 60 to 100.
    const int32_t x1 = d.x + d.width, y1 = d.y + d.height;
    p.rect = RECT{std::min(d.x, x1), std::min(d.y, y1), std::max(d.x, x1), std::max(d.y, y1)};
    p.source_width = d.source_width;
    p.source_height = d.source_height;
  }
  return p;
}

}  // namespace

// ---- joining ----------------------------------------------------------------

uint32_t ScaleFlags(const JoinedImage& a, const JoinedImage& b) {
  uint32_t flags = 0;
  // Compares destination / source of both images by cross-multiplying, which avoids division and
  // rounding. Widths of 200 from 100 and 205 from 100 give 20000 against 20500, which is near. One
  // far axis decides at once; otherwise near on either axis is enough for the near flag.
  const int64_t pw = int64_t{a.destination_width} * b.source_width, qw = int64_t{b.destination_width} * a.source_width;
  if (pw != qw) {
    if (FarApart(pw, qw)) return kJoinScaleFar;
    flags = kJoinScaleNear;
  }
  const int64_t ph = int64_t{a.destination_height} * b.source_height,
                qh = int64_t{b.destination_height} * a.source_height;
  if (ph == qh) return flags;
  if (FarApart(ph, qh)) return kJoinScaleFar;
  return flags | kJoinScaleNear;
}

// Merges b into a. False means that a is unchanged; true only means that the two belong together,
// since pairs that do not fit neatly are merged too and marked with a gap or misaligned flag,
// which JoinAll judges at the end.
bool JoinImages(JoinedImage& a, const JoinedImage& b) {
  if (a.format != b.format) return false;
  const RECT& ra = a.rect;
  const RECT& rb = b.rect;
  // The comparisons include equality, so rectangles that share just an edge or a corner go on to
  // the cases below.
  if (!(rb.left <= ra.right && rb.top <= ra.bottom && rb.right >= ra.left && rb.bottom >= ra.top)) return false;
  uint32_t flags = 0;
  if (ra.right == rb.left || ra.left == rb.right) {
    a.joined_width += b.joined_width;
    flags |= kJoinSideBySide;
    if (ra.top != rb.top || ra.bottom != rb.bottom) flags |= kJoinMisaligned;
  } else if (ra.bottom == rb.top || ra.top == rb.bottom) {
    a.joined_height += b.joined_height;
    flags |= kJoinTopToBottom;
    // The third tile of a 2 by 2 grid ends up here: the first two already form a row twice as
    // wide, so the right edges differ.
    if (ra.left != rb.left || ra.right != rb.right) flags |= kJoinMisaligned;
  } else if (a.destination_width == a.source_width && b.destination_width == b.source_width && ra.top == rb.top &&
             ra.bottom == rb.bottom) {
    if (ra.left >= rb.left && ra.left < rb.right) {
      a.joined_width += ra.left - rb.left;
      flags |= kJoinSideBySide;
    } else if (rb.left >= ra.right || rb.right < ra.right) {
      flags = kJoinGap;
    } else {
      a.joined_width += rb.right - ra.right;
      flags |= kJoinSideBySide;
    }
  } else if (!(a.destination_height == a.source_height && b.destination_height == b.source_height &&
               ra.left == rb.left && ra.right == rb.right)) {
    flags = kJoinGap;
  } else if (ra.top >= rb.top && ra.top < rb.bottom) {
    a.joined_height += ra.top - rb.top;
    flags |= kJoinTopToBottom;
  } else if (rb.top >= ra.bottom || rb.bottom < ra.bottom) {
    flags = kJoinGap;
  } else {
    a.joined_height += rb.bottom - ra.bottom;
    flags |= kJoinTopToBottom;
  }
  // ScaleFlags compares the source and destination sizes that a started with, as joining changes
  // only the joined and maximum sizes. `ra` refers to a.rect, so the rectangle must be replaced
  // last.
  a.flags |= flags | ScaleFlags(a, b) | b.flags;
  a.max_width = std::max(a.max_width, b.max_width);
  a.max_height = std::max(a.max_height, b.max_height);
  a.rect = Union(ra, rb);
  return true;
}

// Each round compares neighbours only, once forward and once backward, and leaves the list
// reversed. Rounds repeat while the count shrinks, so the loop ends. Images that touch but are not
// neighbours in the list are left to the pairwise pass after it.
std::vector<JoinedImage> JoinAll(std::vector<JoinedImage> work) {
  while (work.size() > 1) {
    const size_t before = work.size();
    std::vector<JoinedImage> forward{work.front()};
    for (size_t i = 1; i < work.size(); ++i)
      if (!JoinImages(forward.back(), work[i])) forward.push_back(work[i]);
    std::vector<JoinedImage> backward{forward.back()};
    for (size_t i = forward.size() - 1; i-- > 0;)
      if (!JoinImages(backward.back(), forward[i])) backward.push_back(forward[i]);
    work = std::move(backward);
    if (work.size() == before) break;
  }
  // A merged image is marked dead instead of being erased, so the indexes stay valid during the
  // double loop. An image grows as it absorbs others, but the ones it has already passed by are
  // not tried again for it.
  std::vector<bool> alive(work.size(), true);
  for (size_t i = 0; i < work.size(); ++i) {
    if (!alive[i]) continue;
    for (size_t j = 0; j < work.size(); ++j)
      if (j != i && alive[j] && JoinImages(work[i], work[j])) alive[j] = false;
  }
  std::vector<JoinedImage> out;
  for (size_t i = 0; i < work.size(); ++i)
    if (alive[i]) out.push_back(work[i]);
  // Only a clean row or a clean column is corrected as a whole. Any other group keeps one context,
  // but its pieces go through it separately, with changed effect and noise filter settings;
  // AssignPieces makes the same change when it gives up a join.
  for (JoinedImage& image : out) {
    const bool both = (image.flags & kJoinSideBySide) && (image.flags & kJoinTopToBottom);
    if ((image.flags & (kJoinGap | kJoinMisaligned | kJoinScaleFar)) || both) {
      image.whole = false;
      image.settings.effect = -1;
      image.settings.noise_filter = 0;
    }
  }
  return out;
}

// ---- the pre-pass -------------------------------------------------------------

PhotoPrepass::PhotoPrepass(RecordStore& store, const DriverItems* items)
    : store_(store), items_(items), calls_(&LibraryCorrectionCalls()) {}

// Reset also calls into the store, so the store must outlive this object.
PhotoPrepass::~PhotoPrepass() { Reset(); }

// Turns any status but success into an exception. Callers that accept another status must test for
// it first.
void PhotoPrepass::Check(int32_t status) const {
  if (status != photo::kCorrectionOk) throw rx::KfeError();
}

void PhotoPrepass::DropCorrected() noexcept {
  for (ImagePiece& p : pieces_) {
    delete p.corrected;
    p.corrected = nullptr;
  }
}

// Undoes a preparation in reverse: contexts before the engine that made them, the engine before
// the data library it was opened with. The corrected objects hang on raw pointers in the pieces,
// so they go before the list is cleared. It also works on a half-built state, which PrepareSheet
// relies on when something throws.
void PhotoPrepass::Reset() noexcept {
  for (JoinedImage& image : images_) {
    if (image.context) calls_->DestroyContext(image.context);
    image.context = nullptr;
  }
  if (engine_) calls_->CloseEngine(engine_);
  engine_ = nullptr;
  if (data_ && own_data_) FreeLibrary(data_);
  data_ = nullptr;
  images_.clear();
  DropCorrected();
  pieces_.clear();
  prepared_ = false;
  settings_ = photo::CorrectionSettings{};
  joining_ = 0;
  flag_ = 0;
  analysis_needed_ = 0;
  store_.set_conversion(false);
}

// A zero journal option drops any earlier preparation and is no error. The loader passed on takes
// the driver items and refuses null ones, but it runs only once there are pieces to correct; the
// final `true` makes Reset free the library.
void PhotoPrepass::Prepare(HGLOBAL properties, PropertyLibraryBinder* library, int flag) {
  if (!library) throw rx::InvalidArg();
  if (library->GetIntOption(properties, kOptionJournalSource) == 0) {
    Reset();
    return;
  }
  // Nine values; a library that reports another size has not written them.
  int32_t values[9] = {};
  if (library->GetOption(properties, kOptionPhotoCorrection, 2, values, sizeof(values)) != sizeof(values))
    throw rx::DocPropError();
  int32_t geometry[8] = {};
  if (library->GetOption(properties, kOptionPageGeometry, 1, geometry, sizeof(geometry)) != sizeof(geometry))
    throw rx::DocPropError();
  PrepareSheet(
      values, flag, geometry[0],
      [](const DriverItems* items) -> HMODULE {
        if (!items) throw rx::InvalidArg();
        return LoadDataLibrary(*items);
      },
      true);
}

void PhotoPrepass::PrepareSheet(const int32_t values[9], int flag, int32_t x_resolution,
                                HMODULE (*load)(const DriverItems*), bool owned) {
  // Zeroed first because the whole structure is compared by bytes below; a field left unset would
  // make equal settings look different.
  photo::CorrectionSettings s{};
  s.size = sizeof(photo::CorrectionSettings);
  s.kind = values[0];
  s.tone_mode = values[1];
  s.effect = values[2];
  s.effect_level = values[3];
  s.noise_filter = values[4];
  s.memory_colours = values[5];
  s.unused[0] = values[6];
  const int32_t joining = values[7];
  // Reduced to 0 or 1 so that two different non-zero flags do not force a new preparation.
  const int f = flag ? 1 : 0;
  if (prepared_ && std::memcmp(&s, &settings_, sizeof(s)) == 0 && joining == joining_ && f == flag_) return;

  Reset();
  settings_ = s;
  joining_ = joining;
  flag_ = f;
  // Set before the work starts; if something throws, Reset in the handler clears it again.
  prepared_ = true;
  try {
    uint32_t layout = photo::kLayoutBgr;
    int32_t accepted = 0, analysis = 0, correction = 0, conversion = 0;
    Check(calls_->QueryNeeds(&layout, &accepted, &analysis, &correction, &conversion, f, 1, 1, &settings_));
    // With nothing to correct or convert, prepared_ stays set and the engine stays null: Served
    // then returns null, and the same settings return early next time.
    if (!correction && !conversion) return;
    analysis_needed_ = analysis;
    // ViewOf accepts 24-bit pixels only, so the conversion has to stay on for as long as pieces
    // may be read.
    store_.set_conversion(true);
    CollectPieces();
    for (const ImagePiece& p : pieces_) {
      JoinedImage image;
      image.format = p.format;
      image.settings = settings_;
      image.settings.unused[1] = BitsOf(p.format) <= 8 ? 1 : 0;
      image.rect = p.rect;
      image.source_width = p.source_width;
      image.source_height = std::abs(p.source_height);
      image.destination_width = Width(p.rect);
      image.destination_height = Height(p.rect);
      image.joined_width = image.max_width = p.source_width;
      image.joined_height = image.max_height = p.source_height;
      images_.push_back(image);
    }
    // This bit turns joining off: each piece gets an image of its own at the same index, covering
    // its source from 0, 0.
    if (joining_ & 1) {
      for (size_t k = 0; k < pieces_.size(); ++k) {
        ImagePiece& p = pieces_[k];
        images_[k].count = 1;
        p.image = static_cast<int32_t>(k);
        p.x0 = p.y0 = 0;
        p.x1 = p.source_width;
        p.y1 = p.source_height;
      }
    } else {
      images_ = JoinAll(std::move(images_));
      AssignPieces();
    }
    // Without pieces neither the library nor the engine is needed, and the conversion is taken
    // back.
    if (pieces_.empty()) {
      store_.set_conversion(false);
      return;
    }
    // Stored before the load, so that a Reset after a later failure knows whether to free the
    // library.
    own_data_ = owned;
    data_ = load(items_);
    if (!data_) throw rx::InvalidHandle();
    Check(calls_->OpenEngine(1, 1, &settings_, &engine_, data_));
    if (!engine_) throw rx::KfeError();
    SetUpContexts(x_resolution, f);
    if (analysis_needed_ == 1) Analyse();
  } catch (...) {
    // Nothing half prepared stays: the next preparation starts afresh.
    Reset();
    throw;
  }
}

// Lists the sheet's image records, reading their fields only. Records are visited in rising order,
// so pieces_ is sorted by record number, which the search in Find depends on. A piece is a copy of
// the fields, so the record can be unloaded before the piece is stored.
void PhotoPrepass::CollectPieces() {
  store_.SetReadFlags(1);  // without pixels
  const uint32_t count = store_.RecordCount();
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t tag = store_.RecordType(i);
    const uint8_t type = TagType(tag);
    if (type != 3 && !(type == 4 && TagSubKind(tag) <= 1)) continue;
    store_.LoadRecord(i);
    std::optional<ImagePiece> piece;
    try {
      DrawRecordKind kind{};
      const void* data = store_.GetRecord(i, &kind);
      piece = PieceOf(i, tag, data, kind);
    } catch (...) {
      store_.UnloadRecord(i);
      throw;
    }
    store_.UnloadRecord(i);
    if (piece) pieces_.push_back(*piece);
  }
}

void PhotoPrepass::AssignPieces() {
  for (size_t k = 0; k < images_.size(); ++k) {
    JoinedImage& image = images_[k];
    const int32_t index = static_cast<int32_t>(k);
    std::vector<ImagePiece*> mine;
    for (ImagePiece& p : pieces_) {
      // The first image of the same format that overlaps a piece takes it, and a taken piece is
      // skipped from then on.
      if (p.image >= 0 || p.format != image.format || !Overlap(p.rect, image.rect)) continue;
      p.image = index;
      ++image.count;
      mine.push_back(&p);
      if (!image.whole) continue;
      // Turns the piece's place on the sheet into a place in the joined source. Two strips of 100
      // pixels, each drawn 200 wide, give a rectangle of 400 and a joined width of 200; the second
      // starts at 200 * 200 / 400 = 100 and ends at 200.
      p.x0 = MulDiv(p.rect.left - image.rect.left, image.joined_width, Width(image.rect));
      p.y0 = MulDiv(p.rect.top - image.rect.top, image.joined_height, Height(image.rect));
      p.x1 = p.x0 + p.source_width;
      p.y1 = p.y0 + p.source_height;
    }
    // With slightly different scales the proportional places are off. Strips of 100 pixels drawn
    // 200 and 210 wide put the second at 200 * 200 / 410, rounded to 98, which would overlap the
    // first. The pieces are therefore laid end to end, here at 100.
    if (!image.whole || !(image.flags & kJoinScaleNear) || mine.empty()) continue;
    // End-to-end placing works only if the first piece starts at 0, 0 and the pieces advance
    // strictly in record order. Otherwise the join is given up and the pieces are corrected
    // separately.
    auto increasing = [&](auto at) {
      if (mine.front()->x0 != 0 || mine.front()->y0 != 0) return false;
      for (size_t i = 1; i < mine.size(); ++i)
        if (at(*mine[i]) <= at(*mine[i - 1])) return false;
      return true;
    };
    if ((image.flags & kJoinSideBySide) && increasing([](const ImagePiece& p) { return p.x0; })) {
      for (size_t i = 1; i < mine.size(); ++i) {
        mine[i]->x0 = mine[i - 1]->x1;
        mine[i]->x1 = mine[i]->x0 + mine[i]->source_width;
      }
      image.joined_width = mine.back()->x1;
    } else if ((image.flags & kJoinTopToBottom) && increasing([](const ImagePiece& p) { return p.y0; })) {
      for (size_t i = 1; i < mine.size(); ++i) {
        mine[i]->y0 = mine[i - 1]->y1;
        mine[i]->y1 = mine[i]->y0 + mine[i]->source_height;
      }
      image.joined_height = mine.back()->y1;
    } else {
      image.whole = false;
      image.settings.effect = -1;
      image.settings.noise_filter = 0;
    }
  }
}

// The image's context is kept until Reset; a zero count is what makes Analyse pass it over, and
// the negative index is what hides the pieces from Served.
void PhotoPrepass::Uncorrect(int32_t image) {
  for (ImagePiece& p : pieces_)
    if (p.image == image) p.image = -1;
  images_.at(image).count = 0;
}

void PhotoPrepass::SetUpContexts(int32_t x_resolution, int flag) {
  // 16.16 dots per inch; a resolution that does not fit is left for the
  // engine to refuse.
  const uint32_t resolution = x_resolution > 0 && x_resolution <= 0xFFFF ? uint32_t(x_resolution) << 16 : 0;
  for (size_t k = 0; k < images_.size(); ++k) {
    JoinedImage& image = images_[k];
    if (image.count == 0) continue;
    Check(calls_->CreateContext(engine_, &image.settings, &image.context));
    if (!image.context) throw rx::KfeError();
    const uint32_t layout = LayoutOf(!(image.format & kPieceTopDown));
    // Separate pieces share a context as large as the biggest of them, with output in source size.
    // A whole image takes the joined source as input and its rectangle on the sheet as output, so
    // it is also scaled.
    photo::ImageFormat input{image.max_width, image.max_height, 24, layout, 0, {0, 0, 0}};
    photo::ImageFormat output = input;
    if (image.whole) {
      input.width = image.joined_width;
      input.height = image.joined_height;
      output.width = Width(image.rect);
      output.height = Height(image.rect);
    }
    uint32_t r = resolution;
    int32_t outs[4] = {}, record = 0;
    const int32_t whole = image.whole ? 1 : 0;
    const int32_t status = calls_->SetupContext(image.context, whole, &input, &output, &r, 1, &outs[0], &outs[1],
                                                &outs[2], &outs[3], &record, whole, flag);
    if (status != photo::kCorrectionOk && status != kNothingToDo) Check(status);
    // Taken after the call, which received the output format by address.
    image.output_width = output.width;
    image.output_height = output.height;
    if (status == kNothingToDo) Uncorrect(static_cast<int32_t>(k));
  }
}

void PhotoPrepass::Analyse() {
  store_.SetReadFlags(0);
  for (size_t k = 0; k < images_.size(); ++k) {
    JoinedImage& image = images_[k];
    if (image.count == 0 || !image.context) continue;
    // Collected first because the engine must be told which piece is the last one.
    std::vector<ImagePiece*> mine;
    for (ImagePiece& p : pieces_)
      if (p.image == static_cast<int32_t>(k)) mine.push_back(&p);
    for (size_t n = 0; n < mine.size(); ++n) {
      const ImagePiece& p = *mine[n];
      store_.LoadRecord(p.record);
      int32_t status = 0;
      try {
        DrawRecordKind kind{};
        const void* data = store_.GetRecord(p.record, &kind);
        const PieceView v = ViewOf(RecordOf(p.tag, data, kind), false);
        const int32_t x = image.whole ? p.x0 + v.dx : 0, y = image.whole ? p.y0 + v.dy : 0;
        // A piece without visible pixels is still announced, with null pointers, so that the final
        // call with the last flag is never left out.
        status = calls_->AnalyzeBand(image.context, x, y, v.first ? &v.format : nullptr, v.first,
                                     n + 1 == mine.size() ? 1 : 0);
      } catch (...) {
        store_.UnloadRecord(p.record);
        throw;
      }
      store_.UnloadRecord(p.record);
      // The engine gives up on this image; its remaining pieces are not analysed, and the loop
      // goes on with the next image.
      if (status == kCorrectionDropped) {
        Uncorrect(static_cast<int32_t>(k));
        break;
      }
      Check(status);
    }
  }
}

// Binary search over record numbers, where n is the size of the range still in question. With
// records 2, 5 and 9, looking for 9 starts at 5, moves to index 2 and stops. The loop may also end
// beside a missing number, hence the last comparison.
ImagePiece* PhotoPrepass::Find(uint32_t index) {
  size_t n = pieces_.size();
  if (n == 0) return nullptr;
  size_t mid = n / 2;
  while (n > 1) {
    const uint32_t here = pieces_[mid].record;
    if (index < here) {
      n = n / 2;
      mid = mid - (n + 1) / 2;
    } else if (index > here) {
      n = (n + 1) / 2;
      mid = mid + n / 2;
    } else {
      break;
    }
  }
  return mid < pieces_.size() && pieces_[mid].record == index ? &pieces_[mid] : nullptr;
}

ImagePiece* PhotoPrepass::Served(uint32_t index) {
  if (!engine_) return nullptr;
  ImagePiece* p = Find(index);
  return p && p->image >= 0 ? p : nullptr;
}

// The corrected object is made at the first use; the result is the number of uses, this one
// included.
int PhotoPrepass::Load(ImagePiece& piece) {
  if (!piece.corrected) {
    const uint8_t type = TagType(piece.tag);
    if (type == 3) {
      piece.corrected = new CorrectedSetDIBitsImage(piece, *this);
    } else if (type == 4 && TagSubKind(piece.tag) <= 1) {
      piece.corrected = new CorrectedStretchDIBitsImage(piece, *this);
    } else {
      throw rx::OutOfRange();
    }
  }
  return ++piece.corrected->uses;
}

void PhotoPrepass::Unload(ImagePiece& piece) noexcept {
  if (!piece.corrected) return;
  // Deletes at the last use. The pointer is then null, so a surplus call does nothing.
  if (piece.corrected->uses-- <= 1) {
    delete piece.corrected;
    piece.corrected = nullptr;
  }
}

const void* PhotoPrepass::Get(ImagePiece& piece, DrawRecordKind* kind) {
  if (!piece.corrected || !kind) throw rx::InvalidArg();
  return piece.corrected->GetDrawData(kind);
}

// Corrects the visible part of one piece by itself, always as a band at 0, 0 of the context. With
// no visible part the buffer is left as it was.
void PhotoPrepass::RenderPiece(const ImagePiece& piece, uint8_t* pixels, size_t size, bool bottom_up) {
  if (!pixels && size) throw rx::InvalidArg();
  photo::CorrectionContext* context = ImageOf(piece).context;
  store_.SetReadFlags(0);
  store_.LoadRecord(piece.record);
  bool held = false;
  int32_t width = 0, height = 0;
  try {
    DrawRecordKind kind{};
    const void* data = store_.GetRecord(piece.record, &kind);
    const PieceView v = ViewOf(RecordOf(piece.tag, data, kind), false);
    if (v.first) {
      // The output of a DIB-to-device record is packed from the start of the buffer with a stride
      // of its own: 5 pixels take 15 bytes, padded to 16. A stretched record keeps the stride and
      // offset of its image, so the buffer must reach as far as the visible part does there.
      const bool dib = TagType(piece.tag) == 3;
      photo::ImageFormat output = v.format;
      output.layout = LayoutOf(bottom_up);
      output.bytes_per_line = dib ? OutputStride(v.format.width) : v.stride;
      const size_t at = dib ? 0 : v.offset;
      const uint64_t end =
          uint64_t{at} + uint64_t(output.height - 1) * output.bytes_per_line + uint64_t(output.width) * 3;
      if (!pixels || end > size) throw rx::OutOfRange();
      width = output.width;
      height = output.height;
      // Set before the band is handed over, so that a failing PutBand is cleaned up too; cleared
      // before the normal release, so that the handler does not release a second time.
      held = true;
      Check(calls_->PutBand(context, 0, 0, &v.format, v.first));
      Check(calls_->RenderRect(context, 0, 0, output.width, output.height, &output, pixels + at, 0, 0));
      held = false;
      Check(calls_->ReleaseBands(context, 0, 0, output.width, output.height));
    }
  } catch (...) {
    // The engine never keeps a piece whose record is about to go.
    if (held) calls_->ReleaseBands(context, 0, 0, width, height);
    store_.UnloadRecord(piece.record);
    throw;
  }
  store_.UnloadRecord(piece.record);
}

// Renders a rectangle of the joined output, loading just the pieces that supply it. `rect` counts
// from the corner of the joined image, and an empty one does nothing.
void PhotoPrepass::RenderJoined(const ImagePiece& piece, uint8_t* pixels, size_t size, const RECT& rect,
                                bool bottom_up) {
  if (!pixels && size) throw rx::InvalidArg();
  if (Empty(rect)) return;
  const JoinedImage& image = ImageOf(piece);
  photo::CorrectionContext* context = image.context;
  photo::ImageFormat output{Width(rect), Height(rect), 24, LayoutOf(bottom_up), OutputStride(Width(rect)), {0, 0, 0}};
  const uint64_t need = uint64_t(output.height) * output.bytes_per_line;
  if (!pixels || need > size) throw rx::OutOfRange();
  // MapRect works in place on inclusive corners, hence the 1 taken off here and added back for
  // `input`: columns 0 to 100 go in as 0 and 99.
  int32_t x0 = rect.left, y0 = rect.top, x1 = rect.right - 1, y1 = rect.bottom - 1;
  Check(calls_->MapRect(context, 0, &x0, &y0, &x1, &y1));
  const RECT input{x0, y0, x1 + 1, y1 + 1};
  store_.SetReadFlags(0);
  std::vector<uint32_t> loaded;
  bool held = false;
  try {
    for (const ImagePiece& p : pieces_) {
      if (p.image != piece.image || !Overlap(RECT{p.x0, p.y0, p.x1, p.y1}, input)) continue;
      store_.LoadRecord(p.record);
      // Noted directly after the load, so that the handler unloads this record even if reading it
      // fails. The records stay loaded until the bands are released, as the engine was given
      // pointers into their pixels.
      loaded.push_back(p.record);
      DrawRecordKind kind{};
      const void* data = store_.GetRecord(p.record, &kind);
      // The whole source is used, not just the clipped part, because x0 to x1 and y0 to y1 span
      // the full source size.
      const PieceView v = ViewOf(RecordOf(p.tag, data, kind), true);
      if (!v.first) continue;
      held = true;
      Check(calls_->PutBand(context, p.x0, p.y0, &v.format, v.first));
    }
    const int32_t status =
        calls_->RenderRect(context, rect.left, rect.top, output.width, output.height, &output, pixels, rect.left,
                           rect.top);
    Check(status);
    held = false;
    Check(calls_->ReleaseBands(context, 0, 0, image.joined_width, image.joined_height));
  } catch (...) {
    if (held) calls_->ReleaseBands(context, 0, 0, image.joined_width, image.joined_height);
    for (uint32_t i : loaded) store_.UnloadRecord(i);
    throw;
  }
  for (uint32_t i : loaded) store_.UnloadRecord(i);
}

}  // namespace tessaril
