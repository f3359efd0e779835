/*
 * Loads a model's settings blob into one block of fixed-size records and answers numbered
 * questions about it. Load checks the version, reads five counts from the header and copies the
 * records of groups A, B and C, leaving room behind them for the user's. Query answers the counts
 * and the table itself without looking at the index, and needs a valid index for everything else.
 * Until Load has succeeded, Query answers 0.
 */
#include "settings_table.h"

#include <algorithm>

#include "blob_source.h"
#include "error_box.h"

namespace quillent {

using namespace devdata;

void SettingsTable::Load(const char* printer, const char* model) {
  BlobSource source(printer, model);
  if (!source.flag()) {
    ShowErrorBox(kNoCfgData);
    return;
  }
  // The first call passes no buffer and only asks for the size; the second fills the block and its
  // result becomes the size.
  size_t size = source.ReadBlob(Blob::kSettings, nullptr, 0);
  // A blob beyond any model is read as no blob: its version check fails.
  if (size > kMaxBlobSize) size = 0;
  MemBlock blob;
  // At least a header is allocated, so the reads of version and counts stay inside the block even
  // for a shorter blob.
  if (!blob.Allocate(std::max(size, cfg::kHeaderSize))) return;
  size = source.ReadBlob(Blob::kSettings, blob.data(), size);
  if (GetU16(blob.data(), cfg::kVersion) != kVersion) {
    ShowErrorBox(kCfgVersionError);
    return;
  }
  const size_t counts[5] = {cfg::kCountA, cfg::kCountB, cfg::kCountC, cfg::kUserSettings, cfg::kUserPapers};
  int c[5];
  for (int i = 0; i < 5; ++i) c[i] = GetU16(blob.data(), counts[i]);
  const size_t all = static_cast<size_t>(c[0]) + c[1] + c[2] + c[3];
  if (!block_.Allocate(all * setting::kSize)) return;
  const size_t held = size > cfg::kHeaderSize ? size - cfg::kHeaderSize : 0;
  // With counts 10, 5, 5 and 20 there is room for 40 records but at most 20 are copied, and fewer
  // when the blob holds less.
  const size_t copy = std::min(held, (static_cast<size_t>(c[0]) + c[1] + c[2]) * setting::kSize);
  if (copy) std::memcpy(block_.data(), blob.data() + cfg::kHeaderSize, copy);
  std::copy(c, c + 5, count_);
  table_ = {block_.data(), static_cast<int>(all), setting::kSize};
  // Set last, since loaded() tests it: a load that stopped earlier still counts as unloaded.
  version_ = kVersion;
}

int SettingsTable::Query(int item, void* out, int index) const {
  if (!loaded()) return 0;
  const int abc = count_[0] + count_[1] + count_[2];
  switch (item) {
    case 0: case 1: case 2: case 3: case 4:
      OutI16(out, static_cast<int16_t>(count_[item]));
      return 1;
    case 5:
      OutI16(out, static_cast<int16_t>(abc + count_[3]));
      return 1;
    case 6: case 20:
      OutI16(out, static_cast<int16_t>(abc));
      return 1;
    case 19: case 24:
      OutI16(out, static_cast<int16_t>(count_[0] + count_[1]));
      return 1;
    case 25:
      OutTable(out, table_.base);
      return 1;
    default:
      break;
  }
  const uint8_t* rec = table_.At(index);
  if (!rec) return 0;
  switch (item) {
    case 7: OutI16(out, GetI16(rec, setting::kId)); return 1;
    case 23: OutI16(out, GetI16(rec, setting::kKind)); return 1;
    case 8: OutI16(out, GetI16(rec, setting::kQuality)); return 1;
    case 9: OutI16(out, GetI16(rec, setting::kValue6)); return 1;
    case 10: OutI16(out, GetI16(rec, setting::kModeIndex)); return 1;
    case 11: OutI16(out, GetI16(rec, setting::kMediaIndex)); return 1;
    case 12: OutI16(out, GetI16(rec, setting::kColour)); return 1;
    case 27: OutI16(out, GetI16(rec, setting::kColourModeSub)); return 1;
    case 15: OutI16(out, GetI16(rec, setting::kColourMode)); return 1;
    case 26: OutI16(out, GetI16(rec, setting::kFlags66)); return 1;
    case 13: OutI16(out, GetI16(rec, setting::kFlags68)); return 1;
    case 14: OutI32(out, GetI32(rec, setting::kOptionFlag)); return 1;
    case 16: OutText(out, rec, setting::kName, setting::kNameSize + 1); return 1;
    // Items 17 and 18 return the bit itself, so a result of 0 can also mean a valid record whose
    // bit is clear.
    case 17: {
      const int16_t bit = rec[setting::kFlags68] & 0x2;
      OutI16(out, bit);
      return bit;
    }
    case 18: {
      const int16_t bit = rec[setting::kColour] & 0x1;
      OutI16(out, bit);
      return bit;
    }
    case 21: OutBytes(out, rec, setting::kSize); return 1;
    // Here the buffer is input: the caller's record is compared with the table's, and nothing is
    // written.
    case 22: return out && std::memcmp(out, rec, setting::kSize) == 0 ? 1 : 0;
    default: return 0;
  }
}

}  // namespace quillent
