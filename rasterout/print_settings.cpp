/*
 * Turns a job record and the model's resource tables into the settings the rest of the job reads.
 * The constructor checks the print kind and resolutions, unpacks the option and flag bits, then
 * finds a print mode and its row of command words. Bits in that row then decide where the mode
 * values come from, so the row must be resolved before the values. Required tables that are absent
 * or too short raise a failure, while selector tables, the top skip and the feed step fall back to
 * defaults.
 */
#include "print_settings.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "raster_failure.h"

namespace brostain {

JobBytes JobBytes::Copy(const void* record) {
  JobBytes j;
  std::memcpy(j.bytes, record, kRecordSize);
  return j;
}

ModelTable::ModelTable(const ResourceSource& source, int id) {
  HeldResource held(source, id, 3000);
  if (!held) return;
  present_ = true;
  const ResourceBytes& b = held.bytes();
  // An odd last byte is dropped. An absent resource leaves the table empty, so at() fails for
  // every index.
  words_.resize(b.size / 2);
  for (size_t i = 0; i < words_.size(); ++i) words_[i] = ReadI16(b.data, 2 * i);
}

int16_t ModelTable::at(size_t i) const {
  if (i >= words_.size()) Fail(kLoadResourceFailure);
  return words_[i];
}

namespace {

int PlaneCount(int print_kind) {
  switch (print_kind) {
    case 0: return 1;
    case 1: return 4;
    case 2: return 3;
    case 3: return 6;
    case 4: return 7;
  }
  Fail(kIllegalParameterFailure);
}

// The built-in key lists of the mode-value tables.
constexpr int16_t kMediaList01[] = {0, 1, 2, 23, 5, 4, 3, 6};
constexpr int16_t kMediaList2[] = {0, 1, 2, 15, 23, 5, 4, 3, 6, 14, 18};
constexpr int16_t kPaperList0[] = {5,   1,   9,   11,  13,  7,   266, 270, 269, 260, 267, 268, 278, 279,
                                   263, 264, 20,  31,  27,  271, 274, 275, 276, 277, 272, 273, 256};
constexpr int16_t kPaperList1[] = {5,   1,   258, 8,   9,   11,  12,  13,  7,   266, 262, 270, 269, 260, 267, 268,
                                   278, 279, 263, 264, 20,  31,  27,  271, 274, 275, 276, 277, 272, 273, 256};
constexpr int16_t kPaperList2[] = {5,   1,   258, 8,   9,   11,  12,  13,  7,   266, 262, 270,
                                   269, 260, 267, 268, 278, 279, 263, 264, 20,  31,  27,  271,
                                   274, 275, 276, 277, 272, 273, 280, 281, 282, 256};

// The position of `v` in the list, or the last position.
template <class Get>
size_t PositionOrLast(size_t n, int v, Get get) {
  // The first match wins. The list must not be empty, or n - 1 would wrap around; ListValue
  // rejects empty lists beforehand.
  for (size_t i = 0; i < n; ++i) {
    if (get(i) == v) return i;
  }
  return n - 1;
}

}  // namespace

PrintSettings::PrintSettings(const JobBytes& record, const ResourceSource& tables) : job_(record) {
  plane_count_ = PlaneCount(job_.I32(job::kPrintKind));
  // Every resolution divides somewhere in the command sequences and the
  // geometry: none may be 0.
  for (size_t off : {job::kXRes, job::kYRes, job::kXOut, job::kYOut}) {
    if (job_.I32(off) <= 0) Fail(kIllegalParameterFailure);
  }
  // Only option bits 0 to 2 and flag bits 0 to 17 are kept, so o() and f() read 0 for higher bits.
  options_ = static_cast<uint32_t>(job_.I32(job::kOptionBits)) & 7u;
  flags_ = static_cast<uint32_t>(job_.I32(job::kJobFlags)) & 0x3FFFFu;
  // Selector tables may fill only some of the sixteen values; the others keep -1.
  std::fill(std::begin(mode_values_), std::end(mode_values_), -1);
  // Uses options_, so it follows the unpacking above, and it sets row_ and family_, which
  // ResolveModeValues reads.
  ResolveRow(tables);
  ResolveModeValues(tables);
}

void PrintSettings::ResolveRow(const ResourceSource& tables) {
  const int print_kind = job_.I32(job::kPrintKind);
  const int media = job_.I32(job::kMedia);
  const int x_out = job_.I32(job::kXOut), y_out = job_.I32(job::kYOut);
  const int bits = job_.I32(job::kBitsPerDot);
  int mode = -1;
  bool found = false;

  // 1. The direct choice.
  const ModelTable direct(tables, print_kind == 0 ? kDirectModesGrey : kDirectModesOther);
  if (direct.present()) {
    // Word 0 is the row count and word 1 the row length; rows start at word 2. A row holds six
    // keys followed by its mode, hence the minimum length of 7.
    const int rows = direct.at(0), length = direct.at(1);
    if (rows < 0 || (rows > 0 && length < 7)) Fail(kLoadResourceFailure);
    // The last word of the rows is 2 + rows * length - 1: three rows of 7 need index 22.
    if (rows > 0 && !direct.has(1 + static_cast<size_t>(rows) * length)) Fail(kLoadResourceFailure);
    const int keys[6] = {media, x_out, y_out, o(0), o(1), bits};
    for (int r = 0; r < rows && !found; ++r) {
      const size_t base = 2 + static_cast<size_t>(r) * length;
      bool match = true;
      for (int k = 0; k < 6 && match; ++k) {
        const int cell = direct.at(base + k);
        // A cell of -1 matches any key.
        match = cell == -1 || cell == keys[k];
      }
      // A matching row whose mode is -1 is passed over, and the search goes on with the rows after
      // it.
      if (match && direct.at(base + 6) != -1) {
        mode = direct.at(base + 6);
        found = true;
      }
    }
  }

  // 2. The resolution index into the mode matrix.
  if (!found) {
    const ModelTable pairs(tables, kResolutionPairs);
    const ModelTable matrix(tables, kModeMatrix);
    if (!pairs.present() || !matrix.present()) Fail(kLoadResourceFailure);
    const int count = pairs.at(0);
    int index = -1;
    // The pairs follow the count word, x before y; the first equal pair gives the index.
    for (int i = 0; i < count && index < 0; ++i) {
      if (pairs.at(1 + 2 * static_cast<size_t>(i)) == x_out && pairs.at(2 + 2 * static_cast<size_t>(i)) == y_out) {
        index = i;
      }
    }
    const int groups_rows = matrix.at(1), columns = matrix.at(2);
    // Media is a column of the matrix and the index a row of its group.
    if (index < 0 || media < 0 || media >= columns || index >= groups_rows) Fail(kLoadResourceFailure);
    // The matrix holds three groups of rows: without option 0, with option 0 alone, and with
    // options 0 and 1.
    const int s = !o(0) ? 0 : (!o(1) ? 1 : 2);
    // With 4 columns, 5 rows per group, media 2, index 1 and group 2, the word is 3 + 2 + 4 * (1 +
    // 10) = 49.
    mode = matrix.at(3 + static_cast<size_t>(media) +
                     static_cast<size_t>(columns) * (static_cast<size_t>(index) + static_cast<size_t>(s) * groups_rows));
    if (mode == -1) Fail(kLoadResourceFailure);
  }

  // 3. The row of the mode.
  const ModelTable rows(tables, kModeRows);
  if (!rows.present()) Fail(kLoadResourceFailure);
  const int group = rows.at(1), length = rows.at(2);
  if (mode < 1 || mode > group || length < 1) Fail(kLoadResourceFailure);
  // Modes count from 1. Rows for print kind 0 come first, followed by an equally long group for
  // the other kinds. With length 8, group 10, mode 3 and print kind 1, the row starts at 3 + 8 *
  // (10 + 3 - 1) = 99.
  const size_t start =
      3 + static_cast<size_t>(length) * (static_cast<size_t>(print_kind != 0) * group + static_cast<size_t>(mode) - 1);
  if (!rows.has(start + length - 1)) Fail(kLoadResourceFailure);
  // A row shorter than eight words is filled up with 0, so tests of bits in the absent words read
  // as off.
  for (int i = 0; i < 8; ++i) row_[i] = i < length ? rows.at(start + i) : 0;
  mode_ = mode;

  // 4. The model family.
  const ModelTable family(tables, kModelFamily);
  if (!family.present()) Fail(kLoadResourceFailure);
  family_ = family.at(0);
}

// Looks up one value by media and paper. A first word of -1 means the table brings its own key
// lists, each preceded by its length; 0 to 2 picks built-in lists, and the values then start at
// word 1. A media or paper not listed takes the last position of its list.
int32_t PrintSettings::ListValue(const ResourceSource& tables, int id) const {
  const ModelTable t(tables, id);
  if (!t.present()) Fail(kLoadResourceFailure);
  const int media = job_.I32(job::kMedia), paper = job_.I32(job::kPaperId);
  const int k = t.at(0);
  size_t mi = 0, pi = 0, r = 0, q = 0, values = 0;
  if (k == -1) {
    r = static_cast<uint16_t>(t.at(1));
    const size_t q_at = 2 + r;
    q = static_cast<uint16_t>(t.at(q_at));
    if (r == 0 || q == 0) Fail(kLoadResourceFailure);
    mi = PositionOrLast(r, media, [&](size_t i) { return t.at(2 + i); });
    pi = PositionOrLast(q, paper, [&](size_t i) { return t.at(q_at + 1 + i); });
    values = q_at + 1 + q;
  } else if (k >= 0 && k <= 2) {
    const int16_t* media_list = k == 2 ? kMediaList2 : kMediaList01;
    r = k == 2 ? std::size(kMediaList2) : std::size(kMediaList01);
    const int16_t* paper_list = k == 0 ? kPaperList0 : (k == 1 ? kPaperList1 : kPaperList2);
    q = k == 0 ? std::size(kPaperList0) : (k == 1 ? std::size(kPaperList1) : std::size(kPaperList2));
    mi = PositionOrLast(r, media, [&](size_t i) { return media_list[i]; });
    pi = PositionOrLast(q, paper, [&](size_t i) { return paper_list[i]; });
    values = 1;
  } else {
    Fail(kIllegalParameterFailure);
  }
  // The whole values matrix must lie in the table.
  if (!t.has(values + r * q - 1)) Fail(kLoadResourceFailure);
  // Media varies fastest. With selector 0, media 5 is at position 4 of 8 and paper 9 at position
  // 2, giving word 1 + 4 + 8 * 2 = 21.
  return t.at(values + mi + r * pi);
}

// The table holds a count c, c destinations, a count n, n keys, then n rows of c values. With c =
// 2 and n = 3 the keys are words 4 to 6, and the second key's values are words 9 and 10.
void ApplySelectorTable(const ModelTable& t, int key, int32_t* values, int capacity) {
  if (!t.present() || !t.has(0)) return;
  const int c = t.at(0);
  if (c < 0 || c > capacity || !t.has(static_cast<size_t>(c) + 1)) return;
  const int n = t.at(static_cast<size_t>(c) + 1);
  if (n < 0) return;
  const size_t keys = static_cast<size_t>(c) + 2;
  const size_t rows = keys + static_cast<size_t>(n);
  // Checking the full extent before the loop means a short table changes nothing, rather than
  // failing midway through a row.
  if (n > 0 && !t.has(rows + static_cast<size_t>(n) * c - 1)) return;
  for (int i = 0; i < n; ++i) {
    if (t.at(keys + i) != key) continue;
    for (int j = 0; j < c; ++j) {
      const int destination = t.at(1 + static_cast<size_t>(j));
      if (destination < 0 || destination >= capacity) continue;
      values[destination] = t.at(rows + static_cast<size_t>(i) * c + j);
    }
    return;
  }
}

void PrintSettings::ResolveModeValues(const ResourceSource& tables) {
  const int media = job_.I32(job::kMedia), paper = job_.I32(job::kPaperId);
  const int x_out = job_.I32(job::kXOut), y_out = job_.I32(job::kYOut);
  // Bit 7 of word 3 takes precedence over bit 13 of word 2; the remaining branch is reached only
  // when both are off.
  if (w3(7)) {
    const ModelTable t(tables, job_.I32(job::kPaperSource) == 4 ? kModeValueSelectorSource4 : kModeValueSelector);
    ApplySelectorTable(t, media, mode_values_, 16);
  } else if (w2(13)) {
    mode_values_[0] = ListValue(tables, kModeValueList0);
    mode_values_[1] = ListValue(tables, kModeValueList1);
    mode_values_[2] = FamilyThirdValue(family_, x_out, y_out, w(0), o(0));
  } else {
    if (!w2(0)) {
      if (w2(6)) {
        mode_values_[0] = (paper == 20 || paper == 27) ? 1 : (paper == 260 || paper == 263 || paper == 264) ? 0 : -1;
      } else {
        mode_values_[0] = 0;
      }
    } else {
      mode_values_[0] = FamilyDecision(family_, media, paper, x_out, y_out, job_.I32(job::kPrintKind), o(0), o(2));
      if (w3(4)) mode_values_[1] = SecondFamilyDecision(family_, media, paper);
    }
  }

  if (w3(8)) {
    // Both values start from -1, which stays when the table or the media key is absent.
    dr_values_[0] = dr_values_[1] = -1;
    ApplySelectorTable(ModelTable(tables, kDrSelector), media, dr_values_, 2);
  }

  if (f(16)) {
    const ModelTable t(tables, kTopSkip);
    int v = 0;
    if (t.present()) {
      const int count = t.at(0);
      for (int i = 0; i < count; ++i) {
        if (t.at(1 + 2 * static_cast<size_t>(i)) == paper) {
          v = t.at(2 + 2 * static_cast<size_t>(i));
          break;
        }
      }
    }
    // The table value is scaled from 360 to the output resolution: 30 at 720 gives 60 lines. The
    // product is formed in 64 bits so that it cannot overflow, and the fraction is cut off.
    top_skip_lines_ = static_cast<int32_t>(static_cast<int64_t>(y_out) * v / 360);
  }

  const ModelTable feed(tables, kFeedStep);
  feed_step_ = feed.present() && feed.has(0) ? feed.at(0) : -1;
}

}  // namespace brostain
