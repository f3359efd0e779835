/*
 * Turns the options and placement records of one sheet into the rectangles the preview library
 * shows. LayOutPage works in a fixed order: effective margins, sheet size and printable area,
 * flags, frames and images, then mirroring, and last the growth to the page geometry's size. Each
 * step uses the rectangles or sizes left by the one before, so the order matters. FramePage then
 * takes the finished layout and derives the printable or watermark area from its first frame.
 * Nothing is kept between calls.
 */
#include "preview/preview_layout.h"

#include <algorithm>
#include <utility>

#include "preview/preview_queries.h"
#include "controller/sheet_record.h"

namespace varnokel {
namespace {

// Kind-1 placement words: 0 placement, 1-2 image origin, 3-6 frame, 19-20
// image size.

int32_t Word(const std::vector<uint8_t>& records, int record, int record_bytes, int word) {
  // Words are four bytes wide: word 3 of record 1 among 84-byte records starts at byte 84 + 12 =
  // 96.
  return RecordWord(records, static_cast<size_t>(record) * record_bytes + static_cast<size_t>(word) * 4);
}

// The record must be there whole: 168 bytes hold 84-byte records 0 and 1, but record 2 would need
// 252.
bool HasRecord(const std::vector<uint8_t>& records, int record, int record_bytes) {
  return record >= 0 && (static_cast<size_t>(record) + 1) * record_bytes <= records.size();
}

PreviewRect Frame(const std::vector<uint8_t>& p, int i) {
  return {Word(p, i, kPlacementBytes, 3), Word(p, i, kPlacementBytes, 4), Word(p, i, kPlacementBytes, 5),
          Word(p, i, kPlacementBytes, 6)};
}

PreviewRect Image(const std::vector<uint8_t>& p, int i) {
  const int32_t x = Word(p, i, kPlacementBytes, 1), y = Word(p, i, kPlacementBytes, 2);
  // Words 19 and 20 are a size, not a corner, so they are added to the origin. The frame's words
  // are used as corners directly.
  return {x, y, x + Word(p, i, kPlacementBytes, 19), y + Word(p, i, kPlacementBytes, 20)};
}

PreviewRect Moved(PreviewRect r, int32_t dx, int32_t dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

bool IsEmpty(const PreviewRect& r) { return r.right <= r.left || r.bottom <= r.top; }

void Mirror(PreviewRect& r, int32_t width) {
  // An unused rectangle must stay zero: mirrored at width 1000 it would become left 1000, right
  // 1000. A real one from 100 to 300 becomes 700 to 900.
  if (IsEmpty(r)) return;
  const int32_t left = width - r.right, right = width - r.left;
  r.left = left;
  r.right = right;
}

}  // namespace

PreviewPageLayout LayOutPage(const PageLayoutInput& in) {
  PreviewPageLayout out{};
  out.placement = 1;
  const int32_t ml = in.margins[0], mt = in.margins[1], mr = in.margins[2], mb = in.margins[3];
  const int32_t f8 = in.geometry[8] + ml + mr, f9 = in.geometry[9] + mt + mb;
  const bool turned = in.turned != 0;
  const bool mirrored = in.band_order == 1 || in.band_order == 2;
  // Not the same test as mirrored: band order 1 is mirrored without this bit, 2 is both, and 3 has
  // the bit alone.
  const bool v_bit1 = (in.band_order & 2) != 0;

  // Effective margins: less the page geometry's offsets, exchanged across
  // the mirrored axis.
  int32_t l = ml - in.geometry[10], t = mt - in.geometry[11], r = mr - in.geometry[12], b = mb - in.geometry[13];
  if (mirrored) {
    if (turned)
      std::swap(t, b);
    else
      std::swap(l, r);
  }
  // With margins of 50, offsets of 20 and a printable width of 1000, l and r are 30, the sheet is
  // 1060 wide and the printable area runs from 30 to 1030.
  out.width = in.width + l + r;
  out.height = in.height + t + b;
  out.printable = {l, t, out.width - r, out.height - b};

  if (in.auto_rotated) {
    out.flags |= kPreviewAutoRotated;
    if (!turned) out.flags |= kPreviewTurned;
    const bool turned_bit = (out.flags & kPreviewTurned) != 0;
    // On an auto-rotated sheet the turned flag is the opposite of the option. The mirror flag thus
    // comes out set for band orders 0 and 2 when unturned, and for 1 and 3 when turned.
    if (v_bit1 ^ turned_bit ^ mirrored) out.flags |= kPreviewMirrorFlag;
  } else {
    if (turned) out.flags |= kPreviewTurned;
    if (v_bit1) out.flags |= kPreviewMirrorFlag;
  }

  const std::vector<uint8_t>& p = in.placements;
  if (in.layout_number == 1) {
    if (!in.file_blank[0] && HasRecord(p, 0, kPlacementBytes)) {
      out.frames[0] = Moved(Frame(p, 0), l, t);
      out.images[0] = Moved(Image(p, 0), l, t);
    }
  } else if (in.layout_number > 1) {
    for (int i = 0; i < 4; ++i) {
      // Skipped places keep their index, so frame i still belongs to file i.
      if (in.file_blank[i] || !HasRecord(p, i, kPlacementBytes)) continue;
      out.frames[i] = Moved(Frame(p, i), l, t);
      out.images[i] = Moved(Image(p, i), l, t);
    }
  } else {
    int32_t overlap = 0;
    if (HasRecord(in.extended, in.tile, kPlacementExtendedBytes)) {
      const size_t at = static_cast<size_t>(in.tile) * kPlacementExtendedBytes;
      overlap = RecordWord(in.extended, at + kPlacementOverlapByte);
      out.reserved156 = 0;
      out.reserved160 = 0;
      out.overlap = overlap;
      out.tile_extent = RecordWord(in.extended, at + kPlacementExtentByte) - overlap;
    }
    if (HasRecord(p, in.tile, kPlacementBytes)) {
      out.placement = Word(p, in.tile, kPlacementBytes, 0);
      const PreviewRect f = Frame(p, in.tile);
      // The frame grows by the overlap on all four sides, while the image keeps its size: with
      // overlap 10, a frame from 100 to 300 becomes 90 to 310 before the margins are added.
      out.frames[0] = Moved({f.left - overlap, f.top - overlap, f.right + overlap, f.bottom + overlap}, l, t);
      out.images[0] = Moved(Image(p, in.tile), l, t);
    }
  }

  // Mirroring needs the sheet's full width and rectangles already moved by the margins, so it
  // comes after both.
  if (mirrored) {
    Mirror(out.printable, out.width);
    for (PreviewRect& f : out.frames) Mirror(f, out.width);
    for (PreviewRect& i : out.images) Mirror(i, out.width);
  }

  if (in.geometry[14] == 1 && in.sheet_per_document == 0) {
    if (turned) {
      // If f9 is 1500 and the height 1200, the sheet gains 300. The content moves down by that
      // only for band orders 0 and 2.
      const int32_t grown = f9 - out.height;
      out.height = f9;
      if (mirrored == v_bit1) {
        out.printable = Moved(out.printable, 0, grown);
        out.frames[0] = Moved(out.frames[0], 0, grown);
        out.images[0] = Moved(out.images[0], 0, grown);
      }
    } else {
      const int32_t grown = f8 - out.width;
      out.width = f8;
      if (v_bit1) {
        out.printable = Moved(out.printable, grown, 0);
        out.frames[0] = Moved(out.frames[0], grown, 0);
        out.images[0] = Moved(out.images[0], grown, 0);
      }
    }
  }
  return out;
}

PreviewPageFrame FramePage(const PreviewPageLayout& layout, int kind, const uint8_t* watermark_record) {
  PreviewPageFrame out{};
  const PreviewRect& f = layout.frames[0];
  out.frame = f;
  if (kind == 0) {
    out.kind = 0;
    out.area = layout.printable;
    return out;
  }
  auto percent = [&](size_t at) -> int64_t {
    if (!watermark_record) return 0;
    const std::vector<uint8_t> v(watermark_record + at, watermark_record + at + 4);
    return RecordWord(v, 0);
  };
  const int64_t p1 = percent(94), p2 = percent(98), p3 = percent(102), p4 = percent(106);
  const int64_t l0 = f.left, t0 = f.top, r0 = f.right, b0 = f.bottom;
  // The sums are made in 64 bits and clamped here, so extreme percentages give the int32 limits
  // instead of wrapping round.
  auto narrow = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  out.kind = 1;
  // The horizontal terms take L0 - R0 and the vertical ones B0 - T0: the
  // preview library is given the place in that form.
  out.area = {narrow(l0 + p1 * (l0 - r0) / 100), narrow(t0 + (b0 - t0) * p2 / 100),
              narrow(l0 + p3 * (l0 - r0) / 100), narrow(t0 + (b0 - t0) * p4 / 100)};
  return out;
}

}  // namespace varnokel
