// The accessor's field setters, record copies, derived queries, lists and
// the binding margin. The geometry, the rules and the settings selection are
// in page_geometry.cpp, consistency_rules.cpp and settings_selection.cpp.
#include "property_accessor.h"

#include <cstring>

#include "driver_items_link.h"
#include "follow_up.h"
#include "platform/win32.h"
#include "printer_data.h"

namespace quillent {

using namespace devdata;

// A refused entry does not raise depth_, so Leave may follow only an Enter that returned true;
// otherwise the count drifts downwards and the limit no longer holds.
bool PropertyAccessor::Enter() {
  if (depth_ >= kMaxFollowUpDepth) {
    guard_hit_ = true;
    return false;
  }
  ++depth_;
  if (depth_ > max_depth_) max_depth_ = depth_;
  return true;
}

// --- Table helpers ---------------------------------------------------------

int PropertyAccessor::HeaderCount(int item) const {
  int16_t v = 0;
  if (!dd_ || !dd_->HeaderItem(item, &v)) return 0;
  // The count is taken as unsigned: a stored 0xFFFF means 65535 records, not -1.
  return static_cast<uint16_t>(v);
}

// Answers the fallback itself when the query fails, so nothing a failed query may have left in v
// gets out. The other I16 helpers work the same way.
int16_t PropertyAccessor::PaperI16(int item, int index, int16_t fallback) const {
  int16_t v = fallback;
  if (!dd_ || !dd_->PaperItem(item, &v, index)) return fallback;
  return v;
}

int16_t PropertyAccessor::UserI16(int item, int index, int16_t fallback) const {
  int16_t v = fallback;
  if (!dd_ || !dd_->UserItem(item, &v, index)) return fallback;
  return v;
}

int32_t PropertyAccessor::SourceWord(int item, int index) const {
  // Items 1 and 0 are i16; the rule items answer the masked value itself.
  if (!dd_) return 0;
  if (item == 0 || item == 1) {
    int16_t v = 0;
    return dd_->SourceItem(item, &v, index) ? v : 0;
  }
  if (item == 4 || item == 12) {
    int32_t v = 0;
    return dd_->SourceItem(item, &v, index) ? v : 0;
  }
  // For the remaining items the query's return value is the answer, so no output pointer is
  // passed.
  return dd_->SourceItem(item, nullptr, index);
}

int16_t PropertyAccessor::ModeI16(int item, int index, int16_t fallback) const {
  int16_t v = fallback;
  if (!dd_ || !dd_->ModeItem(item, &v, index)) return fallback;
  return v;
}

uint32_t PropertyAccessor::ModeFlags(int index) const {
  int32_t v = 0;
  if (!dd_ || !dd_->ModeItem(23, &v, index)) return 0;
  return static_cast<uint32_t>(v);
}

int16_t PropertyAccessor::ModeOptionI16(int item, int index, int16_t fallback) const {
  int16_t v = fallback;
  if (!dd_ || !dd_->ModeOptionItem(item, &v, index)) return fallback;
  return v;
}

int PropertyAccessor::ModeOptionFor(int mode, int colour) const {
  // The first record that matches both the mode and the colour wins.
  const int n = ModeOptionCount();
  for (int i = 0; i < n; ++i)
    if (ModeOptionI16(0, i, -1) == mode && ModeOptionI16(1, i, -1) == colour) return i;
  return -1;
}

int16_t PropertyAccessor::SettingsI16(int item, int index, int16_t fallback) const {
  int16_t v = fallback;
  if (!dd_ || !dd_->SettingsItem(item, &v, index)) return fallback;
  return v;
}

int PropertyAccessor::SettingsCount(int group) const { return static_cast<uint16_t>(SettingsI16(group, 0, 0)); }

int PropertyAccessor::SettingsTotal() const { return static_cast<uint16_t>(SettingsI16(6, 0, 0)); }

int PropertyAccessor::UserPapersInUse() const {
  int n = UserI16(2, 0, 0);
  // The count is the file's own; never beyond the records held.
  if (n > UserPaperSlots()) n = UserPaperSlots();
  return n < 0 ? 0 : n;
}

int PropertyAccessor::FindPaperRecord(int16_t id) const {
  const int n = PaperCount();
  for (int i = 0; i < n; ++i)
    if (PaperHasId(id, i)) return i;
  return -1;
}

int PropertyAccessor::FindUserPaper(int16_t id) const {
  const int n = UserPapersInUse();
  for (int i = 0; i < n; ++i) {
    int16_t v = 0;
    // dd_ needs no test here: without device data there are no user paper slots, n is 0 and the
    // loop does not run. FindSource relies on its count in the same way.
    if (dd_->UserItem(3, &v, i) && v == id) return i;
  }
  return -1;
}

int PropertyAccessor::FindSource(int16_t id) const {
  const int n = SourceCount();
  for (int i = 0; i < n; ++i) {
    int16_t v = 0;
    if (dd_->SourceItem(0, &v, i) && v == id) return i;
  }
  return -1;
}

// --- Setters with follow-ups --------------------------------------------------

void PropertyAccessor::SetOrientation(int16_t v) {
  // Other values are dropped without a store or a new layout, so the field keeps its earlier
  // value.
  if (v != 1 && v != 2) return;
  StoreOrientation(v);
  RecalcLayout(0, 0);
}

// The number handed to OnPaperChange tells which field was stored: 12 the paper id, 13 the paper
// index, 14 the output paper. The source setters do likewise with 11 for the id and 15 for the
// index.
void PropertyAccessor::SetPaperById(int16_t id) {
  StorePaperSize(id);
  OnPaperChange(12);
}

void PropertyAccessor::SetColor(int16_t v) {
  StoreColor(v);
  RecalcLayout(9, 0);
}

void PropertyAccessor::SetSourceById(int16_t id, int arg) {
  // Read before the store, because the follow-up receives the earlier id. There is no test for an
  // equal id here: storing the same source again still runs the source rules, unlike
  // SetSourceIndex.
  const int16_t old = DefaultSource();
  StoreDefaultSource(id);
  OnSourceChange(11, old, arg);
}

void PropertyAccessor::SetSourceIndex(int16_t index, int arg) {
  const int16_t old = SourceIndex();
  if (old == index) return;
  StoreSourceIndex(index);
  OnSourceChange(15, old, arg);
}

void PropertyAccessor::SetPaperIndex(int16_t index) {
  StorePaperIndex(index);
  OnPaperChange(13);
}

void PropertyAccessor::SetOutputPaper(int16_t id) {
  StoreOutputPaper(id);
  OnPaperChange(14);
}

// The earlier count goes to the layout step along with the change, so it has to be read before the
// store; an unchanged count ends here.
void PropertyAccessor::SetPagesPerSheet(int16_t v) {
  const int16_t old = PagesPerSheet();
  if (old == v) return;
  StorePagesPerSheet(v);
  RecalcLayout(8, old);
}

void PropertyAccessor::SetSelectMode(int16_t v) {
  if (SelectMode() == v) return;
  StoreSelectMode(v);
  RecalcLayout(7, 0);
}

// Runs the scale follow-up even when the flags stay the same, and hands it the earlier flags for
// comparison.
void PropertyAccessor::SetScaleFlags(int16_t v) {
  const int16_t old = ScaleFlags();
  StoreScaleFlags(v);
  OnScaleModeChange(old);
}

void PropertyAccessor::SetPosterFlags(int32_t v) {
  StorePosterFlags(v);
  RecalcGeometryAndFit();
}

void PropertyAccessor::SetMarginFlags(int16_t v) {
  StoreMarginFlags(v);
  RecalcGeometryAndFit();
}

void PropertyAccessor::SetRotate180(uint16_t v) {
  StoreRotate180(v);
  RecalcGeometryAndFit();
}

void PropertyAccessor::SetPrintFlags(uint16_t v) {
  StorePrintFlags(v);
  RecalcGeometryAndFit();
}

void PropertyAccessor::SetCollate(int16_t v) {
  if (v == 0 || v == 1) StoreCollate(v);
}

void PropertyAccessor::ReplaceSettings(const uint8_t record[setting::kSize]) {
  // memmove and not memcpy, because the record may overlap the settings inside the same DEVMODE.
  std::memmove(settings(), record, setting::kSize);
  OnSettingsChange();
}

// Stores 1, 2 or 3 (anything else as 1). A source that forbids two-sided
// printing keeps simplex whatever is asked. Fixed point: dmDuplex equal to
// the value asked (or 1 on such a source); a second call with it returns at
// step 1.
void PropertyAccessor::SetDuplex(int16_t v) {
  // Taken before anything is stored, since the limits depend on the duplex mode and the binding
  // edge still in force.
  const BindingLimits r = BindingRange();
  if (Duplex() == v) return;
  FollowUp guard(this);
  if (!guard) return;
  DuplexSourceRule();
  // The equality test above uses the value as asked: with simplex stored, a 5 passes it, becomes 1
  // here and still runs the follow-ups.
  int16_t stored = (v >= 1 && v <= 3) ? v : 1;
  if (CurrentSourceItem(9)) {
    SetScaleMode(0xFFF0);
    stored = 1;
  }
  StoreDuplex(stored);
  // Going to simplex sets the margin to the lower limit of the former mode. ClampBindingMargin
  // measures the limits afresh, now without a binding edge, so the value stored can differ from
  // r.low.
  if (stored == 1) ClampBindingMargin(r.low);
  OnTwoSidedChange();
}

int PropertyAccessor::SetBindingMarginInch(int v) {
  // The unit is stored first because ClampBindingMargin picks its limits by it. Stored afterwards,
  // a margin in 0.01 inch would be held to the limits for 0.1 mm.
  StoreBindingUnit(0);
  // From 0.1 mm to 0.01 inch, with 127 as half the divisor for rounding: 254 gives 25527 / 254 =
  // 100. The 64-bit product keeps a large v from overflowing.
  const int converted = static_cast<int>((int64_t{v} * 100 + 127) / 254);
  ClampBindingMargin(converted);
  return converted;
}

int PropertyAccessor::SetBindingMarginMetric(int v) {
  StoreBindingUnit(1);
  // The reverse conversion: 100 (one inch) gives 25450 / 100 = 254, that is 25.4 mm.
  const int converted = static_cast<int>((int64_t{v} * 254 + 50) / 100);
  ClampBindingMargin(converted);
  return converted;
}

// --- Record copies ----------------------------------------------------------------

void PropertyAccessor::GetSettings(uint8_t out[setting::kSize]) const { std::memcpy(out, settings(), setting::kSize); }

// The record is fetched into a local copy first, so a failed query cannot leave half a record in
// the DEVMODE. Unlike ReplaceSettings this runs no follow-up; the caller has to bring the
// dependent fields into line.
int PropertyAccessor::LoadSettingsRecord(int index) {
  uint8_t rec[setting::kSize];
  if (!dd_ || !dd_->SettingsItem(21, rec, index)) return 0;
  std::memcpy(settings(), rec, sizeof(rec));
  return 1;
}

int PropertyAccessor::LoadUserSettingsRecord(int index) {
  uint8_t rec[setting::kSize];
  if (!dd_ || !dd_->UserItem(17, rec, index)) return 0;
  std::memcpy(settings(), rec, sizeof(rec));
  return 1;
}

int PropertyAccessor::SetModeFromTable(int index) {
  int16_t v = 0;
  if (!dd_ || !dd_->ModeItem(3, &v, index)) return 0;
  StoreSettingResolutionMode(v);
  return 1;
}

int PropertyAccessor::LoadWatermarkSize(int n) {
  int16_t v = 0;
  if (!dd_ || !dd_->WatermarkItem(15, &v, n)) return 0;
  StoreWatermarkSize(v);
  return 1;
}

int PropertyAccessor::LoadWatermarkPosition(int n) {
  int16_t v = 0;
  if (!dd_ || !dd_->WatermarkItem(13, &v, n)) return 0;
  StoreWatermarkPosition(v);
  return 1;
}

int PropertyAccessor::LoadWatermarkOn(int n) {
  int16_t v = 0;
  if (!dd_ || !dd_->WatermarkItem(16, &v, n)) return 0;
  StoreWatermarkOn(v);
  return 1;
}

int PropertyAccessor::LoadWatermarkRect(int n) {
  int32_t r[4];
  if (!dd_ || !dd_->WatermarkItem(14, r, n)) return 0;
  StoreWatermarkRect(r);
  return 1;
}

// --- Derived queries ------------------------------------------------------------------

bool PropertyAccessor::IsUserSettings() const { return SettingId() >= SettingsTotal(); }

// Indexes from PaperCount() on stand for user papers: with 50 paper records, index 52 is user
// paper 2, as UserPaperIndex computes it.
bool PropertyAccessor::IsUserPaper() const { return PaperIndex() >= PaperCount(); }

int PropertyAccessor::UserPaperIndex() const { return PaperIndex() - PaperCount(); }

int PropertyAccessor::OutputPaperRank() const {
  const int i = FindPaperRecord(OutputPaper());
  return i < 0 ? 0 : i - PaperCount();
}

// True for an upright sheet in portrait and for a wide sheet in landscape; a square sheet counts
// as tall only in portrait.
bool PropertyAccessor::IsTallPage() const {
  const int16_t w = PaperWidth(), l = PaperLength(), o = Orientation();
  return (w < l && o == 1) || (l < w && o == 2) || (w == l && o == 1);
}

int32_t PropertyAccessor::CurrentSourceItem(int k) const { return SourceWord(k, SourceIndex()); }

// Colour value 2 reads item 6 of the mode record and any other value item 7; -1 means that the
// record is not there.
int PropertyAccessor::CurrentModeOption() const { return ModeI16(Color() == 2 ? 6 : 7, SettingModeIndex(), -1); }

// Custom settings name their mode themselves; a record that is not there
// (an id from a file beyond the tables) falls back on the DEVMODE's own.
int PropertyAccessor::CurrentModeIndex() const {
  const int16_t id = SettingId();
  // Tested before IsUserSettings, which would also hold for 1000 in a table of up to 1000 records.
  // With 40 records, id 42 reads user record 2 and id 39 the last record of the table.
  if (id == kCustomSettings) return SettingModeIndex();
  if (IsUserSettings()) return UserI16(15, id - SettingsTotal(), SettingModeIndex());
  return SettingsI16(10, id, SettingModeIndex());
}

bool PropertyAccessor::PaperHasSourceBits(int index, uint32_t mask) const {
  return (static_cast<uint16_t>(PaperI16(6, index)) & mask) != 0;
}

bool PropertyAccessor::UserPaperHasSourceBits(int index, uint32_t mask) const {
  return (static_cast<uint16_t>(UserI16(6, index)) & mask) != 0;
}

bool PropertyAccessor::PaperIsRegionDefault(int index, int region) const {
  int16_t v = 0;
  return dd_ && dd_->PaperItem(1, &v, index) && v == region;
}

bool PropertyAccessor::PaperHasId(int16_t id, int index) const {
  int16_t v = 0;
  return dd_ && dd_->PaperItem(0, &v, index) && v == id;
}

// Two mask bits per source: sources beyond the 16-bit masks have none.
uint32_t PropertyAccessor::SourceMaskOfCurrentSource() const {
  const int i = SourceCount() ? FindSource(DefaultSource()) : -1;
  // Without a source table, or with an id that is not in it, the mask of the first source is used.
  if (i < 0) return 1;
  // Source 3 gives 1 << 6 = 0x40. From source 8 on the bit lies above the 16 bits of a paper's
  // mask, so no paper matches; the limit of 16 keeps the shift below the width of the word.
  return i < 16 ? 1u << (2 * i) : 0u;
}

bool PropertyAccessor::PrinterHasOptionalSources() const {
  if (!dd_ || !dd_->HeaderItem(1, nullptr)) return false;
  uint8_t reply[112] = {};
  DWORD size = 0;
  const std::string printer = DeviceName();
  // The value that QueryPrinterConfiguration writes. One larger than these 112 bytes fails to read
  // and counts as no optional sources.
  if (ReadPrinterData(printer.c_str(), "OVCNF3Data", reply, sizeof(reply), &size) != ERROR_SUCCESS) return false;
  // The word at offset 60 ends at byte 64, so a shorter value does not contain it.
  if (size < 64) return false;
  return GetI32(reply, 60) == 1;
}

// --- Lists ----------------------------------------------------------------------------

int PropertyAccessor::ListSourceIds(int16_t* out) const {
  const bool optional = PrinterHasOptionalSources();
  int n = 0;
  const int count = SourceCount();
  for (int i = 0; i < count; ++i) {
    // Sources with item 14 set are listed only when the printer reports its optional sources. The
    // skip comes before the count, so the ids in out are packed without gaps and a call with null
    // returns the same number.
    if (SourceWord(14, i) && !optional) continue;
    if (out) out[n] = static_cast<int16_t>(SourceWord(0, i));
    ++n;
  }
  return n;
}

int PropertyAccessor::ListPaperIdsForSource(int16_t* out) const {
  const uint32_t bit = SourceMaskOfCurrentSource();
  // With with_user at 0 only the paper records are counted, so the result agrees with the number
  // of ids the loop below would store.
  if (!out) return CountPapers(PaperCount() + UserPapersInUse(), bit, 0);
  int n = 0;
  const int count = PaperCount();
  for (int i = 0; i < count; ++i)
    if (PaperHasSourceBits(i, bit)) out[n++] = PaperI16(0, i);
  return n;
}

int PropertyAccessor::CountPapers(int total, uint32_t mask, int with_user) const {
  int n = 0;
  const int count = PaperCount();
  for (int i = 0; i < count; ++i) n += PaperHasSourceBits(i, mask);
  if (with_user == 1) {
    // total covers both kinds, and what exceeds the paper records is taken as user papers; a total
    // below the record count adds none.
    const int users = total - count;
    for (int i = 0; i < users && i < UserPaperSlots(); ++i) n += UserPaperHasSourceBits(i, mask);
  }
  return n;
}

int PropertyAccessor::SizeLimits(int kind, int32_t out[2]) const {
  const int source = FindSource(DefaultSource());
  // The answer is 1 even here, where out has not been written, so the caller should set out
  // beforehand.
  if (!dd_) return 1;
  if (FindPaperRecord(PaperSize()) >= 0 || FindUserPaper(PaperSize()) >= 0)
    dd_->SourceItem(kind, out, source);
  else
    dd_->SourceItem(2, out, source);
  return 1;
}

int PropertyAccessor::DriverItemString(const DriverItemsLink* link, int id, char* buffer, size_t size) const {
  if (!buffer || size == 0) return 0;
  // Ended before anything can fail, so the caller finds an empty string after a refusal.
  buffer[0] = '\0';
  std::string value;
  if (link) {
    value = link->Item(id);
  } else {
    const std::string printer = DeviceName(), model = ModelName();
    // The link lives only in this block; the item is copied to value before the link goes.
    DriverItemsLink own(printer.c_str(), model.c_str());
    value = own.Item(id);
  }
  // The terminator counts as well: ten characters need a buffer of 11 bytes. A longer item is
  // refused whole, not cut.
  if (value.size() + 1 > size) return 0;
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  return 1;
}

// --- Region and binding margin -----------------------------------------------------------

namespace {
std::string MeasurementValue() {
  // Room for two characters and the terminator, so that a setting such as "12" is not cut down to
  // "1" and taken for the inch region. A missing entry reads as "0".
  char value[3] = {};
  GetProfileStringA("intl", "iMeasure", "0", value, sizeof(value));
  return value;
}
}  // namespace

int PropertyAccessor::IsMetricRegion() { return MeasurementValue() == "1" ? 0 : 1; }

int PropertyAccessor::RegionOfMeasurement() {
  const std::string v = MeasurementValue();
  return v == "0" ? 1 : v == "1" ? 2 : 0;
}

// The edge margin that the binding margin may not undercut. The margins are
// those of the output paper before any binding margin is added: the range
// would otherwise grow with the margin it limits.
BindingLimits PropertyAccessor::BindingRange() const {
  const bool metric = IsMetricUnit();
  const BindingLimits fixed = metric ? BindingLimits{30, 300} : BindingLimits{12, 118};
  if (IsFoldedTwoSided()) return fixed;
  const PaperMarginSet set = PaperMarginsWithoutBinding(OutputPaper(), 1);
  const int32_t* mg = set.margins;  // left, top, right, bottom
  const bool landscape = Orientation() == 2;
  const bool folded = IsFoldedTwoSided();
  int32_t m;
  // In landscape the edges are turned against the paper, so binding edge 0 is limited by the
  // paper's top margin. In simplex no IsBindingEdge test holds, and the last branch applies.
  if (IsBindingEdge(0))
    m = (landscape || folded) ? mg[1] : mg[0];
  else if (IsBindingEdge(1))
    m = (landscape || folded) ? mg[3] : mg[2];
  else if (IsBindingEdge(2))
    m = landscape ? mg[0] : (folded ? mg[0] : mg[1]);
  else
    m = (landscape || folded) ? mg[1] : mg[0];
  // From 1/360 inch to 0.1 mm, rounded: a margin of 60 gives 15420 / 360 = 42, and w below becomes
  // 4327 / 254 = 17. The limits are then 42 to 300 in metric units or 17 to 118 in 0.01 inch.
  const int64_t v = (static_cast<int64_t>(m) * 254 + 180) / 360;
  if (v < 30) return fixed;
  const int w = static_cast<int>((v * 100 + 127) / 254);
  if (v <= 300) return metric ? BindingLimits{static_cast<int>(v), 300} : BindingLimits{w, 118};
  // An edge margin above 30 mm leaves a single permitted value: 500 gives v = 353 and w = 139, and
  // both limits are set to it.
  return metric ? BindingLimits{static_cast<int>(v), static_cast<int>(v)} : BindingLimits{w, w};
}

void PropertyAccessor::ClampBindingMargin(int x) {
  const BindingLimits r = BindingRange();
  // Only the low 16 bits count, so -1 is read as 65535 and ends at the upper limit.
  int v = static_cast<uint16_t>(x);
  if (v < r.low) v = r.low;
  if (v > r.high) v = r.high;
  StoreBindingMargin(static_cast<uint16_t>(v));
}

}  // namespace quillent
