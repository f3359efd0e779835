// The consistency rules: after a change of source, paper, scale mode or
// two-sided printing they bring the rest of the DEVMODE back into line with
// the device tables, then recompute the page.
//
// Where each chain ends (the value each rule leaves is one that the rules it
// triggers accept unchanged):
// - Source change: the source index and id agree, the paper is one the
//   source allows (or paper record 0), the output paper carries the source's
//   bit; a source without two-sided printing ends with scaling off and
//   simplex, and SetDuplex(1) on a simplex page returns at once.
// - Paper change: the paper index and id agree and the paper is allowed on
//   the source; the folded set-up it may run sets one page per sheet, which
//   a folded page already has on the second run.
// - Scale mode: the stepwise poster limit only raises the poster size, and
//   each step goes through SetPagesPerSheet, which stops when nothing changes.
// - Two-sided: simplex clears the folded bit, two-sided leaves the binding
//   margin inside its range; neither calls back into SetDuplex.
#include <algorithm>

#include "follow_up.h"
#include "property_accessor.h"

namespace quillent {

using namespace devdata;

namespace {

int32_t To01mm(int32_t v360) { return static_cast<int32_t>((int64_t{v360} * 254 + 180) / 360); }
int32_t To001in(int32_t v01mm) { return static_cast<int32_t>((int64_t{v01mm} * 100 + 127) / 254); }
// The two mask bits of source i (none for sources beyond the 16-bit masks).
uint32_t SourceBit(int i, int which) { return (i >= 0 && i < 16) ? 1u << (2 * i + which) : 0u; }

}  // namespace

// --- Source change ------------------------------------------------------------

void PropertyAccessor::OnSourceChange(int kind, int, int arg) {
  FollowUp guard(this);
  if (!guard) return;
  const int count = SourceCount();
  if (kind == 15) {
    if (SourceIndex() >= count || SourceIndex() < 0) StoreSourceIndex(0);
    int16_t id = 0;
    if (dd_ && dd_->SourceItem(0, &id, SourceIndex())) StoreDefaultSource(id);
  } else if (kind == 11) {
    const int i = FindSource(DefaultSource());
    if (i >= 0) {
      StoreSourceIndex(static_cast<int16_t>(i));
    } else if (count > 0) {
      // The id of source 0, and its index with it, so that the two agree.
      StoreDefaultSource(static_cast<int16_t>(SourceWord(0, 0)));
      StoreSourceIndex(0);
    }
  }
  SourcePrintFlags();
  UserSizeCheck();
  if (arg) SourceRules(arg);
  PaperCheck();
  RecalcGeometry(1);
  OutputPaperCheck();
  if ((PrintFlags() & 0x1) && arg) {
    ChangePrintFlags(0x400, true);
    ChangePrintFlags(0x800 | 0x1000, false);
  }
  InkRule();
  if (CurrentSourceItem(9)) {
    SetScaleMode(0xFFF0);
    SetDuplex(1);
  }
}

void PropertyAccessor::SourcePrintFlags() {
  ChangePrintFlags(0x1, CurrentSourceItem(13) != 0);
  ChangePrintFlags(0x200, CurrentSourceItem(10) != 0);
  ChangePrintFlags(0x2000, CurrentSourceItem(11) != 0);
  if (CurrentSourceItem(16)) StoreWatermarkOn(0);
  ChangePrintFlags(0x4000, CurrentSourceItem(18) != 0);
}

void PropertyAccessor::SourceRules(int arg) {
  const uint32_t rules = static_cast<uint32_t>(CurrentSourceItem(12));
  switch (rules & 0xF) {
    case 1:
      if (arg == 1) StoreCollate(1);
      break;
    case 2:
      if (arg == 1) StoreCollate(0);
      break;
    case 3:
      StoreCollate(1);
      break;
    case 4:
      StoreCollate(0);
      break;
    default:
      break;
  }
  const uint32_t option = rules & 0xF0;
  if ((option == 16 && arg == 1) || option == 48) StoreSourceOption(1);
  if ((option == 32 && arg == 1) || option == 64) StoreSourceOption(0);
  int16_t mf = MarginFlags();
  switch (rules & 0xF00) {
    case 256:
      mf |= 1;
      break;
    case 512:
      mf &= ~1;
      break;
    case 768:
      mf = static_cast<int16_t>((mf | 1) & ~2);
      break;
    case 1024:
      mf &= ~3;
      break;
    default:
      break;
  }
  StoreMarginFlags(mf);
  if (arg && (rules & 0x1000)) {
    StorePagesPerSheet(1);
    StoreSourceOption(0);
  }
  DuplexSourceRule();
  if (rules & 0x2000) StoreScaleFlags(static_cast<int16_t>(ScaleFlags() & ~0xF));
  if (rules & 0x10000) StoreWatermarkOn(0);
  if (rules & 0x800000) SetRotate180(0);
}

int PropertyAccessor::DuplexSourceRule() {
  const int cur = PaperClassOfCurrentPaper(), out = PaperClassOfOutputPaper();
  if (!(CurrentSourceItem(8) || cur == 2 || cur == 3 || out == 2 || out == 3)) return 0;
  SetPagesPerSheet(1);
  StoreTwoUpFlags(static_cast<uint16_t>(TwoUpFlags() & ~0x100u));
  return 1;
}

// The user size must lie within the source's limits; otherwise the region's
// paper for the source takes its place. A source that is not in the table
// has no limits to check against.
void PropertyAccessor::UserSizeCheck() {
  const int si = FindSource(DefaultSource());
  if (si < 0) return;
  int32_t mx[2] = {}, mn[2] = {};
  dd_->SourceItem(2, mx, si);
  dd_->SourceItem(3, mn, si);
  if (UserSizeUnit() != 1)
    for (int i = 0; i < 2; ++i) mx[i] = To001in(mx[i]), mn[i] = To001in(mn[i]);
  const int i = PaperIndex(), n = PaperCount();
  int32_t size[2] = {};
  if (i < n) {
    if (i < 0 || PaperI16(0, i) != kUserSizePaper) return;
    size[0] = UserWidth();
    size[1] = UserLength();
  } else if (!dd_->UserItem(5, size, i - n)) {
    return;
  }
  if (mn[0] <= size[0] && size[0] <= mx[0] && mn[1] <= size[1] && size[1] <= mx[1]) return;
  const uint32_t bit = SourceMaskOfCurrentSource();
  const int region = RegionOfMeasurement();
  int chosen = -1;
  for (int j = 0; j < n && chosen < 0 && region; ++j)
    if (PaperHasSourceBits(j, bit) && PaperIsRegionDefault(j, region)) chosen = j;
  for (int j = 0; j < n && chosen < 0; ++j)
    if (PaperHasSourceBits(j, bit)) chosen = j;
  if (chosen >= 0) ChooseRegionPaper(chosen);
}

void PropertyAccessor::ChooseRegionPaper(int index) {
  const int16_t id = PaperI16(0, index);
  StoreOutputPaper(id);
  ChoosePaper(index);
  if (!IsMetricRegion()) {
    StoreUserWidth(static_cast<int16_t>(To001in(PaperWidth())));
    StoreUserLength(static_cast<int16_t>(To001in(PaperLength())));
    StoreUserSizeUnit(2);
  } else {
    StoreUserWidth(PaperWidth());
    StoreUserLength(PaperLength());
    StoreUserSizeUnit(1);
  }
}

void PropertyAccessor::ChoosePaper(int index) {
  int32_t size[2] = {};
  if (!dd_ || !dd_->PaperItem(3, size, index)) return;
  StorePaperIndex(static_cast<int16_t>(index));
  StorePaperSize(PaperI16(0, index));
  StorePaperLength(static_cast<int16_t>(To01mm(size[1])));
  StorePaperWidth(static_cast<int16_t>(To01mm(size[0])));
}

void PropertyAccessor::PaperCheck() {
  const int si = SourceIndex(), n = PaperCount();
  const uint32_t m = SourceBit(si, CurrentSourceItem(9) ? 0 : 1);
  const int16_t id = PaperSize();
  bool found = false;
  for (int j = 0; j < n; ++j)
    if (PaperHasSourceBits(j, m) && PaperHasId(id, j)) {
      StorePaperIndex(static_cast<int16_t>(j));
      found = true;
    }
  if (!found) {
    const int upto = std::min(PaperIndex() - n, UserPaperSlots() - 1);
    for (int u = 0; u <= upto && !found; ++u)
      if (UserPaperHasSourceBits(u, m) && UserI16(3, u, -1) == id) {
        StorePaperIndex(static_cast<int16_t>(u + n));
        found = true;
      }
  }
  if (!found) {
    const int region = IsMetricRegion() ? 1 : 2;
    int chosen = -1;
    for (int j = 0; j < n && chosen < 0; ++j)
      if (PaperHasSourceBits(j, m) && PaperIsRegionDefault(j, region)) chosen = j;
    for (int j = 0; j < n && chosen < 0; ++j)
      if (PaperHasSourceBits(j, m)) chosen = j;
    if (chosen >= 0) ChoosePaper(chosen);
  }
  const int users = UserPapersInUse();
  for (int u = 0; u < users; ++u)
    if (UserPaperHasSourceBits(u, m) && UserI16(3, u, -1) == PaperSize()) StorePaperIndex(static_cast<int16_t>(u + n));
  if (ScaleFlags() & 0xA) return;
  const uint32_t bit = SourceMaskOfCurrentSource();
  const int cur = PaperIndex();
  const bool carries = cur < n ? PaperHasSourceBits(cur, bit) : UserPaperHasSourceBits(cur - n, bit);
  if (!carries && n > 0) ChoosePaper(0);
}

void PropertyAccessor::OutputPaperCheck() {
  const uint32_t bit = SourceMaskOfCurrentSource();
  const int16_t out = OutputPaper();
  const int n = PaperCount();
  for (int j = 0; j < n; ++j)
    if (PaperHasSourceBits(j, bit) && PaperHasId(out, j)) return;
  const int users = UserPapersInUse();
  for (int u = 0; u < users; ++u)
    if (UserPaperHasSourceBits(u, bit) && UserI16(3, u, -1) == out) return;
  // No paper carries the source's bit: the output paper stays as it is.
  for (int j = 0; j < n; ++j)
    if (PaperHasSourceBits(j, bit)) {
      StoreOutputPaper(PaperI16(0, j));
      RecalcGeometry(1);
      return;
    }
}

void PropertyAccessor::InkRule() {
  bool on = (PrintFlags() & 0x1) != 0;
  if (!on) {
    const int i = PaperIndex(), n = PaperCount();
    const int16_t flags = i < n ? PaperI16(2, i) : UserI16(13, i - n);
    on = (flags & 1) != 0;
  }
  if (!on) on = dd_ && dd_->ModeItem(16, nullptr, SettingModeIndex()) != 0;
  ChangeOptionBits(0x400, on);
}

// --- Paper change --------------------------------------------------------------

void PropertyAccessor::OnPaperChange(int kind) {
  FollowUp guard(this);
  if (!guard) return;
  const int n = PaperCount();
  if (kind == 12) {
    const int p = FindPaperRecord(PaperSize());
    const int u = p < 0 ? FindUserPaper(PaperSize()) : -1;
    if (p >= 0) {
      StorePaperIndex(static_cast<int16_t>(p));
    } else if (u >= 0) {
      StorePaperIndex(static_cast<int16_t>(u + n));
    } else if (n > 0) {
      StorePaperSize(PaperI16(0, 0));
      StorePaperIndex(0);
    }
  } else if (kind == 13) {
    const int i = PaperIndex();
    int16_t id = 0;
    if (i >= 0 && i < n)
      StorePaperSize(PaperI16(0, i, PaperSize()));
    else if (i >= n && dd_ && dd_->UserItem(3, &id, i - n))
      StorePaperSize(id);
  }
  auto size_from_id = [&] {
    int32_t s[2];
    PaperSizeById(PaperSize(), 0, s);
    StorePaperWidth(static_cast<int16_t>(To01mm(s[0])));
    StorePaperLength(static_cast<int16_t>(To01mm(s[1])));
    const int i = PaperIndex();
    int16_t unit = 0;
    if (i >= n && dd_ && dd_->UserItem(4, &unit, i - n)) StoreUserSizeUnit(unit == 1 ? 1 : 2);
  };
  size_from_id();

  const int si = SourceIndex();
  const uint32_t m2 = SourceBit(si, 0) | SourceBit(si, 1), bit = SourceBit(si, 0);
  int found = -1;
  for (int j = 0; j < n; ++j)
    if (PaperHasSourceBits(j, m2) && PaperHasId(PaperSize(), j)) found = j;
  if (found >= 0) {
    StorePaperIndex(static_cast<int16_t>(found));
  } else {
    const int users = UserPapersInUse();
    for (int u = 0; u < users && found < 0; ++u)
      if (UserPaperHasSourceBits(u, m2) && UserI16(3, u, -1) == PaperSize()) found = u;
    if (found >= 0) {
      StorePaperIndex(static_cast<int16_t>(found + n));
      size_from_id();
    } else {
      for (int j = 0; j < n && found < 0; ++j)
        if (PaperHasSourceBits(j, m2)) found = j;
      if (found >= 0) ChoosePaper(found);
    }
  }
  bool out_ok = false;
  for (int j = 0; j < n && !out_ok; ++j) out_ok = PaperHasSourceBits(j, bit) && PaperHasId(OutputPaper(), j);
  const int users = UserPapersInUse();
  for (int u = 0; u < users && !out_ok; ++u)
    out_ok = UserPaperHasSourceBits(u, bit) && UserI16(3, u, -1) == OutputPaper();
  for (int j = 0; j < n && !out_ok; ++j)
    if (PaperHasSourceBits(j, bit)) {
      StoreOutputPaper(PaperI16(0, j));
      out_ok = true;
    }
  if (!(ScaleFlags() & 1)) StoreOutputPaper(PaperSize());

  DuplexSourceRule();
  ApplyPosterLimit();
  RecalcGeometry(1);
  if (WatermarkOn()) PlaceWatermark();
  if (IsFoldedTwoSided()) FoldedSetup();
}

// --- Poster limits ----------------------------------------------------------------

int PropertyAccessor::PosterLimit() const {
  const int64_t l = (int64_t{PaperLength()} * 360 + 127) / 254, w = (int64_t{PaperWidth()} * 360 + 127) / 254;
  if (PagesPerSheet() >= 0) return -3;
  if (l <= 8191 && w <= 8191) return -3;
  if (l <= 10922 && w <= 10922) return -2;
  if (l <= 16383 && w <= 16383) return -1;
  return 1;
}

void PropertyAccessor::ApplyPosterLimit() {
  const int limit = PosterLimit();
  if (PagesPerSheet() < limit) StorePagesPerSheet(static_cast<int16_t>(limit));
}

void PropertyAccessor::StepwisePosterLimit() {
  if (PagesPerSheet() > 0) return;
  const int limit = PosterLimit();
  if (limit == -2) {
    if (PagesPerSheet() == -3) SetPagesPerSheet(-2);
  } else if (limit == -1) {
    if (PagesPerSheet() == -3) SetPagesPerSheet(-2);
    if (PagesPerSheet() == -2) SetPagesPerSheet(-1);
  } else if (limit == 1) {
    if (PagesPerSheet() < 0) SetPagesPerSheet(1);
  }
}

// --- Scale mode ---------------------------------------------------------------------

void PropertyAccessor::OnScaleModeChange(int16_t old) {
  FollowUp guard(this);
  if (!guard) return;
  int16_t f = ScaleFlags();
  if (f & 2) {
    StoreScaleFlags(static_cast<int16_t>((f & ~8) | 4));
    OutputPaperRule(old);
  } else if (f & 8) {
    StoreScaleFlags(static_cast<int16_t>(f & ~6));
    OutputPaperRule(old);
  } else {
    StoreScaleFlags(0);
    StoreScalePercent(100);
    PaperRuleForScalingOff();
  }
  RecalcGeometry(1);
  LayoutRules();
}

void PropertyAccessor::SetScaleMode(int mode) {
  FollowUp guard(this);
  if (!guard) return;
  const int16_t old = ScaleFlags();
  if (mode == 2) {
    StoreScaleFlags(static_cast<int16_t>((old & ~8) | 6));
    OutputPaperRule(old);
  } else if (mode == 8) {
    StoreScaleFlags(static_cast<int16_t>((old & ~6) | 8));
    OutputPaperRule(old);
  } else {
    StoreScaleFlags(0);
    StoreScalePercent(100);
    PaperRuleForScalingOff();
  }
  RecalcGeometry(1);
  LayoutRules();
  StepwisePosterLimit();
}

void PropertyAccessor::OutputPaperRule(int16_t old) {
  if (!(old & 1)) {
    StoreOutputPaper(PaperSize());
  } else if (!(old & 0xA)) {
    const int region = RegionOfMeasurement();
    const int n = PaperCount();
    for (int j = 0; j < n && region; ++j)
      if (PaperIsRegionDefault(j, region)) {
        StoreOutputPaper(PaperI16(0, j));
        break;
      }
  }
  StoreScaleFlags(static_cast<int16_t>(ScaleFlags() | 1));
}

void PropertyAccessor::PaperRuleForScalingOff() {
  const int i = PaperIndex(), n = PaperCount();
  uint16_t mask;
  if (i < n)
    mask = static_cast<uint16_t>(PaperI16(6, i));
  else if (i - n < UserPapersInUse())
    mask = static_cast<uint16_t>(UserI16(6, i - n));
  else
    mask = static_cast<uint16_t>(PaperI16(6, FindPaperRecord(kUserSizePaper)));
  if (!(mask & SourceMaskOfCurrentSource())) SetPaperById(OutputPaper());
  StoreOutputPaper(PaperSize());
}

// --- Two-sided printing ----------------------------------------------------------------

void PropertyAccessor::OnTwoSidedChange() {
  FollowUp guard(this);
  if (!guard) return;
  if (!IsTwoSided()) {
    StoreFolded(static_cast<uint8_t>(Folded() & ~1u));
    SetMarginFlagBit(0);
    SetCollate(0);
    return;
  }
  SetCollate(1);
  SetRotate180(0);
  StoreSourceOption(0);
  if (IsPoster()) SetPagesPerSheet(1);
  BindingEdgeRule();
  if (Duplex() == 3)
    StoreBindingEdge(BindingEdge() == 1 ? 1 : 0);
  else if (Duplex() == 2)
    StoreBindingEdge(2);
  BindingLimits r = BindingRange();
  if (BindingMargin() >= r.low && BindingMargin() <= r.high) return;
  // The unit of the region first, then the low end of the range in it: a
  // low end taken in the old unit would be read in the new one.
  StoreBindingUnit(IsMetricRegion() ? 1 : 0);
  r = BindingRange();
  StoreBindingMargin(static_cast<uint16_t>(r.low));
}

void PropertyAccessor::BindingEdgeRule() {
  if (!IsFoldedTwoSided()) return;
  const bool tall = IsTallPage();
  if (tall && BindingEdge() == 2) {
    StoreBindingEdge(0);
    StoreDuplex(3);
    ClampBindingMargin(BindingRange().low);
  } else if (!tall && (BindingEdge() == 0 || BindingEdge() == 1)) {
    StoreBindingEdge(2);
    StoreDuplex(2);
    ClampBindingMargin(BindingRange().low);
  }
}

void PropertyAccessor::FoldedSetup() {
  FollowUp guard(this);
  if (!guard) return;
  StoreFolded(static_cast<uint8_t>(Folded() | 1));
  SetRotate180(0);
  SetPagesPerSheet(1);
  BindingEdgeRule();
  OnTwoSidedChange();
}

void PropertyAccessor::SetMarginFlagBit(int op) {
  int16_t f = MarginFlags();
  switch (op) {
    case 0:
      f &= ~1;
      break;
    case 1:
      f |= 1;
      break;
    case 2:
      f &= ~2;
      break;
    case 3:
      f |= 2;
      break;
    default:
      break;
  }
  StoreMarginFlags(f);
  RecalcGeometryAndFit();
}

}  // namespace quillent
