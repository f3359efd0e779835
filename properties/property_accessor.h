// The property accessor: one per export call, wrapping the DEVMODE of a
// property block together with its device data. It reads and stores every
// field (DevModeView), answers the questions that combine a field with the
// device tables, and runs the follow-ups a change of setting brings: the
// consistency rules (source, paper, scale mode, two-sided printing), the
// choice of settings record and print mode, and the page geometry in dots.
//
// The follow-ups call each other (a setter runs a rule, the rule calls
// setters). Every chain ends: each rule stores its results and calls further
// setters only with values that are already fixed points of those setters
// (the comments at each rule say which), and the setters that could restart
// a chain run their follow-up only when the value really changes. As a last
// guard the nesting is counted, and a follow-up nested deeper than
// kMaxFollowUpDepth is skipped (the tests check that no input gets there).
//
// Bad input: the DEVMODE may come from a file. Every index and count in it
// is checked against the device data before it is used (the numbered queries
// refuse indexes outside their tables, and every result has a default when a
// query answers 0), divisions by values from the file or the tables are
// guarded, and text fields are read and stored with bounds.
#pragma once

#include <cstdint>
#include <string>

#include "device_data.h"
#include "devmode_view.h"

namespace quillent {

class DriverItemsLink;

// The page in dots, as the geometry computes it (a temporary record).
struct PageGeometry {
  int32_t out_size[2] = {};
  int32_t out_margins[4] = {};
  int32_t margin_shift = 0;
  int32_t binding_add[4] = {};
  int32_t doc_size[2] = {};
  int32_t doc_margins[4] = {};
  int32_t draw_size[2] = {};
  int32_t draw_margins[4] = {};
  int32_t draw_dpi[2] = {};
  int32_t extent[2] = {};
};

// A paper's margins in 1/360 inch, with the binding additions and the shift
// of the equal-margins rule.
struct PaperMarginSet {
  int32_t margins[4] = {};  // left, top, right, bottom
  int32_t binding_add[4] = {};
  int32_t shift = 0;
};

struct BindingLimits {
  int low = 0;
  int high = 0;
};

class PropertyAccessor : public DevModeView {
 public:
  static constexpr int kMaxFollowUpDepth = 24;
  static constexpr int16_t kCustomSettings = 1000;
  static constexpr int16_t kUserSizePaper = 256;

  // `devmode` holds devmode::kSize bytes; `device_data` may be null and set
  // later. The accessor owns neither.
  PropertyAccessor(uint8_t* devmode, DeviceData* device_data) : DevModeView(devmode), dd_(device_data) {}

  void SetDeviceData(DeviceData* device_data) { dd_ = device_data; }
  DeviceData* device_data() const { return dd_; }
  void SetScratch(int16_t v) { scratch_ = v; }

  // The deepest nesting of follow-ups seen so far, and whether the guard
  // ever had to cut a chain (for the tests).
  int max_depth_seen() const { return max_depth_; }
  bool depth_guard_hit() const { return guard_hit_; }

  // --- Setters with follow-ups ------------------------------------------
  void SetOrientation(int16_t v);
  void SetPaperById(int16_t id);
  void SetDocumentPaperSize(int16_t id) { StorePaperSize(id); }
  void SetColor(int16_t v);
  void SetSourceById(int16_t id, int arg);
  void SetSourceIndex(int16_t index, int arg);
  void SetPaperIndex(int16_t index);
  void SetOutputPaper(int16_t id);
  void SetPagesPerSheet(int16_t v);
  void SetSelectMode(int16_t v);
  void SetScaleFlags(int16_t v);
  void SetPosterFlags(int32_t v);
  void SetMarginFlags(int16_t v);
  void SetRotate180(uint16_t v);
  void SetPrintFlags(uint16_t v);
  void SetDuplex(int16_t v);
  void SetCollate(int16_t v);
  // The 86 bytes at 392, then the settings follow-up.
  void ReplaceSettings(const uint8_t record[devdata::setting::kSize]);
  // Store the unit (0 = 0.01 inch, 1 = 0.1 mm) and the margin converted from
  // the other unit and clamped; return the converted value before clamping.
  int SetBindingMarginInch(int v);
  int SetBindingMarginMetric(int v);

