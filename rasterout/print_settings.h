// The job's print settings: the job record's copy with its option and flag
// bits unpacked, and the print mode resolved from the model tables (resource
// type 3000): the row of eight command words, the model family, the sixteen
// mode values, the two DR values, the top skip and the feed step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "helpers.h"
#include "module_binders.h"

namespace brostain {

// Ids of the model tables.
enum ModelTableId : int {
  kModeMatrix = 10001,
  kModeRows = 10002,
  kResolutionPairs = 10003,
  kModelFamily = 10004,
  kModeValueList0 = 10005,
  kModeValueList1 = 10006,
  kDirectModesGrey = 10007,
  kDirectModesOther = 10008,
  kModeValueSelector = 10009,
  kModeValueSelectorSource4 = 10010,
  kDrSelector = 10011,
  kTopSkip = 10012,
  kFeedStep = 10013,
};

// The job record as the library keeps it: 96 bytes read by offset. Only the
// 92 bytes of the record are ever copied; the four after them stay 0, so
// nothing past the caller's record is read and no pointer is taken from it.
struct JobBytes {
  static constexpr size_t kRecordSize = 92;
  static constexpr size_t kCopySize = 96;
  uint8_t bytes[kCopySize] = {};

  static JobBytes Copy(const void* record);
  int32_t I32(size_t offset) const { return ReadI32(bytes, offset); }
  int16_t I16(size_t offset) const { return ReadI16(bytes, offset); }
};

// Offsets of the job record's fields.
namespace job {
constexpr size_t kVersion = 0, kPixelKind = 2, kPrintKind = 6, kXRes = 10, kYRes = 14, kXOut = 18, kYOut = 22;
constexpr size_t kPaperWidth = 26, kPaperLength = 30, kPrintableWidth = 34, kPrintableHeight = 38;
constexpr size_t kAltWidth = 42, kAltHeight = 46, kLeftOffset = 50, kTopOffset = 54, kMedia = 58;
constexpr size_t kBitsPerDot = 62, kCopies = 66, kOptionBits = 70, kJobFlags = 74, kPaperSource = 82;
constexpr size_t kPaperId = 86, kConfiguration = 90;
}  // namespace job

// A model table's words, copied out of the resource (which is released at
// once). Every read is checked against the resource's real size.
class ModelTable {
 public:
  ModelTable(const ResourceSource& source, int id);
  bool present() const { return present_; }
  size_t size() const { return words_.size(); }
  bool has(size_t i) const { return i < words_.size(); }
  // "Load Resource Exception" for an index beyond the table.
  int16_t at(size_t i) const;

 private:
  bool present_ = false;
  std::vector<int16_t> words_;
};

class PrintSettings {
 public:
  // Resolves everything once; "Illegal Parameter Exception" for an unknown
  // print kind, a list selector above 2 or a resolution that is not
  // positive, "Load Resource Exception" for a missing or short table or no
  // mode.
  PrintSettings(const JobBytes& record, const ResourceSource& tables);
  virtual ~PrintSettings() = default;

  const JobBytes& record() const { return job_; }
  int plane_count() const { return plane_count_; }
  int o(int bit) const { return (options_ >> bit) & 1; }
  int f(int bit) const { return (flags_ >> bit) & 1; }
  uint16_t w(int i) const { return static_cast<uint16_t>(row_[i]); }
  int16_t ws(int i) const { return row_[i]; }
  bool w2(int bit) const { return (w(2) >> bit) & 1; }
  bool w3(int bit) const { return (w(3) >> bit) & 1; }
  int engine_bit() const { return w2(11); }
  int reduced() const { return o(0) && w(1) == 0; }
  int family() const { return family_; }
  int mode() const { return mode_; }
  int32_t mode_value(int i) const { return mode_values_[i]; }
  int32_t dr_value(int i) const { return dr_values_[i]; }
  int32_t top_skip_lines() const { return top_skip_lines_; }
  int32_t feed_step() const { return feed_step_; }
  int continuous() const { return f(0); }
  int alternate_area() const { return f(4); }
  void set_abort(int abort) { abort_ = abort ? 1 : 0; }
  int aborted() const { return abort_; }

  // The three model-family decisions, open for tests.
  static int32_t FamilyDecision(int family, int media, int paper, int x_out, int y_out, int print_kind, int o0,
                                int o2);
  static int32_t SecondFamilyDecision(int family, int media, int paper);
  static int32_t FamilyThirdValue(int family, int x_out, int y_out, uint16_t w0, int o0);

 protected:
  JobBytes job_;

 private:
  void ResolveRow(const ResourceSource& tables);
  void ResolveModeValues(const ResourceSource& tables);
  int32_t ListValue(const ResourceSource& tables, int id) const;

  int plane_count_ = 0;
  uint32_t options_ = 0;
  uint32_t flags_ = 0;
  int16_t row_[8] = {};
  int mode_ = 0;
  int family_ = 0;
  int32_t mode_values_[16];
  int32_t dr_values_[2] = {-1, -1};
  int32_t top_skip_lines_ = 0;
  int32_t feed_step_ = -1;
  int abort_ = 0;
};

// A selector table: the row whose key is `key` stores its values at the
// destinations the table names. A missing, short or oversized table, or a
// missing key, stores nothing; a destination outside 0..capacity-1 is skipped.
void ApplySelectorTable(const ModelTable& table, int key, int32_t* values, int capacity);

}  // namespace brostain
