/*
 * Keeps the user's settings and papers as two tables of fixed-size records in memory, filled by
 * `Open` from a file or started new. `Query` and `Set` work on these tables by item number and
 * record index, and `Save` writes both back behind a version header. `Open` has to come first,
 * since the other three return 0 while nothing is loaded. Edits stay in memory until `Save`
 * succeeds. The item numbers of `Query` and `Set` are two separate lists, so the same number can
 * mean different fields.
 */
#include "user_file.h"

#include <cstring>

#include "error_box.h"
#include "store_file.h"

namespace quillent {

using namespace devdata;

namespace {

// A name field is read up to its whole width (a name that fills it has no
// terminator), so a name of up to `size` characters is stored, NUL-padded;
// a longer one is refused and the field stays as it was.
bool StoreName(uint8_t* rec, size_t at, size_t size, const char* text) {
  // Looking one character past the width is enough to tell a name that just fits from one that is
  // too long. With a size of 16, a 16-character name gives 16 and is stored, and anything longer
  // gives 17 and is refused.
  const size_t n = strnlen(text, size + 1);
  if (n > size) return false;
  std::memset(rec + at, 0, size);
  std::memcpy(rec + at, text, n);
  return true;
}

}  // namespace

// Ends in one of three ways: a new store, a loaded file, or nothing loaded. `version_` starts at 0
// and is set only on the first two, so each early return leaves the store unloaded.
void UserFile::Open(const std::string& path, int settings, int papers) {
  version_ = 0;
  fresh_ = false;
  settings_in_use_ = papers_in_use_ = 0;
  path_ = path.substr(0, MAX_PATH - 1);
  // Negative counts must become 0 before the multiplication below, where the cast to `size_t`
  // would turn -1 into a huge size.
  if (settings < 0) settings = 0;
  if (papers < 0) papers = 0;
  if (!settings_block_.Allocate(static_cast<size_t>(settings) * setting::kSize) ||
      !papers_block_.Allocate(static_cast<size_t>(papers) * ucf::kPaperSize))
    return;
  settings_ = {settings_block_.data(), settings, setting::kSize};
  papers_ = {papers_block_.data(), papers, ucf::kPaperSize};
  // Sets only the fields of a new paper that are not zero. The in-use counts stay 0, because the
  // state for new papers differs from the one that is counted.
  auto fresh = [&] {
    version_ = kVersion;
    fresh_ = true;
    for (int j = 0; j < papers; ++j) {
      uint8_t* rec = papers_.At(j);
      PutI16(rec, paper::kId, static_cast<int16_t>(ucf::kFirstPaperId + j));
      PutI16(rec, ucf::kPaperValue52, -1);
      PutI16(rec, ucf::kPaperState, ucf::kStateNew);
    }
  };
  // Without a driver item naming the file there is no file either: the user
  // starts with a new one in memory (a save then has nowhere to go).
  if (path_.empty()) return fresh();
  // Held until `Open` returns, so the existence check, the opening and the reads are one step for
  // everyone who takes this lock.
  StoreLock lock;
  if (!FileExists(path_)) return fresh();
  HFILE file = _lopen(path_.c_str(), OF_READ | OF_SHARE_DENY_WRITE);
  // A file that exists but cannot be opened does not become a new store. Otherwise the next `Save`
  // would replace the user's data with empty tables.
  if (file == HFILE_ERROR) return;
  uint8_t head[ucf::kHeaderSize] = {};
  if (ReadUpTo(file, head, sizeof(head)) != sizeof(head) || GetU16(head, ucf::kVersion) != kVersion) {
    _lclose(file);
    ShowErrorBox(kUcfVersionError);
    return;
  }
  // A shorter file leaves the rest of the tables zero.
  if (ReadUpTo(file, settings_block_.data(), settings_block_.size()) == settings_block_.size())
    ReadUpTo(file, papers_block_.data(), papers_block_.size());
  _lclose(file);
  version_ = kVersion;
  // The file stores no counts, so they are taken from the record states: states 2, 0, 2 give 2 in
  // use.
  for (int i = 0; i < settings; ++i)
    if (GetI16(settings_.At(i), setting::kFlags68) == setting::kStateInUse) ++settings_in_use_;
  for (int j = 0; j < papers; ++j)
    if (GetI16(papers_.At(j), ucf::kPaperState) == ucf::kStateInUse) ++papers_in_use_;
}

int UserFile::Query(int item, void* out, int index) const {
  if (!loaded()) return 0;
  switch (item) {
    case 0: OutI16(out, static_cast<int16_t>(settings_in_use_)); return 1;
    case 1: OutTable(out, settings_.base); return 1;
    case 2: OutI16(out, static_cast<int16_t>(papers_in_use_)); return 1;
    case 11: OutTable(out, papers_.base); return 1;
    default: break;
  }
  // An index outside the table makes `At` return null, so the call falls through to the final
  // `return 0`. The whole-table items are answered earlier because they need no index.
  if (const uint8_t* p = (item >= 3 && item <= 13) ? papers_.At(index) : nullptr) {
    switch (item) {
      case 3: OutI16(out, GetI16(p, paper::kId)); return 1;
      case 4: OutI16(out, GetI16(p, ucf::kPaperUnit)); return 1;
      // Copies two 32-bit values starting at the width, which relies on the length following it
      // directly in the record.
      case 5: OutI32s(out, p, paper::kWidth, 2); return 1;
      case 6: OutI16(out, GetI16(p, ucf::kPaperSourceMask)); return 1;
      case 7: OutI16(out, GetI16(p, ucf::kPaperClass)); return 1;
      case 8: OutI16(out, GetI16(p, ucf::kPaperValue52)); return 1;
      case 9: OutI16(out, GetI16(p, ucf::kPaperState)); return 1;
      // The extra byte is for the terminator, as a name may fill its field. The caller's buffer
      // must be that much larger than the field.
      case 10: OutText(out, p, ucf::kPaperName, ucf::kPaperNameSize + 1); return 1;
      case 12: OutBytes(out, p, ucf::kPaperSize); return 1;
      case 13: OutI16(out, GetI16(p, ucf::kPaperValue46)); return 1;
      default: return 0;
    }
  }
  if (const uint8_t* s = (item >= 14 && item <= 19) ? settings_.At(index) : nullptr) {
    switch (item) {
      case 14: OutText(out, s, setting::kName, setting::kNameSize + 1); return 1;
      case 15: OutI16(out, GetI16(s, setting::kModeIndex)); return 1;
      case 16: OutI16(out, GetI16(s, setting::kColour)); return 1;
      case 19: OutI16(out, GetI16(s, setting::kColourMode)); return 1;
      case 17: OutBytes(out, s, setting::kSize); return 1;
      // Here `out` is an input: the caller's record is compared with the stored one and nothing is
      // written.
      case 18: return out && std::memcmp(out, s, setting::kSize) == 0 ? 1 : 0;
      default: return 0;
    }
  }
  return 0;
}

// The sizes are not passed in, so the caller must supply a whole record for items 0 and 11 and two
// 32-bit values for item 6.
int UserFile::Set(int item, const void* value, int index) {
  if (!loaded() || !value) return 0;
  const auto* v = static_cast<const uint8_t*>(value);
  // Read only by the items that take an i16: a string may be one byte long.
  auto i16v = [v] {
    int16_t x;
    std::memcpy(&x, v, sizeof(x));
    return x;
  };
  switch (item) {
    // These set the counts alone and leave the record states as they are. Likewise, items 2 and 12
    // change a state without updating the count, and the next `Open` counts again from the states.
    case 4: settings_in_use_ = i16v(); return 1;
    case 9: papers_in_use_ = i16v(); return 1;
    default: break;
  }
  if (uint8_t* s = (item >= 0 && item <= 3) ? settings_.At(index) : nullptr) {
    switch (item) {
      case 0: std::memcpy(s, v, setting::kSize); return 1;
      case 1: return StoreName(s, setting::kName, setting::kNameSize, static_cast<const char*>(value)) ? 1 : 0;
      case 2: PutI16(s, setting::kFlags68, i16v()); return 1;
      case 3: PutI16(s, setting::kId, i16v()); return 1;
      default: return 0;
    }
  }
  if (uint8_t* p = (item >= 5 && item <= 14) ? papers_.At(index) : nullptr) {
    switch (item) {
      case 5: PutI16(p, ucf::kPaperSourceMask, i16v()); return 1;
      case 7: PutI16(p, ucf::kPaperUnit, i16v()); return 1;
      case 8: PutI16(p, ucf::kPaperValue52, i16v()); return 1;
      case 10: PutI16(p, ucf::kPaperClass, i16v()); return 1;
      case 12: PutI16(p, ucf::kPaperState, i16v()); return 1;
      case 14: PutI16(p, paper::kId, i16v()); return 1;
      case 6: {
        int32_t size[2];
        std::memcpy(size, v, sizeof(size));
        PutI32(p, paper::kWidth, size[0]);
        PutI32(p, paper::kLength, size[1]);
        return 1;
      }
      case 11: std::memcpy(p, v, ucf::kPaperSize); return 1;
      case 13: return StoreName(p, ucf::kPaperName, ucf::kPaperNameSize, static_cast<const char*>(value)) ? 1 : 0;
      default: return 0;
    }
  }
  return 0;
}

int UserFile::Save() {
  if (!loaded()) return 0;
  version_ = kVersion;
  uint8_t head[ucf::kHeaderSize];
  PutU16(head, ucf::kVersion, kVersion);
  // The order must match the reads in `Open`: header, settings, papers. The blocks carry no
  // markers of their own.
  const FilePart parts[] = {{head, sizeof(head)},
                            {settings_block_.data(), settings_block_.size()},
                            {papers_block_.data(), papers_block_.size()}};
  // On failure the tables and `fresh_` are left as they were, so the caller can try the save
  // again.
  if (!ReplaceFileContents(path_, parts, 3)) return 0;
  fresh_ = false;
  return 1;
}

}  // namespace quillent