  // --- Copies of records ---------------------------------------------------
  void GetSettings(uint8_t out[devdata::setting::kSize]) const;
  // Each answers 1 when the record was there and copied, 0 (DEVMODE as it
  // was) when the index lies outside its table.
  int LoadSettingsRecord(int index);
  int LoadUserSettingsRecord(int index);
  int SetModeFromTable(int index);
  int LoadWatermarkSize(int n);
  int LoadWatermarkPosition(int n);
  int LoadWatermarkOn(int n);
  int LoadWatermarkRect(int n);

  // --- Derived queries ---------------------------------------------------------
  bool IsTwoSided() const { return Duplex() == 2 || Duplex() == 3; }
  bool IsPlainTwoSided() const { return IsTwoSided() && !(Folded() & 1); }
  bool IsFoldedTwoSided() const { return IsTwoSided() && (Folded() & 1); }
  bool IsBindingEdge(int e) const { return IsTwoSided() && BindingEdge() == e; }
  bool IsInchUnit() const { return BindingUnit() == 0; }
  bool IsMetricUnit() const { return BindingUnit() == 1; }
  bool IsPoster() const { return PagesPerSheet() < 0; }
  bool TwoUpFlag8() const { return (TwoUpFlags() & 0x100) != 0; }
  bool IsUserSettings() const;
  bool IsUserPaper() const;
  int UserPaperIndex() const;
  int OutputPaperRank() const;
  bool IsTallPage() const;
  // Source item k of the record at drvSourceIndex (0 when it is not there).
  int32_t CurrentSourceItem(int k) const;
  int CurrentModeOption() const;
  int CurrentModeIndex() const;
  bool PaperHasSourceBits(int index, uint32_t mask) const;
  bool UserPaperHasSourceBits(int index, uint32_t mask) const;
  bool PaperIsRegionDefault(int index, int region) const;
  bool PaperHasId(int16_t id, int index) const;
  uint32_t SourceMaskOfCurrentSource() const;
  bool PrinterHasOptionalSources() const;

  // --- Lists -----------------------------------------------------------------
  // `out` holds one i16 per source / paper record (or is null: count only).
  int ListSourceIds(int16_t* out) const;
  int ListPaperIdsForSource(int16_t* out) const;
  int CountPapers(int total, uint32_t mask, int with_user) const;
  // Source item `kind` (2 maximum, 3 minimum size) of the current source for
  // the current paper, into out[2]; 1.
  int SizeLimits(int kind, int32_t out[2]) const;
  // Driver item `id` into buffer (`size` bytes, always ended); items longer
  // than the buffer are refused (empty buffer, result 0). With a null link
  // the items of (dmDeviceName, drvModelName) are opened and closed here.
  int DriverItemString(const DriverItemsLink* link, int id, char* buffer, size_t size) const;

  // --- Region and binding margin ----------------------------------------------
  // WIN.INI "intl" "iMeasure": "1" is the inch region (0), anything else 1.
  static int IsMetricRegion();
  // The paper region of the measurement setting: 1 metric ("0"), 2 inch
  // ("1"), 0 for any other value.
  static int RegionOfMeasurement();
  BindingLimits BindingRange() const;
  void ClampBindingMargin(int x);

  // --- Page geometry and layout -----------------------------------------------
  void RecalcLayout(int type, int arg);
  void RecalcGeometry(int how = 1);
  int RecalcGeometryAndFit();
  void SetupResolution();
  // Paper size in 1/360 inch for an id and kind (0 document, 1 output paper).
  void PaperSizeById(int16_t id, int kind, int32_t out[2]) const;
  PaperMarginSet PaperMargins(int16_t id, int kind) const;
  // The same without the binding margin of two-sided printing.
  PaperMarginSet PaperMarginsWithoutBinding(int16_t id, int kind) const;
  // The paper without device data (kind 255): size in 1/360 inch from the
  // public length and width, fixed margins.
  void PaperWithoutDeviceData(int32_t size[2], int32_t margins[4]) const;
  int32_t BindingMarginDots360() const;
  int PaperClassOfCurrentPaper() const;
  int PaperClassOfOutputPaper() const;
  int LayoutCode() const;
  // Computes the page for the DEVMODE as it is; false when the page
  // resolution is not positive (nothing can be computed in dots).
  bool ComputeGeometry(PageGeometry* g) const;
  // The large-page rule: the new percent, or 0 when it does not apply.
  int LargePageRule();
  void LayoutRules();
  void SetArrangement(int a);

  // --- Watermark ------------------------------------------------------------------
  void CheckWatermark();
  void SelectWatermark(int n);
  // Reads the picture's header into drvWatermarkAspect; false (and the
  // watermark off) when the picture cannot be read.
  bool WatermarkAspect();
  void PlaceWatermark();

