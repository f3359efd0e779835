// Page geometry: paper sizes and margins in dots, the binding margin, the
// drawing resolution of each layout (fit, percent, N-up, poster, folded),
// the scale percent, the layout follow-ups and the watermark's rectangle.
// Sizes enter in 1/360 inch; every division truncates toward zero unless a
// rounding term is written out. Products are formed in 64 bits: sizes from a
// file times a resolution overflow 32 bits.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "driver_items_link.h"
#include "follow_up.h"
#include "platform/win32.h"
#include "property_accessor.h"

namespace quillent {

using namespace devdata;

namespace {

// Keeps the low 32 bits and does not clamp: 0x100000005 becomes 5. The way through unsigned types
// makes the wrap explicit.
int32_t Narrow(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
// Keeps the low 16 bits and extends their sign, so 32767 stays as it is and 40000 becomes -25536.
int32_t Short(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }

}  // namespace

// --- Layout follow-ups ------------------------------------------------------

void PropertyAccessor::RecalcLayout(int type, int arg) {
  FollowUp guard(this);
  if (!guard) return;
  // Only type 8 uses arg, which is the pages-per-sheet value from before the change. Types without
  // a case do nothing.
  switch (type) {
    case 0:
      OrientationFollowUp();
      break;
    case 7:
      ApplySettingChange(4, 0);
      break;
    case 8:
      PagesPerSheetFollowUp(arg);
      break;
    case 9:
      ApplySettingChange(1, 0);
      break;
    default:
      break;
  }
}

// Fixed point: a 2-up page's arrangement is 0 on a tall page and 2 on a wide
// one after the first run; a second run changes nothing.
void PropertyAccessor::OrientationFollowUp() {
  if (IsFoldedTwoSided()) FoldedSetup();
  if (WatermarkOn()) PlaceWatermark();
  const uint16_t flags = TwoUpFlags();
  int a;
  if (IsTallPage()) {
    if (flags != 2) return;
    a = 0;
  } else {
    if (flags == 2) return;
    a = 2;
  }
  if (PagesPerSheet() == 2) SetArrangement(a);
}

// Replaces the low two bits and keeps the rest: 0x101 with a = 2 gives 0x102.
void PropertyAccessor::SetArrangement(int a) {
  StoreTwoUpFlags(static_cast<uint16_t>((TwoUpFlags() & ~3u) | (static_cast<unsigned>(a) & 3u)));
}

// The new value is stored before this runs. Only plain stores of the layout
// word happen here (the poster start -1, the layout rules' 1), so the chain
// cannot come back to itself.
void PropertyAccessor::PagesPerSheetFollowUp(int old) {
  const int16_t n = PagesPerSheet();
  if (n == 1) {
    // Bit 0x100 goes first so that the next test can compare the whole word: 0x102 becomes 2 and
    // matches.
    StoreTwoUpFlags(static_cast<uint16_t>(TwoUpFlags() & ~0x100u));
    if (old == 2 && TwoUpFlags() == 2) SetArrangement(0);
    StorePosterFlags(0);
    StoreLayoutOrder(0);
    // The rules may clear the scale flags that choose the layout code, so they run before the
    // geometry is computed.
    LayoutRules();
    RecalcGeometry(1);
    // Runs last because it tests the document size that RecalcGeometry has just stored.
    LargePageRule();
  } else if (n == 2 || n == 3) {
    // For 2-up a wide page takes arrangement 2; a tall page takes 1 if the word was 1 or 3, else
    // 0. For 3, only a 2 left over from 2-up is reset.
    const uint16_t flags = TwoUpFlags();
    if (n == 2)
      SetArrangement(!IsTallPage() ? 2 : (flags == 3 || flags == 1) ? 1 : 0);
    else if (old == 2 && flags == 2)
      SetArrangement(0);
    RecalcGeometry(1);
    LayoutRules();
  } else if (n >= -3 && n <= -1) {
    // Coming from a positive count, a poster starts at -1 whatever was asked: old 2 and new -3
    // store -1. From old -1, a new -3 stays.
    if (old > 0) StorePagesPerSheet(-1);
    StoreLayoutOrder(0);
    StoreTwoUpFlags(static_cast<uint16_t>(TwoUpFlags() & ~0x100u));
    RecalcGeometry(1);
    LargePageRule();
  }
}

// Lets the paper source and the paper classes overrule the chosen layout. It uses plain stores, so
// no follow-up starts from here; the caller sees to the geometry.
void PropertyAccessor::LayoutRules() {
  if (CurrentSourceItem(16)) StoreWatermarkOn(0);
  const int cur = PaperClassOfCurrentPaper(), out = PaperClassOfOutputPaper();
  // Either paper being of class 2 or 3 is enough to force one page per sheet, as is item 8 of the
  // source.
  if (CurrentSourceItem(8) || cur == 2 || cur == 3 || out == 2 || out == 3) {
    StoreTwoUpFlags(static_cast<uint16_t>(TwoUpFlags() & ~0x100u));
    StorePagesPerSheet(1);
  }
  if (CurrentSourceItem(9)) StoreScaleFlags(static_cast<int16_t>(ScaleFlags() & ~0xF));
}

// PaperIndex counts through the device papers and then the user papers: with 10 device papers,
// index 12 is user paper 2. An index past both lists takes the class of the user-size record.
int PropertyAccessor::PaperClassOfCurrentPaper() const {
  const int i = PaperIndex(), n = PaperCount();
  if (i < n) return PaperI16(7, i);
  const int u = i - n;
  if (u < UserPapersInUse()) return UserI16(7, u);
  return PaperI16(7, FindPaperRecord(kUserSizePaper));
}

// Searches by paper id, device records before user papers; an id found in neither has class 0.
int PropertyAccessor::PaperClassOfOutputPaper() const {
  const int p = FindPaperRecord(OutputPaper());
  if (p >= 0) return PaperI16(7, p);
  const int u = FindUserPaper(OutputPaper());
  return u >= 0 ? UserI16(7, u) : 0;
}

// Packs the layout into the number that Scaler switches on. Bits 1 and 2 exclude each other (fit,
// or a given percent), as do 4 (two or more pages) and 8 (poster). ScaleFlags 1 with two pages on
// a one-sided sheet gives 2 | 4 = 6; ScaleFlags 3 gives 1 | 4 = 5.
int PropertyAccessor::LayoutCode() const {
  const int16_t f = ScaleFlags(), n = PagesPerSheet();
  int c = 0;
  if ((f & 3) == 3) c |= 1;
  if ((f & 1) && !(f & 2)) c |= 2;
  if (n >= 2) c |= 4;
  if (n <= 0) c |= 8;
  if (IsPlainTwoSided()) c |= 16;
  if (IsFoldedTwoSided()) c |= 32;
  return c;
}

// --- Resolution -------------------------------------------------------------------

void PropertyAccessor::SetupResolution() {
  int16_t x = PrintQuality(), y = YResolution();
  int32_t pair = 0;
  // Item 8 packs both resolutions, x in the low half and y in the high half: 0x016802D0 is 720 by
  // 360. Without device data the stored pair stands.
  if (dd_ && dd_->ModeItem(8, &pair, SettingModeIndex())) {
    x = static_cast<int16_t>(pair & 0xFFFF);
    y = static_cast<int16_t>(static_cast<uint32_t>(pair) >> 16);
  }
  StorePrintQuality(x);
  StoreYResolution(y);
  StoreResolutionX(x);
  StoreResolutionY(y);
  StoreRenderDpiX(x);
  StoreRenderDpiY(y);
  if (IsPoster() && x == 720 && y == 720) {
    const int16_t sel = SettingResolutionMode();
    if (sel == 1) StoreSettingResolutionMode(4);
    if (sel == 0) StoreSettingResolutionMode(3);
    StorePrintQuality(360);
    StoreYResolution(360);
  }
  // ResolutionX and ResolutionY still hold the values from before the poster step; this call
  // copies into them the PrintQuality and YResolution it settles on.
  RecalcGeometry(1);
}

// --- Geometry -----------------------------------------------------------------------

// Everything is recomputed from the DEVMODE; the stored results depend only
// on the inputs, so a second run stores the same values.
void PropertyAccessor::RecalcGeometry(int) {
  FollowUp guard(this);
  if (!guard) return;
  const int m = CurrentModeIndex();
  // Mode and resolution are reloaded from the device data first, which undoes an earlier poster
  // reduction, so the reduction below is decided afresh on each run.
  int16_t sel = 0;
  if (dd_ && dd_->ModeItem(3, &sel, m)) StoreSettingResolutionMode(sel);
  int32_t pair = 0;
  if (dd_ && dd_->ModeItem(8, &pair, m)) {
    StorePrintQuality(static_cast<int16_t>(pair & 0xFFFF));
    StoreYResolution(static_cast<int16_t>(static_cast<uint32_t>(pair) >> 16));
  }
  if (IsPoster() && PrintQuality() == 720 && YResolution() == 720) {
    const int16_t s = SettingResolutionMode();
    // Only modes 1, 0, 5 and 7 have a 360 dpi counterpart here; with another mode the poster stays
    // at 720.
    const int16_t mapped = s == 1 ? 4 : s == 0 ? 3 : s == 5 ? 2 : s == 7 ? 8 : -1;
    if (mapped >= 0) {
      StoreSettingResolutionMode(mapped);
      StorePrintQuality(360);
      StoreYResolution(360);
    }
  }
  // Must be stored before ComputeGeometry, which takes the page resolution from these two fields.
  StoreResolutionX(PrintQuality());
  StoreResolutionY(YResolution());

  PageGeometry g;
  // A resolution of 0 or less ends the run here, and the stored extents, sizes and margins keep
  // their earlier values.
  if (!ComputeGeometry(&g)) return;
  StoreRenderExtentX(g.extent[0]);
  StoreRenderExtentY(g.extent[1]);
  StorePaperWidthDots(g.out_size[0]);
  StorePaperHeightDots(g.out_size[1]);
  StoreMargins(g.out_margins);
  StoreMarginShift(g.margin_shift);
  StoreBindingAdd(g.binding_add);
  StoreDocWidth(g.draw_size[0]);
  StoreDocHeight(g.draw_size[1]);
  StoreDocMargins(g.draw_margins);
  StoreRenderDpiX(static_cast<int16_t>(g.draw_dpi[0]));
  StoreRenderDpiY(static_cast<int16_t>(g.draw_dpi[1]));

  // With bit 8 set the stored percent is left as it is; otherwise it is derived below from the
  // drawing resolution.
  if (ScaleFlags() & 8) return;
  const int c = LayoutCode();
  int64_t r100x = ResolutionX(), r100y = ResolutionY();
  // For these codes 100 percent is not the page resolution but what the same layout gives at a
  // percent of 100, so that has to be computed first.
  if (c == 4 || c == 5 || c == 8 || c == 9 || c == 24 || c == 25 || c == 32 || c == 33) {
    // The trial runs on a copy of the bytes, so its flags and percent never reach the real
    // DEVMODE. With ScaleFlags 3 and two pages, the copy gets (3 & ~6) | 8 = 9, which turns code 5
    // into code 6, the percent variant of the same layout.
    uint8_t copy[devmode::kSize];
    std::memcpy(copy, bytes(), sizeof(copy));
    PropertyAccessor at100(copy, dd_);
    at100.StoreScaleFlags(static_cast<int16_t>((ScaleFlags() & ~6) | 8));
    at100.StoreScalePercent(100);
    PageGeometry g100;
    if (at100.ComputeGeometry(&g100)) {
      r100x = g100.draw_dpi[0];
      r100y = g100.draw_dpi[1];
    }
  }
  if (r100x <= 0 || r100y <= 0) return;
  // Rounds to the nearest percent: a reference of 720 and a drawing resolution of 360 give (360 +
  // 36000) / 720 = 50. The larger of the two axes is stored.
  const int64_t px = (r100x / 2 + static_cast<int64_t>(RenderDpiX()) * 100) / r100x;
  const int64_t py = (r100y / 2 + static_cast<int64_t>(RenderDpiY()) * 100) / r100y;
  StoreScalePercent(static_cast<int16_t>(std::max(px, py)));
}

// Returns the reduced percent, or 0 when the page needed no reduction.
int PropertyAccessor::RecalcGeometryAndFit() {
  RecalcGeometry(1);
  return LargePageRule();
}

// One further geometry pass at most: the rule does not call itself.
int PropertyAccessor::LargePageRule() {
  // Applies only with scale flag 2 or 8 set. It keeps the document's width and height within 32767
  // dots, the largest signed 16-bit value.
  if (!(ScaleFlags() & 0xA)) return 0;
  const int64_t w = DocWidth(), h = DocHeight();
  if (w <= 32767 && h <= 32767) return 0;
  const int64_t p = ScalePercent();
  // At least one side is above 32767 here, so the start value is always replaced. A percent of 200
  // with a height of 40000 gives 200 * 32767 / 40000 = 163; truncation errs toward the smaller
  // page.
  int64_t np = INT64_MAX;
  if (h > 0) np = std::min(np, p * 32767 / h);
  if (w > 0) np = std::min(np, p * 32767 / w);
  StoreScalePercent(static_cast<int16_t>(np));
  RecalcGeometry(1);
  return static_cast<int16_t>(np);
}

// Reads the DEVMODE and fills g without storing anything, which is why RecalcGeometry can use it
// for its trial at 100 percent. On false, g must not be used.
bool PropertyAccessor::ComputeGeometry(PageGeometry* g) const {
  const int64_t rx = ResolutionX(), ry = ResolutionY();
  if (rx <= 0 || ry <= 0) return false;
  PaperMarginSet dm, om;
  // Kind 0 means the document's paper and kind 1 the paper that is printed on; sizes, margins and
  // flags are treated differently for the two.
  PaperInDots(PaperSize(), 0, g->doc_size, &dm);
  std::memcpy(g->doc_margins, dm.margins, sizeof(g->doc_margins));
  PaperInDots(OutputPaper(), 1, g->out_size, &om);
  std::memcpy(g->out_margins, om.margins, sizeof(g->out_margins));
  std::memcpy(g->binding_add, om.binding_add, sizeof(g->binding_add));
  g->margin_shift = om.shift;
  // Printable areas, paper less margins, with margins ordered left, top, right, bottom. They may
  // come out at 0 or below, which Scaler handles.
  const int32_t ad[2] = {Narrow(int64_t{g->doc_size[0]} - dm.margins[2] - dm.margins[0]),
                         Narrow(int64_t{g->doc_size[1]} - dm.margins[1] - dm.margins[3])};
  const int32_t ao[2] = {Narrow(int64_t{g->out_size[0]} - om.margins[2] - om.margins[0]),
                         Narrow(int64_t{g->out_size[1]} - om.margins[1] - om.margins[3])};
  const int code = LayoutCode();
  Scaler(code, ad, ao, g);
  // At the page resolution the values are copied, so no rounding touches them.
  if (g->draw_dpi[0] == rx && g->draw_dpi[1] == ry) {
    std::memcpy(g->draw_size, g->doc_size, sizeof(g->draw_size));
    std::memcpy(g->draw_margins, g->doc_margins, sizeof(g->draw_margins));
    return true;
  }
  const int64_t dx = g->draw_dpi[0], dy = g->draw_dpi[1];
  // Sizes are converted from page to drawing resolution and truncated, margins are rounded: 5760
  // dots at 720 become 2880 at 360.
  g->draw_size[0] = Narrow(dx * g->doc_size[0] / rx);
  g->draw_size[1] = Narrow(dy * g->doc_size[1] / ry);
  g->draw_margins[0] = Narrow((dx * g->doc_margins[0] + rx / 2) / rx);
  g->draw_margins[1] = Narrow((dy * g->doc_margins[1] + ry / 2) / ry);
  if (code == 6 || code == 33 || code == 34) {
    g->draw_margins[2] = g->draw_margins[3] = 0;
  } else {
    // Right and bottom margins are what the extent leaves over, never below 0.
    g->draw_margins[2] = Narrow(std::max<int64_t>(0, int64_t{g->draw_size[0]} - g->draw_margins[0] - g->extent[0]));
    g->draw_margins[3] = Narrow(std::max<int64_t>(0, int64_t{g->draw_size[1]} - g->extent[1] - g->draw_margins[1]));
  }
  return true;
}

// A page without printable area (margins larger than the paper, sizes of 0
// from a damaged file) cannot be scaled: it is drawn at the page resolution.
void PropertyAccessor::Scaler(int code, const int32_t ad_[2], const int32_t ao_[2], PageGeometry* g) const {
  // Finds the drawing resolution and the extent in dots for one layout code. ad_ is the document's
  // printable area and ao_ that of the output paper, both at the page resolution. Fit layouts take
  // the smaller ratio of the two axes so that the page fits both ways; percent layouts apply
  // ScalePercent.
  const int64_t rx = ResolutionX(), ry = ResolutionY();
  const int64_t adx = ad_[0], ady = ad_[1], aox = ao_[0], aoy = ao_[1];
  const int64_t p = ScalePercent();
  auto one = [&](int64_t v) { g->draw_dpi[0] = g->draw_dpi[1] = Narrow(v); };
  auto rounded_extent = [&](int64_t v) {
    g->extent[0] = Narrow((v * adx + rx / 2) / rx);
    g->extent[1] = Narrow((ady * v + ry / 2) / ry);
  };
  // These defaults stand for an area without size and for codes that have no case below.
  g->draw_dpi[0] = Narrow(rx);
  g->draw_dpi[1] = Narrow(ry);
  g->extent[0] = g->extent[1] = 0;
  if (adx <= 0 || ady <= 0 || aox <= 0 || aoy <= 0) return;

  // The N-up cell: a 2-up sheet halves its longer side.
  int64_t cx = aox / 2, cy = aoy / 2;
  // A tall 2-up area of 2000 by 3000 gives a cell of 1500 by 2000: the halved longer side becomes
  // the cell's width, as the pages lie across the sheet. For other counts both sides are halved.
  if (PagesPerSheet() == 2) {
    if (aox < aoy) {
      cx = aoy / 2;
      cy = aox;
    } else {
      cx = aox / 2;
      cy = aoy;
    }
  }
  // 20/360 inch, 40 dots at 720 dpi. The x resolution is used for both directions.
  const int64_t gap = rx * 20 / 360;
  switch (code) {
    case 0:
    case 1: {
      // With this flag the larger ratio is taken, so the page covers the output area and may run
      // over it on one axis.
      if (PrintFlags() & 0x4000) {
        const int64_t v = std::max((rx * aox + adx / 2) / adx, (ry * aoy + ady / 2) / ady);
        one(v);
        g->extent[0] = Narrow(v * adx / rx);
        g->extent[1] = Narrow(v * ady / ry);
      } else {
        // At 720 dpi, a 4000 by 6000 document on a 3000 by 6000 area has ratios 540 and 720. The
        // smaller, 540, is used, and the extent becomes 3000 by 4500.
        const int64_t v = Short(std::min(rx * aox / adx, ry * aoy / ady));
        one(v);
        g->extent[0] = Short((v * adx + rx / 2) / rx);
        g->extent[1] = Short((v * ady + ry / 2) / ry);
      }
      break;
    }
    case 2:
    case 18: {
      // Each axis is scaled by itself, so unequal x and y resolutions keep their ratio: 50 percent
      // of 720 by 360 is 360 by 180.
      const int64_t vx = (p * rx + 50) / 100, vy = (p * ry + 50) / 100;
      g->draw_dpi[0] = Narrow(vx);
      g->draw_dpi[1] = Narrow(vy);
      g->extent[0] = Narrow((adx * vx + rx / 2) / rx);
      g->extent[1] = Narrow((ady * vy + ry / 2) / ry);
      break;
    }
    case 4:
    case 5:
    case 20:
    case 21: {
      const int64_t v = std::min(rx * (cx - gap) / adx, ry * (cy - gap) / ady);
      one(v);
      rounded_extent(v);
      break;
    }
    case 6:
    case 22: {
      cx -= gap;
      cy -= gap;
      // The percent is relative to the cell's share of the output area, and the extent is the cell
      // itself, whatever the percent.
      one(std::min((rx * cx / aox * p + 50) / 100, (ry * cy / aoy * p + 50) / 100));
      g->extent[0] = Narrow(cx);
      g->extent[1] = Narrow(cy);
      break;
    }
    case 8:
    case 9:
    case 10: {
      // A stored count of -n means n + 1 sheets along each side: -1 is a poster of 2 by 2, -3 one
      // of 4 by 4.
      const int64_t n = std::abs(static_cast<int64_t>(PagesPerSheet()));
      const int32_t f = PosterFlags();
      const int64_t d = ((f & 1) && (f & 8)) ? rx * 20 / 360 : 0;
      const int64_t e = ((f & 2) && (f & 8)) ? rx * 142 / 360 : 0;
      const int64_t k = ((f & 2) && (f & 4) && (f & 8)) ? rx * 98 / 360 : 0;
      // The dots lost along one side to the allowances, each of which needs flag 8. With flags 9,
      // n = 1 and 360 dpi, d is 20 and e and k are 0, so h = 1 * (0 + 40) + 0 = 40.
      const int64_t h = n * (e + 2 * d) + 2 * k * (n + 1);
      int64_t v = std::min(rx * ((n + 1) * aox - h) / adx, ry * ((n + 1) * aoy - h) / ady);
      // Only code 10 applies the percent, on top of the resolution that fills the whole poster.
      if (code == 10) v = (v * p + 50) / 100;
      one(v);
      g->extent[0] = Narrow(v * adx / rx);
      g->extent[1] = Narrow(v * ady / ry);
      break;
    }
    case 16:
    case 17: {
      const int64_t v = Short(std::min(rx * aox / adx, ry * aoy / ady));
      one(v);
      rounded_extent(v);
      break;
    }
    case 32:
    case 33: {
      const int64_t b = int64_t{BindingMarginDots360()} * rx / 360;
      // A folded sheet offers half of its longer side by the full shorter side, each less the
      // binding margin.
      const int64_t half = std::max(aox, aoy) / 2, shorter = std::min(aox, aoy);
      const int64_t v = std::min(rx * (half - b) / adx, ry * (shorter - b) / ady);
      one(v);
      rounded_extent(v);
      break;
    }
    case 34: {
      const int64_t b = int64_t{BindingMarginDots360()} * rx / 360;
      const int64_t half = std::max(aox, aoy) / 2 - b, shorter = std::min(aox, aoy) - b;
      // As for the N-up percent layout, the extent is the available half page and not the scaled
      // document.
      one(std::min((rx * half / adx * p + 50) / 100, (ry * shorter / ady * p + 50) / 100));
      g->extent[0] = Narrow(half);
      g->extent[1] = Narrow(shorter);
      break;
    }
    default:
      break;
  }
}

// Fetches size and margins in 1/360 inch and scales them with the resolution of their axis: 2976
// units at 720 dpi are 5952 dots.
void PropertyAccessor::PaperInDots(int16_t id, int kind, int32_t size[2], PaperMarginSet* m) const {
  const int64_t rx = ResolutionX(), ry = ResolutionY();
  int32_t s[2];
  PaperSizeById(id, kind, s);
  *m = PaperMargins(id, kind);
  size[0] = Narrow(s[0] * rx / 360);
  size[1] = Narrow(s[1] * ry / 360);
  for (int e = 0; e < 4; ++e) {
    const int64_t r = (e % 2 == 0) ? rx : ry;  // left and right are x, top and bottom y
    m->margins[e] = Narrow(m->margins[e] * r / 360);
    m->binding_add[e] = Narrow(m->binding_add[e] * r / 360);
  }
  m->shift = Narrow(m->shift * ry / 360);
}

// --- Paper sizes and margins in 1/360 inch ------------------------------------------

void PropertyAccessor::UserSize360(int unit, int32_t out[2]) const {
  // Unit 1 is a tenth of a millimetre, 254 to the inch; other units count as hundredths of an
  // inch. 2100 tenths of a millimetre give (756000 + 127) / 254 = 2976, and 850 hundredths give
  // 3060.
  const int64_t w = UserWidth(), l = UserLength();
  if (unit == 1) {
    out[0] = Narrow((w * 360 + 127) / 254);
    out[1] = Narrow((l * 360 + 127) / 254);
  } else {
    out[0] = Narrow((w * 360 + 50) / 100);
    out[1] = Narrow((l * 360 + 50) / 100);
  }
}

// On false, `out` is left untouched.
bool PropertyAccessor::UserPaperSize360(int index, int32_t out[2]) const {
  int32_t s[2] = {};
  if (!dd_ || !dd_->UserItem(5, s, index)) return false;
  // The unit comes from the record itself, not from the DEVMODE's UserSizeUnit.
  const bool metric = UserI16(4, index) == 1;
  for (int i = 0; i < 2; ++i)
    out[i] = Narrow(metric ? (int64_t{s[i]} * 360 + 127) / 254 : (int64_t{s[i]} * 360 + 50) / 100);
  return true;
}

// Tries the user-size id, then the device papers, then the user papers. An unknown id falls back
// to the DEVMODE's user size, read in tenths of a millimetre.
void PropertyAccessor::PaperSizeById(int16_t id, int kind, int32_t out[2]) const {
  int p = -1, u = -1;
  if (id == kUserSizePaper) {
    UserSize360(UserSizeUnit(), out);
  } else if ((p = FindPaperRecord(id)) >= 0) {
    out[0] = out[1] = 0;
    dd_->PaperItem(3, out, p);
  } else if ((u = FindUserPaper(id)) >= 0) {
    UserPaperSize360(u, out);
  } else {
    UserSize360(1, out);
  }
  const uint16_t pf = PrintFlags();
  // Flag 0x200 widens both kinds of paper, flag 0x4000 only the output paper. With both set the
  // output width grows by 142.
  if (pf & 0x200) out[0] = Narrow(int64_t{out[0]} + 71);
  if ((pf & 0x4000) && kind == 1) {
    out[0] = Narrow(int64_t{out[0]} + 71);
    out[1] = Narrow(int64_t{out[1]} + 113);
  }
}

void PropertyAccessor::PaperWithoutDeviceData(int32_t size[2], int32_t margins[4]) const {
  size[0] = Narrow((int64_t{PaperLength()} * 360 + 127) / 254);
  size[1] = Narrow((int64_t{PaperWidth()} * 360 + 127) / 254);
  margins[0] = margins[1] = margins[2] = 42;
  margins[3] = 198;
  // Evens out top and bottom at the larger value: 42 and 198 become 198 each.
  if (MarginFlags() & 1) margins[1] = margins[3] = std::max(margins[1], margins[3]);
  if (Rotate180() & 1) std::swap(margins[1], margins[3]);
}

PaperMarginSet PropertyAccessor::PaperMarginsWithoutBinding(int16_t id, int kind) const {
  PaperMarginSet s;
  // A document scaled by flag 2 or 8 gets no paper margins; only the output paper's count then.
  if (kind == 0 && (ScaleFlags() & 0xA) && PagesPerSheet() > 0) return s;
  int32_t* m = s.margins;
  const uint16_t pf = PrintFlags();
  // Chooses between the two margin sets that device and user records carry.
  const bool ext = (MarginFlags() & 2) || (pf & 0x2000);
  uint32_t mask = 0;
  int64_t width = 0;
  bool class3 = false;
  const int p = id == kUserSizePaper ? -1 : FindPaperRecord(id);
  const int u = (p < 0 && id != kUserSizePaper) ? FindUserPaper(id) : -1;
  const int r256 = FindPaperRecord(kUserSizePaper);
  if (p >= 0) {
    dd_->PaperItem(ext ? 5 : 4, m, p);
    mask = static_cast<uint16_t>(PaperI16(6, p));
    int32_t size[2] = {};
    dd_->PaperItem(3, size, p);
    width = size[0];
    class3 = PaperI16(7, p) == 3;
  } else if (u >= 0) {
    uint8_t rec[ucf::kPaperSize] = {};
    dd_->UserItem(12, rec, u);
    for (int e = 0; e < 4; ++e) m[e] = GetI32(rec, (ext ? paper::kExtMargins : paper::kMargins) + 4 * e);
    mask = static_cast<uint16_t>(PaperI16(6, r256));
    int32_t size[2] = {};
    UserPaperSize360(u, size);
    width = size[0];
    class3 = GetI16(rec, ucf::kPaperClass) == 3;
  } else {
    if (dd_) dd_->PaperItem(ext ? 5 : 4, m, r256);
    mask = static_cast<uint16_t>(PaperI16(6, r256));
    int32_t size[2];
    UserSize360(UserSizeUnit(), size);
    width = size[0];
  }
  // The flags clear margins before the source test below, which measures the width left between
  // them.
  if (pf & 0x200) m[0] = m[2] = 0;
  if (pf & 0x4000) {
    m[0] = m[2] = 0;
    if (kind == 0) {
      int32_t d[2], o[2];
      PaperSizeById(PaperSize(), 0, d);
      PaperSizeById(OutputPaper(), 1, o);
      if (o[1] != 0) {
        // Half the difference between the document's width and the width it would have in the
        // output's proportions. A 3000 by 4000 document and a 2000 by 4000 output give (3000 -
        // 2000) / 2 = 500 on each side; the result is negative when the document is the narrower
        // one.
        const int64_t side = (int64_t{d[0]} - (int64_t{o[0]} * d[1] + o[1] / 2) / o[1]) / 2;
        m[0] = m[2] = Narrow(side);
      }
    }
  }
  if (pf & (0x1 | 0x4000)) m[1] = m[3] = 0;
  const int si = FindSource(DefaultSource());
  // Each source owns every second bit of the mask: source 3 tests bit 6. The limit of 16 keeps the
  // shift below 32.
  if (si >= 0 && si < 16 && (mask & (1u << (2 * si)))) {
    int64_t w = static_cast<uint16_t>(SourceWord(4, si) & 0xFFFF);
    if (pf & (0x200 | 0x4000)) w += 71;
    // A source narrower than the printable width pushes the right margin in: width 3000, margins
    // 50 and 50 and w = 2800 give 3000 - 50 - 2800 = 150.
    if (w < width - m[0] - m[2]) m[2] = Narrow(width - m[0] - w);
  }
  if ((MarginFlags() & 1) || (kind == 1 && IsFoldedTwoSided())) {
    // Taken before left and right are evened out, since the difference is lost afterwards: margins
    // 50 and 150 give a shift of 100 and then 150 on both sides.
    s.shift = Narrow(int64_t{m[2]} - m[0]);
    m[0] = m[2] = std::max(m[0], m[2]);
    if (class3) {
      if (m[3] < 42)
        m[3] = m[1];
      else
        m[1] = Narrow(int64_t{m[1]} + m[3] - 42);
    } else {
      m[1] = m[3] = std::max(m[1], m[3]);
    }
  }
  // Turning the page by 180 degrees exchanges opposite margins, so it comes after all steps that
  // treat the sides differently.
  if (Rotate180() & 1) {
    std::swap(m[0], m[2]);
    std::swap(m[1], m[3]);
  }
  return s;
}

// Adds the binding margin for plain two-sided printing; the folded layouts subtract theirs in
// Scaler instead.
PaperMarginSet PropertyAccessor::PaperMargins(int16_t id, int kind) const {
  PaperMarginSet s = PaperMarginsWithoutBinding(id, kind);
  if (kind == 0 && (ScaleFlags() & 0xA) && PagesPerSheet() > 0) return s;
  if (!IsPlainTwoSided()) return s;
  const int32_t b = BindingMarginDots360();
  int32_t size[2];
  PaperSizeById(id, kind, size);
  int32_t* m = s.margins;
  bool portrait = Orientation() == 1;
  // On a 2-up sheet with a tall printable area the pages lie across it, so the binding edge is
  // chosen as for the other orientation.
  if (PagesPerSheet() == 2 && int64_t{size[0]} - m[2] - m[0] < int64_t{size[1]} - m[3] - m[1]) portrait = !portrait;
  // In portrait, edges 0, 1 and 2 mean left, right and top; otherwise top, bottom and right. Other
  // values bind at the left.
  const int edge = BindingEdge();
  int e;
  if (portrait)
    e = edge == 0 ? 0 : edge == 1 ? 2 : edge == 2 ? 1 : 0;
  else
    e = edge == 0 ? 1 : edge == 1 ? 3 : edge == 2 ? 2 : 0;
  // The margin is raised to the binding margin, not increased by it: 42 with b = 100 records 58
  // and becomes 100, while a margin of 120 stays.
  if (m[e] < b) {
    s.binding_add[e] = Narrow(int64_t{b} - m[e]);
    m[e] = b;
  }
  return s;
}

// The result is in 1/360 inch. Unit 0 counts hundredths of an inch, so 50 gives 180; otherwise
// tenths of a millimetre, so 100 gives 141. The 16-bit value times 360 fits in 32 bits.
int32_t PropertyAccessor::BindingMarginDots360() const {
  const int32_t v = BindingMargin();
  return BindingUnit() == 0 ? v * 36 / 10 : v * 360 / 254;
}

// --- Watermark ----------------------------------------------------------------------------

// An index at the count points one past the last record: it is switched off
// like any other index outside the list.
void PropertyAccessor::CheckWatermark() {
  if (!WatermarkOn()) return;
  const int n = WatermarkIndex();
  // Without device data the counts stay 0, so an index above 0 is switched off.
  int16_t total = 0, fixed = 0, room = 0;
  if (dd_) {
    dd_->WatermarkItem(0, &total, 0);
    dd_->WatermarkItem(1, &fixed, 0);
    dd_->WatermarkItem(3, &room, 0);
  }
  if (n < 0 || n > total || n > fixed + room) {
    StoreWatermarkOn(0);
    return;
  }
  // n = T, one past the list, is left alone: every use of the index goes
  // through the bounded queries, which answer nothing for it.
  if (n == total) return;
  SelectWatermark(n);
  // SelectWatermark also reloads the on flag for the record, so it is set again here.
  StoreWatermarkOn(1);
}

void PropertyAccessor::SelectWatermark(int n) {
  StoreWatermarkIndex(static_cast<int16_t>(n));
  LoadWatermarkPosition(n);
  LoadWatermarkRect(n);
  LoadWatermarkSize(n);
  LoadWatermarkOn(n);
}

bool PropertyAccessor::WatermarkAspect() {
  const int n = WatermarkIndex();
  int32_t kind = 0;
  if (dd_) dd_->WatermarkItem(9, &kind, n);
  uint8_t info[40] = {};
  bool ok = false;
  if (kind == wat::kPictureResource) {
    char item[MAX_PATH];
    // A resource id has to fit in 16 bits, which bounds the index.
    if (n >= 0 && 16001 + n <= 0xFFFF && DriverItemString(nullptr, 20, item, sizeof(item))) {
      const std::string path = SystemDirectoryWithSlash() + item + ".DLL";
      // Loaded as data only: the module's resources can be read, but none of its code runs.
      HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
      if (module) {
        HRSRC res = FindResourceA(module, MAKEINTRESOURCEA(16001 + n), MAKEINTRESOURCEA(16000));
        HGLOBAL mem = res ? LoadResource(module, res) : nullptr;
        const uint8_t* p = mem ? static_cast<const uint8_t*>(LockResource(mem)) : nullptr;
        const DWORD size = res ? SizeofResource(module, res) : 0;
        // The bitmap's info header follows a file header of 14 bytes, so the size is checked for
        // both before anything is read.
        if (p && size >= 14 + sizeof(info) && p[0] == 'B' && p[1] == 'M') {
          std::memcpy(info, p + 14, sizeof(info));
          ok = true;
        }
        if (mem) FreeResource(mem);
        FreeLibrary(module);
      }
    }
  } else {
    char path[wat::kPathSize + 1] = {};
    if (dd_ && dd_->WatermarkItem(7, path, n) && path[0]) {
      OFSTRUCT of = {};
      HFILE file = OpenFile(path, &of, OF_READ | OF_SHARE_DENY_WRITE);
      if (file != HFILE_ERROR) {
        uint8_t head[14] = {};
        // The reads must stay in this order, as the second goes on where the first stopped, at
        // byte 14.
        ok = _lread(file, head, sizeof(head)) == sizeof(head) && head[0] == 'B' && head[1] == 'M' &&
             _lread(file, info, sizeof(info)) == sizeof(info);
        _lclose(file);
      }
    }
  }
  int64_t width = 0, height = 0;
  if (ok) {
    // A header size of 12 marks the old bitmap header with 16-bit width and height; the later ones
    // store 32-bit values.
    if (GetU32(info, 0) == 12) {
      width = GetU16(info, 4);
      height = GetU16(info, 6);
    } else {
      width = GetI32(info, 4);
      height = GetI32(info, 8);
    }
  }
  // A picture without height has no aspect.
  if (!ok || height == 0) {
    StoreWatermarkOn(0);
    return false;
  }
  // The aspect is width in percent of height: 300 by 200 gives 150. A negative height marks a
  // bitmap stored top row first, so its sign is dropped.
  const uint32_t a = static_cast<uint32_t>(width * 100) / static_cast<uint32_t>(height < 0 ? -height : height);
  StoreWatermarkAspectValue(static_cast<int16_t>(a));
  return true;
}

void PropertyAccessor::PlaceWatermark() {
  int32_t dm[4];
  DocMargins(dm);
  int64_t area_p, area_q;
  // The area's two sides change places with the orientation; from here on w is measured along
  // area_q and h along area_p.
  if (Orientation() == 2) {
    area_p = int64_t{DocWidth()} - dm[0] - dm[2];
    area_q = int64_t{DocHeight()} - dm[1] - dm[3];
  } else {
    area_p = int64_t{DocHeight()} - dm[1] - dm[3];
    area_q = int64_t{DocWidth()} - dm[0] - dm[2];
  }
  // Refreshes the stored aspect, which the next line reads back.
  WatermarkAspect();
  const int64_t a = WatermarkAspectValue(), s = int64_t{WatermarkSize()} * 100;
  // Nothing to place on a page without area or for a picture without aspect.
  if (area_p <= 0 || area_q <= 0 || a <= 0) return;
  int64_t w, h;
  // Fits the picture by its tighter side, in 1/10000 of the area. With area_p 4000, area_q 5000,
  // aspect 100 and size 50, 100 < 125 gives h = 5000 and w = 4000: half of 4000 and four tenths of
  // 5000 are both 2000 dots, so the picture stays square.
  if (a < area_q * 100 / area_p) {
    w = a * (s * area_p / area_q) / 100;
    h = s;
  } else {
    w = s;
    h = (s * area_q / area_p) * 100 / a;
  }
  // The room left beside the picture; all of it goes to one side for an edge position, half to
  // each side for a centred one.
  const int64_t d = 10000 - w, e = 10000 - h;
  int64_t r[4];
  int32_t cur[4];
  WatermarkRect(cur);
  switch (WatermarkPosition()) {
    case 1:
      r[0] = 0, r[1] = 0, r[2] = w, r[3] = h;
      break;
    case 2:
      r[0] = d / 2, r[1] = 0, r[2] = 10000 - d / 2, r[3] = h;
      break;
    case 3:
      r[0] = d, r[1] = 0, r[2] = 10000, r[3] = h;
      break;
    case 4:
      r[0] = 0, r[1] = e / 2, r[2] = w, r[3] = 10000 - e / 2;
      break;
    case 5:
      r[0] = d, r[1] = e / 2, r[2] = 10000, r[3] = 10000 - e / 2;
      break;
    case 6:
      r[0] = 0, r[1] = e, r[2] = w, r[3] = 10000;
      break;
    case 7:
      r[0] = d / 2, r[1] = e, r[2] = 10000 - d / 2, r[3] = 10000;
      break;
    case 8:
      r[0] = d, r[1] = e, r[2] = 10000, r[3] = 10000;
      break;
    case 9:
      // Position 9 keeps the centre of the present rectangle and changes only its size: 2000 to
      // 6000 with w = 3000 becomes 2500 to 5500.
      r[1] = int64_t{cur[1]} + (int64_t{cur[3]} - cur[1]) / 2 - h / 2;
      r[3] = r[1] + h;
      r[0] = int64_t{cur[0]} + (int64_t{cur[2]} - cur[0]) / 2 - w / 2;
      r[2] = r[0] + w;
      break;
    default:
      r[0] = d / 2, r[1] = e / 2, r[2] = 10000 - d / 2, r[3] = 10000 - e / 2;
      break;
  }
  const int32_t out[4] = {Narrow(r[0]), Narrow(r[1]), Narrow(r[2]), Narrow(r[3])};
  StoreWatermarkRect(out);
}

}  // namespace quillent
