/*
 * Works out where each page or poster tile lands on the sheet and writes the results as records of
 * 32-bit words. FillPlacements gathers the geometry once, lets the layout code choose a function
 * that sets origins, clips and edges, and for N-up and folded sheets then permutes the records.
 * Finish must come last, since it derives the frame and watermark from the clip and origin already
 * in the record. Only the records that fit the caller's buffer are finished and written.
 */
#include "placements.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "property_accessor.h"
#include "property_block.h"
#include "replay_options.h"

namespace quillent {
namespace {

// Records are built at the extended size; the shorter format is just their leading words.
constexpr int kExtendedWords = kPlacementSizeExtended / 4;
using Record = std::array<int32_t, kExtendedWords>;

int32_t Narrow(int64_t v) { return static_cast<int32_t>(v); }

// Geometry shared by the layout functions. W and H are already swapped for a quarter turn, so
// those functions need not swap them again.
struct Inputs {
  int64_t W = 0, H = 0;    // sheet area
  int64_t w = 0, h = 0;    // page size
  int64_t cw = 0, ch = 0;  // cell size
  int64_t ex = 0, ey = 0;  // extents
  int32_t frame = 0;       // edge flag of N-up and poster tiles
  int32_t wm[4] = {};      // watermark rectangle, 1/10000 of the page
  int code = 0;            // page-turn code
  bool quarter = false;
};

Inputs Gather(const PropertyBlock& b, const PropertyAccessor& a) {
  Inputs in;
  in.code = PageTurnCode(b, a);
  in.quarter = IsQuarterTurn(in.code);
  const DotPair p = PrintableSize(a);
  in.W = in.quarter ? p.y : p.x;
  in.H = in.quarter ? p.x : p.y;
  int32_t dm[4];
  a.DocMargins(dm);
  const int64_t dw = int64_t{a.DocWidth()} - dm[0] - dm[2], dh = int64_t{a.DocHeight()} - dm[1] - dm[3];
  // Handed out as i32 (the page size words), and so kept: the watermark's
  // products of an i32 with these then fit 64 bits.
  in.w = Narrow(a.Orientation() == 1 ? dw : dh);
  in.h = Narrow(a.Orientation() == 1 ? dh : dw);
  // Two pages split the longer side: 6800 x 4800 gives cells of 3400 x 4800. On a square sheet the
  // orientation decides. Other layouts halve both sides.
  if (a.PagesPerSheet() == 2 || a.IsFoldedTwoSided()) {
    const bool side_by_side = in.W == in.H ? a.Orientation() != 1 : in.W > in.H;
    in.cw = side_by_side ? in.W / 2 : in.W;
    in.ch = side_by_side ? in.H : in.H / 2;
  } else {
    in.cw = in.W / 2;
    in.ch = in.H / 2;
  }
  static constexpr bool kExtentsAsStored[16] = {false, true,  true,  false, false, true,  false, true,
                                                false, true,  true,  false, false, true,  false, true};
  // The table has 16 entries, so the page-turn code must lie in 0 to 15.
  in.ex = kExtentsAsStored[in.code] ? a.RenderExtentX() : a.RenderExtentY();
  in.ey = kExtentsAsStored[in.code] ? a.RenderExtentY() : a.RenderExtentX();
  // Negative counts are posters and need both poster bits, 0x1 and 0x8; positive counts use bit
  // 0x100, which Reorder masks off.
  if (a.PagesPerSheet() <= 0)
    in.frame = (a.PagesPerSheet() < 0 && (a.PosterFlags() & 0x9) == 0x9) ? 1 : 0;
  else
    in.frame = (a.TwoUpFlags() & 0x100) ? 1 : 0;
  a.WatermarkRect(in.wm);
  return in;
}

void Rect(Record& r, int at, int64_t l, int64_t t, int64_t rt, int64_t bt) {
  r[at] = Narrow(l);
  r[at + 1] = Narrow(t);
  r[at + 2] = Narrow(rt);
  r[at + 3] = Narrow(bt);
}

// Origin and both rectangles.
void Place(Record& r, int64_t x, int64_t y, int64_t w, int64_t h) {
  r[placement::kOrigin] = Narrow(x);
  r[placement::kOrigin + 1] = Narrow(y);
  Rect(r, placement::kClip, x, y, x + w, y + h);
}

void Edges(Record& r, int32_t l, int32_t t, int32_t rt, int32_t b) {
  r[placement::kEdges] = l;
  r[placement::kEdges + 1] = t;
  r[placement::kEdges + 2] = rt;
  r[placement::kEdges + 3] = b;
}

// Frame equals clip; the watermark follows the origin; the page size.
void Finish(Record& r, const Inputs& in) {
  for (int i = 0; i < 4; ++i) r[placement::kFrame + i] = r[placement::kClip + i];
  // The product comes before the division to keep the fraction: origin 300, width 4000 and wm[0]
  // 2500 give 300 + 1000 = 1300. A poster tile's origin is that of the whole page, so the
  // watermark runs on across tiles.
  const int64_t x = r[placement::kOrigin], y = r[placement::kOrigin + 1];
  Rect(r, placement::kWatermark, x + in.wm[0] * in.w / 10000, y + in.wm[1] * in.h / 10000,
       x + in.w * in.wm[2] / 10000, y + in.h * in.wm[3] / 10000);
  r[placement::kPageSize] = Narrow(in.w);
  r[placement::kPageSize + 1] = Narrow(in.h);
}

// These codes make N-up fill a column before moving on, and put a folded pair one above the other.
bool Stacked(int code) { return code == 3 || code == 6 || code == 11 || code == 14; }
bool SideBySide(int code) { return code == 2 || code == 7 || code == 10 || code == 15; }

void CentredPage(std::vector<Record>& recs, const PropertyAccessor& a, const Inputs& in) {
  Record& r = recs[0];
  r[placement::kPrint] = 1;
  Place(r, (in.W - in.w) / 2, (in.H - in.h) / 2, in.w, in.h);
  const uint16_t pf = a.PrintFlags();
  if ((pf & 0x201) && (pf & 0x1000) && (pf & 0x400)) {
    if (in.quarter) Edges(r, 2, 0, 2, 0);
    else Edges(r, 0, 2, 0, 2);
  }
}

void ScaledPage(std::vector<Record>& recs, const Inputs& in) {
  Record& r = recs[0];
  r[placement::kPrint] = 1;
  r[placement::kOrigin] = r[placement::kOrigin + 1] = 0;
  Rect(r, placement::kClip, 0, 0, in.W, in.H);
}

void NUp(std::vector<Record>& recs, const Inputs& in, bool centred) {
  for (size_t j = 0; j < recs.size(); ++j) {
    // Record 1 goes to column 0, row 1 when stacked, otherwise to column 1, row 0.
    const int64_t col = Stacked(in.code) ? int64_t(j / 2) : int64_t(j % 2);
    const int64_t row = Stacked(in.code) ? int64_t(j % 2) : int64_t(j / 2);
    Record& r = recs[j];
    r[placement::kPrint] = 1;
    if (centred)
      Place(r, (in.cw - in.w) / 2 + col * in.cw, (in.ch - in.h) / 2 + row * in.ch, in.w, in.h);
    else
      Place(r, col * in.cw, row * in.ch, in.ex, in.ey);
    Edges(r, in.frame, in.frame, in.frame, in.frame);
  }
}

void Reorder(std::vector<Record>& recs, const PropertyAccessor& a) {
  // Swapping whole records changes which page gets which place, leaving the places themselves
  // alone. Orders 2 and 3 act only on four records.
  const int o = a.PagesPerSheet() == 1 ? 0 : (a.TwoUpFlags() & ~0x100);
  const bool four = a.PagesPerSheet() == 3 && recs.size() >= 4;
  if (o == 1 && recs.size() >= 2) {
    std::swap(recs[0], recs[1]);
    if (four) std::swap(recs[2], recs[3]);
  } else if (o == 2 && four) {
    std::swap(recs[1], recs[2]);
  } else if (o == 3 && four) {
    // The copy is needed because these four assignments form a cycle and would read overwritten
    // records.
    const std::vector<Record> old(recs.begin(), recs.begin() + 4);
    recs[0] = old[1];
    recs[1] = old[3];
    recs[2] = old[0];
    recs[3] = old[2];
  }
}

void Poster(std::vector<Record>& recs, const PropertyAccessor& a, const Inputs& in, bool centred, bool extended) {
  // Tiles per side: -1 gives 2, a grid of 2 by 2.
  const int64_t g = 1 - a.PagesPerSheet();
  const int32_t p = a.PosterFlags();
  const int64_t xr = a.ResolutionX(), yr = a.ResolutionY();
  const bool b0 = p & 1, b1 = p & 2, b2 = p & 4, b3 = p & 8;
  // Lengths in 360ths scaled to the resolution: at 720, 20 becomes 40. Below, e is the overlap of
  // neighbouring tiles, d the inset on each side and f the depth of the guide marks.
  const int64_t m = (b0 && b3) ? xr * 20 / 360 : 0;
  int64_t e, d, f;
  if (centred) {
    e = (b1 && b3) ? yr * 142 / 360 : 0;
    d = (b1 && b2 && b3) ? yr * 98 / 360 : 0;
    f = (b1 && b2 && b3) ? yr * 84 / 360 : 0;
  } else {
    e = b1 ? xr * 142 / 360 : 0;
    d = (b1 && b2) ? yr * 98 / 360 : 0;
    f = (b1 && b2) ? yr * 84 / 360 : 0;
  }
  // t is what overlaps and insets take from g sheets. With g 2, e 284, d 196 and m 40 it is 284 +
  // 2 * (40 + 392) = 1148; W 5000 and w 8000 then leave r = (10000 - 1148 - 8000) / 2 = 426.
  const int64_t t = e * (g - 1) + 2 * (m * (g - 1) + g * d);
  const int64_t r = centred ? (g * in.W - t - in.w) / 2 : 0;
  const int64_t v = centred ? (g * in.H - t - in.h) / 2 : 0;
  const uint32_t deselected = static_cast<uint32_t>(a.LayoutOrder());
  for (size_t i = 0; i < recs.size(); ++i) {
    const int64_t col = int64_t(i) % g, row = int64_t(i) / g;
    Record& rec = recs[i];
    // Each column shifts the page back by the clip width less the overlap. With the numbers above
    // the step is 4324, so the origins are 622 and -3702.
    rec[placement::kOrigin] = Narrow(r + d - (in.W - e - 2 * d) * col);
    rec[placement::kOrigin + 1] = Narrow(v + d - (in.H - e - 2 * d) * row);
    // Only the poster's outer sides are pulled in further, by r and v.
    Rect(rec, placement::kClip, col == 0 ? d + r : d, row == 0 ? d + v : d, col == g - 1 ? in.W - d - r : in.W - d,
         row == g - 1 ? in.H - d - v : in.H - d);
    // A set bit i deselects tile i, which still gets a record. The test i < 32 keeps the shift
    // defined, so later tiles print.
    rec[placement::kPrint] = (i < 32 && (deselected >> i) & 1) ? 0 : 1;
    if (in.frame == 1)
      Edges(rec, col != 0, row != 0, col != g - 1, row != g - 1);
    if (extended && b3) {
      const int64_t k = d + e;
      // Each mark is a code and a rectangle; the pair on each side spans the overlap strips next
      // to the corners.
      const int64_t marks[kGuideMarks][5] = {
          {6, d, 0, k, f},
          {14, in.W - e - d, 0, in.W - d, f},
          {7, in.W - f, d, in.W, k},
          {15, in.W - f, in.H - e - d, in.W, in.H - d},
          {14, in.W - e - d, in.H - f, in.W - d, in.H},
          {6, d, in.H - f, k, in.H},
          {15, 0, in.H - e - d, f, in.H - d},
          {7, 0, d, f, k},
      };
      for (int mk = 0; mk < kGuideMarks; ++mk)
        for (int w = 0; w < 5; ++w) rec[placement::kGuides + 5 * mk + w] = Narrow(marks[mk][w]);
    }
  }
}

void Folded(std::vector<Record>& recs, const PropertyBlock& b, const PropertyAccessor& a, const Inputs& in,
            bool centred) {
  // Adding 180 rounds to the nearest dot: 10 at resolution 600 gives 6180 / 360 = 17.
  const int64_t u = (int64_t{a.BindingMarginDots360()} * a.ResolutionX() + 180) / 360;
  const bool k = b.sheet_flag6 == 1 ? a.BindingEdge() == 1 : (a.BindingEdge() == 0 || a.BindingEdge() == 2);
  const int64_t pw = centred ? in.w : in.ex, ph = centred ? in.h : in.ey;
  int64_t pos[2][2];
  int count = 2;
  if (SideBySide(in.code)) {
    // Each page is centred in its half less u, keeping u free on both sides of the middle. With cw
    // 3000, u 100 and w 2500 the pages start at 200 and 3300.
    const int64_t x0 = centred ? (in.cw - u - in.w) / 2 : 0, y0 = centred ? (in.ch - in.h) / 2 : 0;
    pos[0][0] = x0;
    pos[0][1] = y0;
    pos[1][0] = u + in.cw + x0;
    pos[1][1] = y0;
  } else if (Stacked(in.code)) {
    const int64_t x0 = centred ? (in.cw - in.w) / 2 : 0, y0 = centred ? (in.ch - u - in.h) / 2 : 0;
    pos[0][0] = x0;
    pos[0][1] = y0;
    pos[1][0] = x0;
    pos[1][1] = u + in.ch + y0;
  } else {
    pos[0][0] = centred ? (in.cw - in.w) / 2 : 0;
    pos[0][1] = centred ? (in.ch - in.h) / 2 : 0;
    // Other codes place one page; further records stay zero and so do not print.
    count = 1;
  }
  for (int i = 0; i < count; ++i) {
    // With k the position next to the binding belongs to record 1.
    const size_t j = count == 2 && k ? size_t(1 - i) : size_t(i);
    // With a single record just one position is used: the first without k, the second with it.
    if (j >= recs.size()) continue;
    Record& r = recs[j];
    r[placement::kPrint] = 1;
    Place(r, pos[i][0], pos[i][1], pw, ph);
    Edges(r, in.frame, in.frame, in.frame, in.frame);
  }
}

}  // namespace

int FillPlacements(const PropertyBlock& b, const PropertyAccessor& a, int kind, void* out, int size) {
  const int record_size = kind == 2 ? kPlacementSizeExtended : kPlacementSize;
  const int count = std::abs(PagesPerSheetOption(a));
  // A buffer too small for one record yields 0, as does a page count of 0.
  if (!out || size < record_size || count == 0) return 0;
  const Inputs in = Gather(b, a);
  std::vector<Record> recs(static_cast<size_t>(count), Record{});
  const int layout = a.LayoutCode();
  // Poster layouts without a negative option fall back to one centred page.
  const bool poster_ok = PagesPerSheetOption(a) < 0;
  bool single = false;
  switch (layout) {
    case 2: case 18: ScaledPage(recs, in); single = true; break;
    case 4: case 5: case 20: case 21: NUp(recs, in, true); Reorder(recs, a); break;
    case 6: case 22: NUp(recs, in, false); Reorder(recs, a); break;
    case 8: case 9:
      if (poster_ok) Poster(recs, a, in, true, kind == 2);
      else { CentredPage(recs, a, in); single = true; }
      break;
    case 10:
      if (poster_ok) Poster(recs, a, in, false, kind == 2);
      else { CentredPage(recs, a, in); single = true; }
      break;
    case 32: case 33: Folded(recs, b, a, in, true); Reorder(recs, a); break;
    case 34: Folded(recs, b, a, in, false); Reorder(recs, a); break;
    default: CentredPage(recs, a, in); single = true; break;
  }
  const int room = size / record_size;
  // Single-page layouts write one record whatever the count; others are cut to the room, after
  // reordering.
  const int written = single ? 1 : (count < room ? count : room);
  uint8_t* o = static_cast<uint8_t*>(out);
  for (int i = 0; i < written; ++i) {
    Record& r = recs[static_cast<size_t>(i)];
    Finish(r, in);
    const int words = record_size / 4;
    for (int w = 0; w < words; ++w) devdata::PutI32(o, static_cast<size_t>(i * record_size + 4 * w), r[size_t(w)]);
  }
  return written;
}

}  // namespace quillent