  // --- Consistency rules ----------------------------------------------------------
  void OnSourceChange(int kind, int old, int arg);
  void OnPaperChange(int kind);
  void OnScaleModeChange(int16_t old);
  void SetScaleMode(int mode);
  void OnTwoSidedChange();
  void FoldedSetup();
  void BindingEdgeRule();
  int PosterLimit() const;
  void ApplyPosterLimit();
  void StepwisePosterLimit();
  void SourcePrintFlags();
  int DuplexSourceRule();
  void InkRule();
  void SetMarginFlagBit(int op);
  void UserSizeCheck();
  void PaperCheck();
  void OutputPaperCheck();
  void OutputPaperRule(int16_t old);
  void PaperRuleForScalingOff();

  // --- Settings selection -----------------------------------------------------------
  void ApplySettingChange(int kind, int value);
  void OnModeChange(int type, int value);
  void PickGroupA(int value, int type);
  void PickGroupB(int value, int type);
  void PickGroupC(int value, int type);
  void PickGroupAByColourMedia(int colour, int media);
  // 0 for an exact match, 1 when the best candidate (or the default) was taken.
  int FindMode(uint32_t mask, uint32_t bits, int media, int map_value, int mark, int fallback);
  void FindModeForMedia(int media);
  void ApplyModeFromSettings();
  void MediaFromMode();
  void OnSettingsChange();
  void ModeIndexCheck();

  // --- Table sizes (0 when the store is not loaded) ----------------------------------
  int PaperCount() const { return HeaderCount(10); }
  int SourceCount() const { return HeaderCount(11); }
  int MediaMapCount() const { return HeaderCount(12); }
  int MediaCount() const { return HeaderCount(13); }
  int HalftoneCount() const { return HeaderCount(14); }
  int ModeCount() const { return HeaderCount(15); }
  int ModeOptionCount() const { return HeaderCount(16); }
  int UserPapersInUse() const;
  int UserPaperSlots() const { return dd_ ? dd_->user_paper_slots() : 0; }
  int SettingsCount(int group) const;  // 0 A, 1 B, 2 C
  int SettingsTotal() const;           // A+B+C

  // Index of a paper record / in-use user paper / source with that id, or -1.
  int FindPaperRecord(int16_t id) const;
  int FindUserPaper(int16_t id) const;
  int FindSource(int16_t id) const;

 private:
  friend class FollowUp;

  int HeaderCount(int item) const;
  int16_t PaperI16(int item, int index, int16_t fallback = 0) const;
  int16_t UserI16(int item, int index, int16_t fallback = 0) const;
  int32_t SourceWord(int item, int index) const;
  int16_t ModeI16(int item, int index, int16_t fallback = 0) const;
  uint32_t ModeFlags(int index) const;
  int16_t ModeOptionI16(int item, int index, int16_t fallback = 0) const;
  int ModeOptionFor(int mode, int colour) const;
  int16_t SettingsI16(int item, int index, int16_t fallback) const;
  // The size of user paper i in 1/360 inch from its own unit.
  bool UserPaperSize360(int index, int32_t out[2]) const;
  void UserSize360(int unit, int32_t out[2]) const;
  // The page in dots of one paper and kind.
  void PaperInDots(int16_t id, int kind, int32_t size[2], PaperMarginSet* m) const;
  void Scaler(int code, const int32_t ad[2], const int32_t ao[2], PageGeometry* g) const;
  void ChoosePaper(int index);
  void ChooseRegionPaper(int index);
  void SubModeRule();
  void SourceRules(int arg);
  void DitherAndMediaFromMode();
  int SettingKey(int item, int index) const { return SettingsI16(item, index, -1); }
  void ColourStep(int b, int type);
  void MediaStep(int b);
  void ColourCounterpart(int b);
  void ModeOptionRules(int record);
  void ModeFeatureBits(int mode);
  void FeatureRuleAB(int t);
  void FeatureRuleC(int t);
  void FeatureRuleD();
  void ColourMatchingKind(int v);
  void FeatureKind(int kind, int v);
  void SettingsByNumber(int n);
  void OrientationFollowUp();
  void PagesPerSheetFollowUp(int old);
  bool Enter();
  void Leave() { --depth_; }

  DeviceData* dd_;
  int16_t scratch_ = 0;
  int depth_ = 0;
  int max_depth_ = 0;
  bool guard_hit_ = false;
};

}  // namespace quillent
