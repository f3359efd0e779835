/*
 * Reads one printer model's device-tables blob into memory and answers numbered queries about it.
 * Load copies the header and the table bytes into two blocks and points one RecordTable per table
 * into the second. The queries then pick a record by index and a field or flag bit by item number.
 * The setters write into the same block, so later queries see the change. Load has to succeed
 * first: until version_ is set, queries and setters return 0.
 */
#include "device_tables.h"

#include <algorithm>

#include "blob_source.h"
#include "error_box.h"

namespace quillent {

using namespace devdata;

// The first ReadBlob call has no buffer and only asks for the size; the second fetches the bytes.
// Queries later use the copies in header_ and block_.
void DeviceTables::Load(const char* printer, const char* model) {
  BlobSource source(printer, model);
  if (!source.flag()) {
    ShowErrorBox(kNoDatData);
    return;
  }
  size_t size = source.ReadBlob(Blob::kDeviceTables, nullptr, 0);
  if (size > kMaxBlobSize) size = 0;
  // At least a header's worth is allocated, even when the blob is short or its size was reset to
  // 0, so the fixed-length header copy below stays inside the buffer.
  MemBlock blob;
  if (!blob.Allocate(std::max(size, dat::kHeaderSize))) return;
  size = source.ReadBlob(Blob::kDeviceTables, blob.data(), size);
  if (!header_.Allocate(dat::kHeaderSize)) return;
  std::memcpy(header_.data(), blob.data(), dat::kHeaderSize);
  const uint8_t* h = header_.data();
  size_t tables = 0;
  for (int t = 0; t < dat::kTableCount; ++t) tables += GetU16(h, dat::kCounts + 2 * t) * dat::kRecordSize[t];
  // The block's size is a signed 16-bit value: larger tables cannot be held
  // and are refused as data of the wrong kind.
  if (GetU16(h, dat::kVersion) != kVersion || tables + dat::kSpareBytes > dat::kMaxTableBlock) {
    ShowErrorBox(kDatVersionError);
    header_.Free();
    return;
  }
  if (!block_.Allocate(tables + dat::kSpareBytes)) {
    header_.Free();
    return;
  }
  // The blob may hold fewer bytes than its counts call for, or more. With 100 held and 46 needed,
  // 46 are copied; with 30 held, just those 30.
  const size_t held = size > dat::kHeaderSize ? size - dat::kHeaderSize : 0;
  const size_t copy = std::min(held, tables);
  if (copy) std::memcpy(block_.data(), blob.data() + dat::kHeaderSize, copy);
  size_t at = 0;
  for (int t = 0; t < dat::kTableCount; ++t) {
    const int n = GetU16(h, dat::kCounts + 2 * t);
    // The tables lie back to back in index order: 3 records of 10 bytes put the next table at
    // offset 30. The entries point into block_, so they are usable only while it stays allocated.
    tables_[t] = {block_.data() + at, n, dat::kRecordSize[t]};
    at += n * dat::kRecordSize[t];
  }
  // Set last, because loaded() tests it: the early returns above all come before this line.
  version_ = kVersion;
}

int DeviceTables::HeaderItem(int item, void* out) const {
  if (!loaded()) return 0;
  const uint8_t* h = header_.data();
  const uint16_t features = GetU16(h, dat::kFeatures);
  // Answers the masked bit in place, not 0 or 1: bit 13 gives 8192. A clear bit returns 0, just as
  // an unknown item does.
  auto bit = [&](int n) {
    const int16_t v = static_cast<int16_t>(features & (1u << n));
    OutI16(out, v);
    return static_cast<int>(v);
  };
  if (item >= 0 && item <= 9) return bit(item);
  if (item >= 10 && item <= 16) {
    OutI16(out, GetI16(h, dat::kCounts + 2 * static_cast<size_t>(item - 10)));
    return 1;
  }
  switch (item) {
    case 17: OutI16(out, GetI16(h, dat::kValue6)); return 1;
    case 18: OutI32(out, GetI32(h, dat::kValue28)); return 1;
    case 19: return bit(11);
    case 20: return bit(10);
    case 21: return bit(12);
    case 22: return bit(13);
    default: return 0;
  }
}

int DeviceTables::PaperItem(int item, void* out, int index) const {
  if (!loaded()) return 0;
  if (item == 9) {
    OutTable(out, tables_[dat::kPapers].base);
    return 1;
  }
  const uint8_t* rec = tables_[dat::kPapers].At(index);
  if (!rec) return 0;
  switch (item) {
    case 0: OutI16(out, GetI16(rec, paper::kId)); return 1;
    case 1: OutI16(out, GetI16(rec, paper::kRegion)); return 1;
    case 2: OutI16(out, GetI16(rec, paper::kFlags)); return 1;
    case 3: OutI32s(out, rec, paper::kWidth, 2); return 1;
    case 4: OutI32s(out, rec, paper::kMargins, 4); return 1;
    case 5: OutI32s(out, rec, paper::kExtMargins, 4); return 1;
    case 6: OutI16(out, GetI16(rec, paper::kSourceMask)); return 1;
    case 7: OutI16(out, GetI16(rec, paper::kClass)); return 1;
    case 8: OutBytes(out, rec, paper::kSize); return 1;
    // For items 10 and 11 out is an input: its first byte is a mask, tested against the first byte
    // of the record's field. Nothing is written, and a null out gives 0.
    case 10: return out && (rec[paper::kClass] & *static_cast<const uint8_t*>(out)) ? 1 : 0;
    case 11: return out && (rec[paper::kFlags] & *static_cast<const uint8_t*>(out)) ? 1 : 0;
    default: return 0;
  }
}

int DeviceTables::SourceItem(int item, void* out, int index) const {
  if (!loaded()) return 0;
  const uint8_t* rec = tables_[dat::kSources].At(index);
  if (!rec) return 0;
  const uint32_t rules = GetU32(rec, source::kRules);
  switch (item) {
    case 0: OutI16(out, GetI16(rec, source::kId)); return 1;
    case 1: OutI16(out, GetI16(rec, source::kValue26)); return 1;
    case 2: OutI32s(out, rec, source::kMaxSize, 2); return 1;
    case 3: OutI32s(out, rec, source::kMinSize, 2); return 1;
    case 4: OutI32(out, GetI32(rec, source::kPrintable)); return 1;
    case 12: OutI32(out, static_cast<int32_t>(rules)); return 1;
    default: break;
  }
  // item: mask of the rule word.
  static constexpr struct {
    int item;
    uint32_t mask;
  } kMasks[] = {{5, 0x000F},   {6, 0x00F0},    {7, 0x0F00},    {8, 0x1000},     {9, 0x2000},
                {10, 0x40000}, {11, 0x80000},  {13, 0x4000},   {14, 0x8000},    {15, 0x20000},
                {16, 0x10000}, {17, 0x100000}, {18, 0x400000}, {19, 0x800000}};
  // The masked part is returned unshifted: with rules 0x0230, item 6 gives 0x30 and item 7 gives
  // 0x200. Callers that compare values have to allow for the bit position.
  for (const auto& m : kMasks) {
    if (m.item == item) {
      const int32_t v = static_cast<int32_t>(rules & m.mask);
      OutI32(out, v);
      return v;
    }
  }
  return 0;
}

int DeviceTables::MediaMapItem(int item, void* out, int index) const {
  if (!loaded() || item != 0) return 0;
  const uint8_t* rec = tables_[dat::kMediaMap].At(index);
  if (!rec) return 0;
  OutI16(out, GetI16(rec, 0));
  return 1;
}

int DeviceTables::MediaItem(int item, void* out, int index) const {
  if (!loaded()) return 0;
  const uint8_t* rec = tables_[dat::kMedia].At(index);
  static constexpr size_t kAt[] = {media::kValue, media::kValue8, media::kValue2, media::kValue6};
  if (!rec || item < 0 || item > 3) return 0;
  OutI16(out, GetI16(rec, kAt[item]));
  return 1;
}

int DeviceTables::HalftoneItem(int item, void* out, int index) const {
  if (!loaded()) return 0;
  const uint8_t* rec = tables_[dat::kHalftones].At(index);
  static constexpr size_t kAt[] = {halftone::kBase, halftone::kKey, halftone::kValue4};
  if (!rec || item < 0 || item > 2) return 0;
  OutI16(out, GetI16(rec, kAt[item]));
  return 1;
}

int DeviceTables::ModeItem(int item, void* out, int index) const {
  if (!loaded()) return 0;
  const uint8_t* rec = tables_[dat::kModes].At(index);
  if (!rec) return 0;
  static constexpr size_t kAt[] = {mode::kMediaIndex, mode::kMediaMapIndex, mode::kMark,         mode::kSelector,
                                   mode::kValue14,    mode::kValue16,       mode::kOptionColour, mode::kOptionMono};
  if (item >= 0 && item <= 7) {
    OutI16(out, GetI16(rec, kAt[item]));
    return 1;
  }
  const uint32_t flags = GetU32(rec, mode::kFlags);
  if (item == 8) {
    // X goes in the low half and Y in the high half, so 600 by 600 gives 0x02580258.
    OutI32(out, static_cast<int32_t>(GetU16(rec, mode::kResolutionX) | (static_cast<uint32_t>(GetU16(rec, mode::kResolutionY)) << 16)));
    return 1;
  }
  if (item == 23) {
    OutI32(out, static_cast<int32_t>(flags));
    return 1;
  }
  // Single flag bits: 9 bit 0, 10 bit 1, 11-22 bits 4-15, 24-30 bits 16-22.
  int bit = -1;
  if (item == 9) bit = 0;
  else if (item == 10) bit = 1;
  else if (item >= 11 && item <= 22) bit = item - 7;
  else if (item >= 24 && item <= 30) bit = item - 8;
  if (bit < 0) return 0;
  // Item 15 maps to bit 8 and can return 0x100; item 25 maps to bit 17 and can return 0x20000.
  const int32_t v = static_cast<int32_t>(flags & (1u << bit));
  OutI32(out, v);
  return v;
}

int DeviceTables::ModeOptionItem(int item, void* out, int index) const {
  if (!loaded()) return 0;
  const uint8_t* rec = tables_[dat::kModeOptions].At(index);
  // item -> record offset
  static constexpr size_t kAt[] = {0, 2, 4, 6, 8, 10, 12, 18, 20, 14, 16};
  if (!rec || item < 0 || item > 10) return 0;
  // Items 7 to 10 leave the record's order: item 7 reads offset 18, while item 9 goes back to 14.
  OutI16(out, GetI16(rec, kAt[item]));
  return 1;
}

// Overwrites the record inside block_, so PaperItem's item 3 reports the new width afterwards.
int DeviceTables::SetPaperSize(int which, const int32_t size[2], int index) {
  if (!loaded() || which != 0 || !size) return 0;
  uint8_t* rec = tables_[dat::kPapers].At(index);
  if (!rec) return 0;
  PutI32(rec, paper::kWidth, size[0]);
  PutI32(rec, paper::kLength, size[1]);
  return 1;
}

int DeviceTables::SetModeMark(int which, int16_t value, int index) {
  if (!loaded() || which != 0) return 0;
  uint8_t* rec = tables_[dat::kModes].At(index);
  if (!rec) return 0;
  PutI16(rec, mode::kMark, value);
  return 1;
}

}  // namespace quillent
