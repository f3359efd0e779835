/*
 * Keeps one watermark list in memory as a header block and a record block, answers numbered
 * queries from them and writes both back. Open clears the old state, then takes the store lock and
 * calls Load when the file exists. The header block doubles as the loaded mark, so a load that
 * fails after allocating it frees it again, and Query and Save give 0 until a load has succeeded.
 */
#include "watermark_file.h"

#include "error_box.h"
#include "store_file.h"

namespace quillent {

using namespace devdata;

void WatermarkFile::Open(const std::string& path, const std::string& module_path, int param) {
  total_ = fixed_ = user_ = room_ = 0;
  header_.Free();
  block_.Free();
  records_ = {};
  param_ = param;
  path_ = path.substr(0, MAX_PATH - 1);
  module_path_ = module_path.substr(0, MAX_PATH - 1);
  if (path_.empty()) return;
  StoreLock lock;
  if (FileExists(path_)) Load();
}

void WatermarkFile::Load() {
  HFILE file = _lopen(path_.c_str(), OF_READ | OF_SHARE_DENY_WRITE);
  if (file == HFILE_ERROR) return;
  if (!header_.Allocate(wat::kHeaderSize)) {
    _lclose(file);
    return;
  }
  const bool whole = ReadUpTo(file, header_.data(), wat::kHeaderSize) == wat::kHeaderSize;
  uint8_t* h = header_.data();
  const uint32_t a = GetU32(h, wat::kUser), b = GetU32(h, wat::kFixed), c = GetU32(h, wat::kRoom);
  // B is checked first so that kMaxRecords - b cannot wrap: B 8000 with C 192 passes, C 193 does
  // not. Testing b + c instead could overflow 32 bits and let huge counts through.
  if (!whole || GetU32(h, wat::kVersion) != kVersion || b > kMaxRecords || c > kMaxRecords - b) {
    _lclose(file);
    ShowErrorBox(kWatVersionError);
    header_.Free();
    return;
  }
  if (!block_.Allocate(static_cast<size_t>(b + c) * wat::kRecordSize)) {
    _lclose(file);
    header_.Free();
    return;
  }
  // User watermarks beyond the room are not read; the list then holds as
  // many as there is room for, so that a save writes what the block holds.
  fixed_ = b;
  room_ = c;
  user_ = a > c ? c : a;
  total_ = fixed_ + user_;
  // Save writes this header as it stands, so the cut count has to go into it too. With A 12, B 3
  // and C 10, user_ becomes 10 and 13 records are read.
  PutU32(h, wat::kUser, user_);
  // A shorter file leaves the rest zero.
  ReadUpTo(file, block_.data(), static_cast<size_t>(total_) * wat::kRecordSize);
  _lclose(file);
  records_ = {block_.data(), static_cast<int>(total_), wat::kRecordSize};
}

int WatermarkFile::Query(int item, void* out, int index) const {
  if (!loaded()) return 0;
  switch (item) {
    // Load keeps B + C within 8192 and user_ within room_, so these four counts fit 16 signed
    // bits.
    case 0: OutI16(out, static_cast<int16_t>(total_)); return 1;
    case 1: OutI16(out, static_cast<int16_t>(fixed_)); return 1;
    case 2: OutI16(out, static_cast<int16_t>(user_)); return 1;
    case 3: OutI16(out, static_cast<int16_t>(room_)); return 1;
    case 4: OutTable(out, const_cast<uint8_t*>(header_.data())); return 1;
    case 5: OutTable(out, records_.base); return 1;
    default: break;
  }
  const uint8_t* r = records_.At(index);
  if (!r) return 0;
  switch (item) {
    case 6: OutText(out, r, wat::kName, wat::kNameSize + 1); return 1;
    case 7: OutText(out, r, wat::kPath, wat::kPathSize); return 1;
    case 8: OutText(out, r, wat::kPath2, wat::kPathSize); return 1;
    case 9: OutI32(out, GetI32(r, wat::kPictureKind)); return 1;
    case 10: OutI32(out, GetI32(r, wat::kValue2)); return 1;
    case 11: OutI32(out, GetI32(r, wat::kValue276)); return 1;
    case 12: OutI16(out, GetI16(r, wat::kValue280)); return 1;
    case 13: OutI16(out, GetI16(r, wat::kPlacement)); return 1;
    case 14: OutI32s(out, r, wat::kRect, 4); return 1;
    case 15: OutI16(out, GetI16(r, wat::kSizePercent)); return 1;
    case 16: OutI16(out, GetI16(r, wat::kOn)); return 1;
    default: return 0;
  }
}

// Writes total_ records, not the whole block: unused room stays out of the file, and C in the
// header lets the next load allocate it again.
int WatermarkFile::Save() {
  if (!loaded()) return 0;
  // Counts are 32-bit: any number of records is written whole.
  const FilePart parts[] = {{header_.data(), wat::kHeaderSize},
                            {block_.data(), static_cast<size_t>(total_) * wat::kRecordSize}};
  return ReplaceFileContents(path_, parts, 2) ? 1 : 0;
}

}  // namespace quillent
