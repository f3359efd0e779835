/*
 * Answers the numbered replay options for a property block and applies the few that can be set.
 * GetReplayOption and SetReplayOption dispatch on the option number and return the byte size of
 * its value, or kOptionNotServed; a null buffer is left alone, so a caller can ask for the size
 * first. The layout answers share PrintableSize and PageTurnCode, which keeps options 1, 2 and 22
 * agreed on whether the page is turned. A set call stores sheet_flag6 in the block and later get
 * calls read it, so it has to be set before the geometry of a back side is asked for.
 */
#include "replay_options.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "device_data.h"
#include "devmode_ops.h"
#include "driver_items_link.h"
#include "placements.h"
#include "property_accessor.h"
#include "property_block.h"
#include "quillent.h"

namespace quillent {
namespace {

using devdata::GetI16;
using devdata::GetI32;
using devdata::PutI32;

constexpr int kPathSize = 260;
// Bytes of a watermark record that follow the i32 on flag, in the same layout for option 15 and
// set 4.
constexpr int kWatermarkRecordPart = 810;
// Out offsets of the three colour bytes of the selected watermark (record
// offsets 276-278 after the i32 on flag).
constexpr size_t kWatermarkColourAt = 4 + devdata::wat::kValue276;

int32_t Narrow(int64_t v) { return static_cast<int32_t>(v); }

void Put(void* out, int word, int32_t v) { PutI32(static_cast<uint8_t*>(out), 4 * static_cast<size_t>(word), v); }

// A 4-byte value: written when the buffer is given and holds it.
int Int(void* out, int size, int32_t v) {
  if (out && size >= 4) Put(out, 0, v);
  return 4;
}

// A 260-byte path. A path that does not fit the form is handed out empty.
int Path(void* out, int size, const std::string& path) {
  if (out && size >= kPathSize) {
    char* p = static_cast<char*>(out);
    std::memset(p, 0, kPathSize);
    // At most 259 characters are copied, so the last zeroed byte stays as the terminator.
    if (path.size() < static_cast<size_t>(kPathSize)) std::memcpy(p, path.data(), path.size());
  }
  return kPathSize;
}

std::string Item(const PropertyBlock& b, int id) { return b.driver_items ? b.driver_items->Item(id) : std::string(); }

std::string LibraryPath(const PropertyBlock& b, int id) {
  const std::string item = Item(b, id);
  return item.empty() ? std::string() : SystemDirectoryWithSlash() + item + ".dll";
}

int32_t InkCount(const PropertyAccessor& a) {
  int16_t word = 0;
  if (a.device_data()) a.device_data()->HeaderItem(17, &word);
  return word & 0xF;
}

// Option 2.
int PageGeometryOption(const PropertyBlock& b, const PropertyAccessor& a, int kind, void* out, int size) {
  if (kind != 1 && kind != 2) return 0;
  const int full = kind == 1 ? 32 : 60;
  if (!out || size < full) return full;
  const bool quarter = IsQuarterTurn(PageTurnCode(b, a));
  const int32_t xr = a.ResolutionX(), yr = a.ResolutionY();
  const uint16_t pf = a.PrintFlags();
  if (kind == 2) {
    // Source limits.
    int32_t v = 0;
    const int source = a.FindSource(a.DefaultSource());
    if (source >= 0 && a.device_data()) {
      int32_t w = 0;
      a.device_data()->SourceItem(4, &w, source);
      v = static_cast<int16_t>(w & 0xFFFF);
    }
    int32_t limits[2] = {};
    a.SizeLimits(2, limits);
    // Adding half the divisor rounds a non-negative value to the nearest dot. With both
    // resolutions 600, v = 360 gives 600, and a limit of 2540 gives (1524000 + 127) / 254 = 6000.
    int32_t lx = Narrow((int64_t{v} * xr + 180) / 360), ly = Narrow((int64_t{yr} * limits[1] + 127) / 254);
    if (quarter) std::swap(lx, ly);
    Put(out, 8, lx);
    Put(out, 9, ly);
    // Edge extensions, left, top, right, bottom.
    int32_t ext[4] = {};
    // For xr = 600, e is 59, ta is 71 and bb is 118. With 0x4000 set the extensions are then 59,
    // 71, 59, 118, or 71, 59, 118, 59 on a quarter turn.
    if (pf & (0x200 | 0x4000)) {
      const int32_t e = Narrow((int64_t{xr} * 50 + 254) / 508);
      if (quarter) ext[1] = ext[3] = e;
      else ext[0] = ext[2] = e;
    }
    if (pf & 0x4000) {
      const int32_t ta = Narrow((int64_t{xr} * 30 + 127) / 254), bb = Narrow((int64_t{xr} * 50 + 127) / 254);
      if (quarter) {
        ext[0] = ta;
        ext[2] = bb;
      } else {
        ext[1] = ta;
        ext[3] = bb;
      }
    }
    for (int i = 0; i < 4; ++i) Put(out, 10 + i, ext[i]);
    // Paper path; each later rule overrides the earlier ones.
    int32_t path = 0;
    // Flags 0x201 give 2 here and again at the 0x200 rule; 0x601 gives 1 here and then 4. A
    // default source of 4 wins over all the flags.
    if (pf & 0x1) path = (pf & 0x400) ? 1 : 2;
    if (pf & 0x2000) path = 1;
    if (pf & 0x200) path = ((pf & 0x1) && !(pf & 0x400)) ? 2 : 4;
    if (pf & 0x4000) path = 5;
    if (a.DefaultSource() == 4) path = 3;
    Put(out, 14, path);
  }
  const DotPair p = PrintableSize(a);
  Put(out, 0, quarter ? yr : xr);
  Put(out, 1, quarter ? xr : yr);
  Put(out, 2, quarter ? p.y : p.x);
  Put(out, 3, quarter ? p.x : p.y);
  int32_t m[4], add[4];
  a.Margins(m);
  a.BindingAdd(add);
  // On a back side the margin of the binding edge trades places with the opposite one. The loop
  // stops at the first edge with an addition, since going on could swap the same pair back.
  if (b.sheet_flag6 == 1) {
    for (int e = 0; e < 4; ++e) {
      if (add[e] > 0) {
        std::swap(m[e], m[(e + 2) % 4]);
        break;
      }
    }
  }
  // Margins 60, 50, 100, 50 (left, top, right, bottom) come out as 50, 100, 50, 60 on a quarter
  // turn.
  for (int i = 0; i < 4; ++i) Put(out, 4 + i, m[quarter ? (i + 1) % 4 : i]);
  return full;
}

// Option 13.
int PhotoCorrectionOption(const PropertyAccessor& a, int kind, void* out, int size) {
  const int full = kind == 2 ? 36 : 24;
  if (!out || size < full) return full;
  const bool automatic = (a.SettingValue48() & 1) && a.SettingColourMode() != 2;
  if (kind == 2) {
    Put(out, 6, 1);
    Put(out, 7, automatic ? 1 : 0);
    Put(out, 8, 0);
  }
  Put(out, 0, static_cast<uint16_t>(a.SettingAdjust0()));
  if (automatic) {
    const int32_t words[5] = {-1, -1, 2, 0, 0};
    for (int i = 0; i < 5; ++i) Put(out, 1 + i, words[i]);
  } else {
    Put(out, 1, a.SettingOptionA());
    Put(out, 2, a.SettingOptionB());
    // A stored 1 gives 0 and a stored 3 gives 10.
    Put(out, 3, Narrow(int64_t{a.SettingOptionC()} * 5 - 5));
    Put(out, 4, a.SettingOptionFlag());
    Put(out, 5, static_cast<uint16_t>(a.SettingValue46()));
  }
  return full;
}

// Option 14.
int WatermarkFlagsOption(const PropertyAccessor& a, int kind, void* out, int size) {
  const int full = kind == 2 ? 8 : 4;
  if (!out || size < full) return full;
  Put(out, 0, a.WatermarkOn() ? 1 : 0);
  if (kind == 2) {
    int16_t bit9 = 0;
    if (a.device_data()) a.device_data()->HeaderItem(9, &bit9);
    Put(out, 1, bit9 == 0 ? 1 : 0);
  }
  return full;
}

// The watermark record of an index, or null when the index is outside the
// list (the index comes from a file or from the preview library).
uint8_t* WatermarkRecord(const PropertyAccessor& a, int index) {
  WatermarkFile* list = a.device_data() ? a.device_data()->watermarks() : nullptr;
  return list && index >= 0 ? list->Record(index) : nullptr;
}

// Option 15. An index outside the list hands out "no watermark": on flag 0
// and a record whose index is -1.
int SelectedWatermarkOption(const PropertyAccessor& a, void* out, int size) {
  if (!out || size < kWatermarkOptionSize) return kWatermarkOptionSize;
  uint8_t* o = static_cast<uint8_t*>(out);
  std::memset(o, 0, kWatermarkOptionSize);
  const uint8_t* rec = WatermarkRecord(a, a.WatermarkIndex());
  if (!rec) {
    devdata::PutI16(o, 4, -1);
    return kWatermarkOptionSize;
  }
  Put(o, 0, a.WatermarkOn());
  std::memcpy(o + 4, rec, kWatermarkRecordPart);
  // Out bytes 280-282 are blanked for a monochrome job in the handed-out copy alone; the stored
  // record keeps its colour.
  if (a.Color() == 1) std::memset(o + kWatermarkColourAt, 0, 3);
  return kWatermarkOptionSize;
}

// Option 19. The spool manager compares the answer with free bytes on disk,
// so it is given in bytes: one page of 1-bit planes, one per ink, at the
// device's output resolution. Formed in 64 bits; a page beyond 4 GB answers
// the largest value.
int PageSizeEstimateOption(const PropertyAccessor& a, void* out, int size) {
  DotPair p = ResolutionScale(a.SettingResolutionMode(), PrintableSize(a));
  // Negative sizes become 0 before the conversion to unsigned, which would make them huge. Four
  // inks on 4800 x 6600 dots give 126720000 bits, or 15840000 bytes.
  const uint64_t w = static_cast<uint64_t>(std::max<int32_t>(p.x, 0));
  const uint64_t h = static_cast<uint64_t>(std::max<int32_t>(p.y, 0));
  const uint64_t bytes = (static_cast<uint64_t>(InkCount(a)) * w * h) >> 3;
  const uint32_t v = bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
  return Int(out, size, static_cast<int32_t>(v));
}

// Option 25.
int PaperIdentityOption(const PropertyBlock& b, const PropertyAccessor& a, void* out, int size) {
  if (!out || size < 16) return 16;
  if (b.auto_rotated) {
    Put(out, 0, b.paper_before_rotation);
    Put(out, 1, b.size_before_rotation);
  } else {
    Put(out, 0, a.OutputPaper());
    Put(out, 1, a.PaperSize());
  }
  Put(out, 2, a.DefaultSource());
  Put(out, 3, static_cast<int32_t>(a.MediaType()));
  return 16;
}

int CapabilityOption(void* out, int size) {
  if (!out || size < 8) return 8;
  const int32_t option = GetI32(static_cast<const uint8_t*>(out), 0);
  Put(out, 1, OptionKind(option));
  return 8;
}

// Set 2: the job again as monochrome.
int MonochromeConversion(PropertyBlock& b, PropertyAccessor& a) {
  if ((a.OptionBits() & 0x400) || a.SettingColourMode() != 0 || b.auto_rotated) return kOptionNotServed;
  if (a.Color() != 2) return 4;
  // The edits go to a copy, and the block's own DEVMODE changes only through MergeDevMode.
  uint8_t copy[devmode::kSize];
  std::memcpy(copy, a.bytes(), devmode::kSize);
  PropertyAccessor c(copy, nullptr);
  c.StoreColor(1);
  c.StoreSettingId(PropertyAccessor::kCustomSettings);
  c.StoreSelectMode(0);
  MergeDevMode(a, copy);
  return 4;
}

// Set 4: the watermark record at the index it carries. An index outside the
// list (the preview library hands -1 for "no watermark") writes nothing and
// switches the watermark off. A file that cannot be saved answers -1.
int WriteWatermark(PropertyAccessor& a, const uint8_t* in) {
  const int32_t on = GetI32(in, 0);
  // Byte 4 is both the index looked up and the first field of the record copied below, so the
  // stored record keeps its own index.
  const int16_t index = GetI16(in, 4);
  uint8_t* rec = WatermarkRecord(a, index);
  if (!rec) {
    a.StoreWatermarkOn(0);
    return kWatermarkOptionSize;
  }
  std::memcpy(rec, in + 4, kWatermarkRecordPart);
  a.SelectWatermark(index);
  if (on) {
    a.StoreWatermarkOn(1);
    a.PlaceWatermark();
  } else {
    a.StoreWatermarkOn(0);
  }
  // device_data() cannot be null here, since the record was found through it. The changes made
  // above are not undone when the save fails.
  return a.device_data()->SaveStore(1) ? kWatermarkOptionSize : kOptionNotServed;
}

}  // namespace

DotPair PrintableSize(const PropertyAccessor& a) {
  int32_t m[4];
  a.Margins(m);
  return {Narrow(int64_t{a.PaperWidthDots()} - m[0] - m[2]), Narrow(int64_t{a.PaperHeightDots()} - m[1] - m[3])};
}

// Adds a half turn for back sides only. With neither fold nor two-up, a portrait page turns when
// it is two-sided with binding edge 2, and a landscape page when it is not. With two-up, a
// portrait page on a tall area turns unless that binding applies.
bool BackSideTurn(const PropertyBlock& b, const PropertyAccessor& a) {
  if (b.sheet_flag6 != 1) return false;
  const DotPair p = PrintableSize(a);
  const bool tall = p.x < p.y;
  if (a.IsFoldedTwoSided()) return tall;
  const bool portrait = a.Orientation() == 1;
  const bool d = a.IsTwoSided() && a.BindingEdge() == 2;
  if (a.PagesPerSheet() != 2) return portrait == d;
  return (tall == portrait) != d;
}

// Two half turns cancel out: a page set to Rotate180 on a back side that also turns comes out
// unturned.
bool HalfTurnFlag(const PropertyBlock& b, const PropertyAccessor& a) {
  return (a.Rotate180() != 0) != BackSideTurn(b, a);
}

// Bit values: 1 portrait, 2 two-up or folded, 4 printable area taller than wide, 8 half turn. A
// plain portrait page on a tall area is 1 + 4 = 5; the same page in landscape is 4.
int PageTurnCode(const PropertyBlock& b, const PropertyAccessor& a) {
  const DotPair p = PrintableSize(a);
  int code = 0;
  if (a.Orientation() == 1) code |= 1;
  if (a.PagesPerSheet() == 2 || a.IsFoldedTwoSided()) code |= 2;
  if (p.x < p.y) code |= 4;
  if (HalfTurnFlag(b, a)) code |= 8;
  return code;
}

// The page is turned when the portrait bit and the two-up bit are equal: code 5 has 1 and 0 and is
// not turned, code 4 has 0 and 0 and is.
bool IsQuarterTurn(int code) { return ((code >> 0) & 1) == ((code >> 1) & 1); }

DotPair ResolutionScale(int mode, DotPair p) {
  const int64_t x = p.x, y = p.y;
  switch (mode) {
    case 1: return {Narrow(2 * x), p.y};
    case 2: return {p.x, Narrow(2 * y)};
    case 3: return {Narrow(2 * x), Narrow(2 * y)};
    case 4: return {Narrow(4 * x), Narrow(2 * y)};
    case 5: return {p.x >> 1, p.y};
    case 6: return {Narrow(3 * x), p.y};
    case 7: return {Narrow(4 * x), p.y};
    case 8: return {Narrow(8 * x), Narrow(2 * y)};
    default: return p;
  }
}

// The layout word comes from a file: N-up up to 8 pages and posters up to
// 5 x 5 tiles are the layouts there are; any other value is one page, so
// that no count can overflow or ask the caller for an absurd buffer.
int32_t PagesPerSheetOption(const PropertyAccessor& a) {
  const int l = a.PagesPerSheet();
  if (l == 0) return 0;
  if (a.IsFoldedTwoSided()) return 2;
  // Layouts 1, 2, 3 and 4 give 1, 2, 4 and 8 pages. Posters come out negative, which tells them
  // from N-up: -1 gives -4 for 2 x 2 tiles, and -4 gives -25.
  if (l >= 1 && l <= 4) return 1 << (l - 1);
  if (l >= -4 && l <= -1) return -((l - 1) * (l - 1));
  return 1;
}

int32_t OptionKind(int option) {
  static constexpr int kKind1[] = {0,  1,  3,  5,  6,  7,  8,  9,  10, 11, 12, 15, 16,  17,
                                   18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 1000};
  static constexpr int kKind2[] = {2, 4, 13, 14};
  for (int o : kKind1)
    if (o == option) return 1;
  for (int o : kKind2)
    if (o == option) return 2;
  return 0;
}

int GetReplayOption(PropertyBlock& b, PropertyAccessor& a, int option, int kind, void* out, int size) {
  switch (option) {
    case 0: {
      int32_t v = 2;
      if (a.Color() == 2) {
        const int16_t cm = a.SettingColourMode(), sub = a.SettingColourModeSub();
        v = ((cm == 0 && (sub == 0 || sub == 5)) || cm == 2) ? 257 : 1;
      }
      return Int(out, size, v);
    }
    case 1: {
      // Each entry is 2 for a quarter turn plus 1 for a half turn: code 4 gives 2 and code 12
      // gives 3. The bit of value 4 changes nothing, so entries 0-3 and 4-7 are alike.
      static constexpr int32_t kRotation[16] = {2, 0, 0, 2, 2, 0, 0, 2, 3, 1, 1, 3, 3, 1, 1, 3};
      return Int(out, size, kRotation[PageTurnCode(b, a)]);
    }
    case 2: return PageGeometryOption(b, a, kind, out, size);
    case 3: return Int(out, size, PagesPerSheetOption(a));
    case 4: {
      const int32_t count = PagesPerSheetOption(a);
      const int32_t record = kind == 2 ? kPlacementSizeExtended : kPlacementSize;
      if (out) FillPlacements(b, a, kind == 2 ? 2 : 1, out, size);
      return count * record;
    }
    case 5: return Int(out, size, a.OptionBits() & 0x100);
    case 7: return Int(out, size, a.Copies());
    case 8: return Int(out, size, a.Collate());
    case 9: return Int(out, size, a.SourceOption());
    case 10: return Int(out, size, a.BidiFlags() & 2);
    case 11: return Int(out, size, a.BidiFlags() & 4);
    case 12: return Int(out, size, (a.SettingColourMode() == 2 || (a.SettingValue48() & 1)) ? 1 : 0);
    case 13: return PhotoCorrectionOption(a, kind, out, size);
    case 14: return WatermarkFlagsOption(a, kind, out, size);
    case 15: return SelectedWatermarkOption(a, out, size);
    case 16: return Int(out, size, a.PrintFlags() & 1);
    case 17: {
      int32_t v = HalfTurnFlag(b, a) ? 3 : 0;
      // The flip touches bit 0 only: 3 becomes 2 and 0 becomes 1.
      if (a.SettingFeatureBits() & 0x8) v ^= 1;
      return Int(out, size, v);
    }
    case 18: {
      const std::string item = Item(b, kItemUserPaperBase);
      return Path(out, size, WindowsDirectoryWithSlash() + item + ".wat");
    }
    case 19: return PageSizeEstimateOption(a, out, size);
    case 20: return Path(out, size, LibraryPath(b, kItemOption20Library));
    case 21: return Path(out, size, LibraryPath(b, kItemUiResources));
    case 22: return Int(out, size, IsQuarterTurn(PageTurnCode(b, a)) ? 1 : 0);
    case 23: return Int(out, size, b.auto_rotated);
    case 24: return Int(out, size, (a.PrintFlags() & 1) ? 0 : 1);
    case 25: return PaperIdentityOption(b, a, out, size);
    case 26: {
      int32_t v = a.IsTwoSided() ? 1 : 0;
      if (a.IsFoldedTwoSided()) v |= 2;
      return Int(out, size, v);
    }
    case 27: return Int(out, size, b.config_result);
    // Callers ask in kind 1 only; other kinds are not served.
    case 28: return kind == 1 ? Int(out, size, (a.SettingFlags66() >> 5) & 1) : kOptionNotServed;
    case 1000: return CapabilityOption(out, size);
    default: return kOptionNotServed;
  }
}

// `in` comes without a length: the caller must give at least 4 bytes, or the on flag and the
// 810-byte record for option 4. For a served option a null `in` changes nothing and returns the
// size expected.
int SetReplayOption(PropertyBlock& b, PropertyAccessor& a, int option, const void* in) {
  const uint8_t* v = static_cast<const uint8_t*>(in);
  switch (option) {
    case 0:
    case 1:
      // Only bit 0 of the value counts, so 2 clears the option bit and 3 sets it.
      if (v) a.ChangeOptionBits(option == 0 ? 0x1 : 0x2, (GetI32(v, 0) & 1) != 0);
      return 4;
    case 2: return v ? MonochromeConversion(b, a) : 4;
    case 4: return v ? WriteWatermark(a, v) : kWatermarkOptionSize;
    case 6:
      // When the duplex value is outside 1-3 the flag is dropped, though the answer is still 4.
      if (v && a.Duplex() >= 1 && a.Duplex() <= 3) b.sheet_flag6 = GetI32(v, 0);
      return 4;
    case 7:
      if (v) b.sheet_flag7 = GetI32(v, 0);
      return 4;
    case 8:
      if (v) b.sheet_flag8 = GetI32(v, 0);
      return 4;
    default: return kOptionNotServed;
  }
}

}  // namespace quillent
