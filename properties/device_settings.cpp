// The writing half of the device-data calls: each id is checked against the
// model's device data, changes the DEVMODE inside the caller's context and
// runs the follow-ups that keep the settings consistent.
#include <cstring>

#include "device_queries.h"
#include "device_query_call.h"
#include "records/device_data.h"

namespace quillent {

using namespace ovdd;
using namespace ovdd_call;

namespace {

// Reads a caller's record by memcpy, so its address needs no alignment. Callers here test for null
// first; the version and size fields can be checked only after the whole T has been read.
template <typename T>
T Load(intptr_t p) {
  T v;
  std::memcpy(&v, reinterpret_cast<const void*>(p), sizeof(T));
  return v;
}

// The settings id stored when the settings no longer stand for one numbered record of the device
// tables.
constexpr int16_t kCustom = PropertyAccessor::kCustomSettings;

// One past the last record of the second settings group, which starts at GroupA. The count is read
// unsigned, so a stored 0x8000 means 32768; a missing item gives 0 and the searches do not run.
int SettingsEnd(const DeviceData* dd) { return static_cast<uint16_t>(SettingI16(dd, 6, 0)); }
// The size of the first settings group: SelectQuality searches records 0 to GroupA - 1, and the
// photo and kind searches begin where it ends.
int GroupA(const DeviceData* dd) { return static_cast<uint16_t>(SettingI16(dd, 0, 0)); }

// The first media record with that value that is not left out; -1 if none.
int FindMedia(const PropertyAccessor& a, int16_t value) {
  // The result is the media record's index, not its value, because item 11 of a settings record is
  // compared with that index.
  for (int m = 0; m < a.MediaCount(); ++m)
    if (MediaValue(a.device_data(), m) == value && !MediaExcluded(a, m)) return m;
  return -1;
}

// dmDitherType from the settings' halftone and the mode's resolution selector.
void DitherFromSettings(PropertyAccessor& a) {
  // Works from the halftone and mode index held in the current settings, so the settings must be
  // in place before this runs. The sum is made in 32 bits, so two large i16 values do not wrap.
  const DeviceData* dd = a.device_data();
  int16_t base = 0, selector = 0;
  dd->HalftoneItem(0, &base, a.SettingHalftone());
  dd->ModeItem(3, &selector, a.SettingModeIndex());
  a.StoreDitherType(static_cast<uint32_t>(int32_t{base} + selector));
}

// Shared by both page ids. Width and length count only for the user-size paper; for any other
// paper the size comes from the device table and the caller's numbers are ignored.
int SelectPaper(PropertyAccessor& a, int32_t width, int32_t length, int16_t paper) {
  const DeviceData* dd = a.device_data();
  a.SetPaperById(paper);
  // A paper id alone is not enough: the record must also carry a bit of the current source's mask.
  // The lowest matching index wins.
  const uint32_t mask = a.SourceMaskOfCurrentSource();
  int index = -1;
  for (int i = 0; i < a.PaperCount() && index < 0; ++i)
    if (a.PaperHasId(paper, i) && a.PaperHasSourceBits(i, mask)) index = i;
  if (index < 0) return kBadRecord;
  a.SetPaperIndex(static_cast<int16_t>(index));
  // The table holds width, then length, in 1/360 inch, while the DEVMODE wants 0.1 mm: 8.5 inches
  // is 3060 in the table and becomes 2159.
  int32_t size[2] = {};
  dd->PaperItem(3, size, index);
  a.StorePaperLength(static_cast<int16_t>(Tenths(size[1])));
  a.StorePaperWidth(static_cast<int16_t>(Tenths(size[0])));
  if (paper == PropertyAccessor::kUserSizePaper) {
    a.StoreUserSizeUnit(1);
    a.SetPaperById(PropertyAccessor::kUserSizePaper);
    int32_t max[2] = {}, min[2] = {};
    a.SizeLimits(2, max);
    a.SizeLimits(3, min);
    // The limits are inclusive, so a size equal to the largest or the smallest is accepted.
    if (width > max[0] || length > max[1] || width < min[0] || length < min[1]) return kBadRecord;
    a.StorePaperWidth(static_cast<int16_t>(width));
    a.StorePaperLength(static_cast<int16_t>(length));
    a.StoreUserWidth(static_cast<int16_t>(width));
    a.StoreUserLength(static_cast<int16_t>(length));
  }
  a.SetScaleMode(0xFFF0);
  ScaleFixUp(a);
  a.InkRule();
  return kOk;
}

// The record is four i16 values: mode, level, media, colour. Mode 1 looks for a table record that
// fits; mode 0 keeps the current settings and marks them custom, without using level or media.
// Both then share the follow-ups at the end.
int SelectQuality(PropertyAccessor& a, intptr_t value) {
  if (!value) return kBadRecord;
  int16_t r[4];
  std::memcpy(r, reinterpret_cast<const void*>(value), sizeof(r));
  const int16_t mode = r[0], level = r[1], media = r[2], colour = r[3];
  const DeviceData* dd = a.device_data();
  if (mode == 1) {
    // Without settings records the highest quality is 0, so every level is refused.
    if (level < 1 || level > HighestQuality(dd) || (colour != 1 && colour != 2)) return kBadRecord;
    a.SetSelectMode(1);
    const int m = FindMedia(a, media);
    if (m < 0) return kBadRecord;
    // Callers count colour as 1 or 2, the table's item 12 as 0 or 1.
    const int16_t want_colour = colour == 2 ? 1 : 0;
    int found = -1;
    // Starts at the level asked for and steps down to the nearest one that has a record: with
    // level 3 and fitting records of quality 2 and 1 only, the pass for 3 finds nothing and the
    // pass for 2 wins. A record of quality 0 fits every level, so it can be taken in the first
    // pass.
    for (int lv = level; lv >= 1 && found < 0; --lv) {
      for (int j = 0; j < GroupA(dd) && found < 0; ++j) {
        const int16_t q = SettingI16(dd, 8, j, -1);
        if (SettingI16(dd, 11, j, -1) == m && SettingI16(dd, 12, j, -1) == want_colour && (q == lv || q == 0) &&
            !SettingExcluded(a, j))
          found = j;
      }
    }
    if (found < 0) return kNoDeviceData;
    a.StoreSettingId(static_cast<int16_t>(found));
    a.LoadSettingsRecord(found);
  } else if (mode == 0) {
    a.SetSelectMode(0);
    a.StoreSettingId(kCustom);
  } else {
    return kBadRecord;
  }
  a.SetupResolution();
  // In mode 0 the colour is not checked: 2 asks for colour, anything else
  // for monochrome, as in mode 1.
  a.SetColor(colour == 2 ? 2 : 1);
  DitherFromSettings(a);
  // The media type is taken from the mode the settings name, so the DEVMODE agrees with the mode
  // in mode 0 too. The cast through uint16_t keeps a value above 0x7FFF from being sign-extended.
  int16_t mode_media = -1;
  dd->ModeItem(0, &mode_media, a.SettingModeIndex());
  a.StoreMediaType(static_cast<uint32_t>(static_cast<uint16_t>(MediaValue(dd, mode_media))));
  if (a.SettingColourMode() == 1) {
    a.StoreICMMethod(2);
    a.StoreICMIntent(2);
  } else {
    a.StoreICMMethod(a.Fields() & 0x02000000);
  }
  ScaleFixUp(a);
  a.InkRule();
  return kOk;
}

// The record is two i16 values: a mode that must be 1, and a media value. The search covers the
// second settings group for a colour record of kind 9 on that media; when it fails, the select
// mode is set to 1 instead of staying at 2.
int SelectPhotoQuality(PropertyAccessor& a, intptr_t value) {
  if (!value) return kBadRecord;
  int16_t r[2];
  std::memcpy(r, reinterpret_cast<const void*>(value), sizeof(r));
  if (r[0] != 1) return kBadRecord;
  const DeviceData* dd = a.device_data();
  a.SetSelectMode(2);
  const int m = FindMedia(a, r[1]);
  if (m < 0) {
    a.SetSelectMode(1);
    return kBadRecord;
  }
  int found = -1;
  for (int j = GroupA(dd); j < SettingsEnd(dd) && found < 0; ++j)
    if (SettingI16(dd, 11, j, -1) == m && SettingI16(dd, 12, j, -1) == 1 && !SettingExcluded(a, j) &&
        SettingI16(dd, 23, j, -1) == 9)
      found = j;
  if (found < 0) {
    a.SetSelectMode(1);
    return kNoDeviceData;
  }
  a.StoreSettingId(static_cast<int16_t>(found));
  a.LoadSettingsRecord(found);
  a.SetSelectMode(2);
  a.SetColor(2);
  a.SetupResolution();
  DitherFromSettings(a);
  a.StoreMediaType(static_cast<uint32_t>(static_cast<uint16_t>(MediaValue(dd, a.SettingMediaIndex()))));
  ScaleFixUp(a);
  a.InkRule();
  return kOk;
}

// Item 8 of the current mode option is a mask of the colour modes it permits, bit v for mode v: a
// mask of 0x05 accepts 0 and 2 and refuses 1. Mode 3 is taken without consulting the mask, and
// mode 6 is kept as a feature bit.
int SelectColourMode(PropertyAccessor& a, int16_t v) {
  int16_t bits = 0;
  a.device_data()->ModeOptionItem(8, &bits, a.CurrentModeOption());
  if (v == 6) {
    if (!(bits & 0x40)) return kBadRecord;
    // The bit is set after the select mode's follow-up, which takes the
    // mode option's rules and with them writes the whole word anew.
    a.SetSelectMode(0);
    a.ChangeFeatureBits2(0x10, true);
  } else if (v == 3) {
    a.ChangeFeatureBits2(0x10, false);
    a.SetSelectMode(0);
    a.StoreSettingColourModeSub(3);
    a.StoreSettingColourMode(4);
  } else {
    // Only the sixteen bits there are; any other value names none of them.
    if (v < 0 || v > 15 || !(static_cast<uint16_t>(bits) & (1u << v))) return kBadRecord;
    a.ChangeFeatureBits2(0x10, false);
    a.SetSelectMode(0);
    a.StoreSettingColourModeSub(v);
  }
  a.StoreSettingId(kCustom);
  return kOk;
}

int SetMarginFlags(PropertyAccessor& a, intptr_t value) {
  if (!value) return kBadRecord;
  const FlagsRecord r = Load<FlagsRecord>(value);
  if (r.version != 1 || r.size != static_cast<int32_t>(sizeof(r))) return kBadRecord;
  // The current source's rule limits the first flag: 0, 256 and 512 let it go either way, 768 only
  // on, 1024 only off. A request the rule does not permit leaves the flag alone and still returns
  // kOk.
  const int rule = a.CurrentSourceItem(7);
  const bool bit0 = (r.flags & 1) != 0;
  if (rule == 0 || rule == 256 || rule == 512) a.SetMarginFlagBit(bit0 ? 1 : 0);
  else if (rule == 768 && bit0) a.SetMarginFlagBit(1);
  else if (rule == 1024 && !bit0) a.SetMarginFlagBit(0);
  // The second request is honoured under rule 0 only. Flags 3 give the calls 1 and 3 under rule 0,
  // but 1 and 2 under rule 768.
  a.SetMarginFlagBit(rule == 0 && (r.flags & 2) ? 3 : 2);
  return kOk;
}

int SetExtensionFlags(PropertyAccessor& a, intptr_t value) {
  if (!value) return kBadRecord;
  const FlagsRecord r = Load<FlagsRecord>(value);
  if (r.version != 1 || r.size != static_cast<int32_t>(sizeof(r))) return kBadRecord;
  if (a.CurrentSourceItem(13)) {
    // Bit 0 outranks bit 1: flags 1 and 3 set f, flags 2 sets g, flags 0 clears both. So 0x800 is
    // never on together with 0x1000 and 0x400.
    bool g = false, f = false;
    if (!(r.flags & 2)) f = (r.flags & 1) != 0;
    else if (!(r.flags & 1)) g = true;
    else f = true;
    a.ChangePrintFlags(0x1000, g);
    a.ChangePrintFlags(0x800, f);
    a.ChangePrintFlags(0x400, g);
  }
  a.RecalcGeometry(1);
  return kOk;
}

// The follow-ups of a settings record taken as a whole.
void SettingsFollowUps(PropertyAccessor& a) {
  // The order matters: the mode comes from the settings and the media from that mode, so the
  // settings record must already be in place. The settings count colour as 0 or 1, SetColor as 1
  // or 2.
  a.SetColor(a.SettingColour() == 1 ? 2 : 1);
  a.ApplyModeFromSettings();
  a.MediaFromMode();
  a.SetupResolution();
  ScaleFixUp(a);
  a.InkRule();
}

int LoadSettings(PropertyAccessor& a, intptr_t value) {
  if (!value) return kBadRecord;
  const SettingsRecordRef r = Load<SettingsRecordRef>(value);
  if (r.version != 1024 || r.size != static_cast<int32_t>(sizeof(r)) || r.record_size != 86) return kBadRecord;
  // A null record pointer is accepted: the current settings stay, become custom and go through the
  // same follow-ups.
  if (r.record) {
    uint8_t record[devdata::setting::kSize];
    std::memcpy(record, r.record, sizeof(record));
    a.ReplaceSettings(record);
  }
  a.StoreSettingId(kCustom);
  a.SetSelectMode(0);
  SettingsFollowUps(a);
  return kOk;
}

int SetSourceOption(PropertyAccessor& a, int16_t v) {
  // The source's rule decides what may be asked: 0, 16 and 32 take any value, nonzero counting as
  // 1; 48 accepts only 1 and 64 only 0. Any other rule answers as if the id were not served.
  const int rule = a.CurrentSourceItem(6);
  if (rule == 0 || rule == 16 || rule == 32) {
    a.StoreSourceOption(v ? 1 : 0);
    return kOk;
  }
  if (rule == 48) {
    a.StoreSourceOption(v == 1 ? 1 : 0);
    return v == 1 ? kOk : kBadRecord;
  }
  if (rule == 64) {
    a.StoreSourceOption(v == 0 ? 0 : 1);
    return v == 0 ? kOk : kBadRecord;
  }
  return kUnknownId;
}

// The header is checked before the values are read, and the values are
// read only within the record's 26 bytes.
int SetCorrection(PropertyAccessor& a, intptr_t value) {
  if (!value) return kBadRecord;
  uint8_t r[correction::kRecordSize];
  std::memcpy(r, reinterpret_cast<const void*>(value), correction::kHeaderSize);
  if (devdata::GetI32(r, correction::kCount) < static_cast<uint16_t>(a.SettingAdjust0()) ||
      devdata::GetI32(r, correction::kSize) <= 27 || a.Color() != 2)
    return kBadRecord;
  std::memcpy(r + correction::kHeaderSize, reinterpret_cast<const uint8_t*>(value) + correction::kHeaderSize,
              correction::kRecordSize - correction::kHeaderSize);
  int32_t v[4];
  for (size_t i = 0; i < 4; ++i) v[i] = devdata::GetI32(r, correction::kA + 4 * i);
  const int16_t e = devdata::GetI16(r, correction::kE);
  // All five values are checked before the first store below, so a value out of range changes none
  // of the settings.
  if (v[0] < -1 || v[0] > 4 || v[1] < -1 || v[1] > 3 || v[2] < 1 || v[2] > 3 || (v[3] != 0 && v[3] != 1) ||
      (e != 1 && e != 2 && e != 4))
    return kBadRecord;
  a.SetSelectMode(0);
  a.StoreSettingId(kCustom);
  a.StoreSettingColourMode(2);
  a.StoreSettingOptionA(v[0]);
  a.StoreSettingOptionB(v[1]);
  a.StoreSettingOptionC(v[2]);
  a.StoreSettingOptionFlag(v[3]);
  a.StoreSettingValue46(e);
  return kOk;
}

int SelectSettings(PropertyAccessor& a, intptr_t value) {
  if (!value) return kBadRecord;
  const SettingsSelection r = Load<SettingsSelection>(value);
  // A size above 20 is accepted, but only the fields of SettingsSelection are read.
  if (r.version != 1 || r.size < 20) return kBadRecord;
  const DeviceData* dd = a.device_data();
  int found = -1;
  for (int j = GroupA(dd); j < SettingsEnd(dd) && found < 0; ++j) {
    if (SettingI16(dd, 12, j, -1) + 1 != r.colour || SettingExcluded(a, j)) continue;
    // Media is compared by value through the record's mode, unlike the quality searches, which
    // compare the media index in item 11.
    if (MediaValue(dd, MediaOfSettingMode(dd, j)) != r.media || SettingI16(dd, 23, j, -1) != r.kind) continue;
    found = j;
  }
  if (found < 0) return kBadRecord;
  // Kinds outside both lists, such as 5 and 7, keep the select mode that was set before.
  if ((r.kind >= 1 && r.kind <= 4) || r.kind == 6 || r.kind == 8) a.SetSelectMode(0);
  else if (r.kind >= 9 && r.kind <= 13) a.SetSelectMode(2);
  a.StoreSettingId(static_cast<int16_t>(found));
  a.LoadSettingsRecord(found);
  SettingsFollowUps(a);
  a.RecalcGeometry(1);
  if (a.PagesPerSheet() > 0) {
    int16_t selector = 0;
    dd->ModeItem(3, &selector, a.SettingModeIndex());
    a.StoreSettingResolutionMode(selector);
  }
  return kOk;
}

}  // namespace

// The DEVMODE lies inside the context at the signed 16-bit offset stored there. The device data is
// attached before the id is looked at, so even an unknown id gives kNoDeviceData when the tables
// do not load. Every return path detaches through the destructor of Call.
int ChangeData(uint8_t* context, int id, intptr_t value) {
  if (!context) return kBadRecord;
  int16_t offset;
  std::memcpy(&offset, context + kContextDevModeOffset, sizeof(offset));
  Call call(context + offset);
  if (!call.Attach()) return kNoDeviceData;
  PropertyAccessor& a = call.acc();
  // Integer ids see only the low 16 bits, signed: 65537 arrives as 1 and 0xFFFF as -1. Ids that
  // take a record use the full value as an address.
  const int16_t v = static_cast<int16_t>(value & 0xFFFF);
  switch (id) {
    case kCopies:
      if (v < 1 || v > 9999) return kBadRecord;
      a.StoreCopies(v);
      return kOk;
    case kOrientation:
      if (v != 1 && v != 2) return kBadRecord;
      a.SetOrientation(v);
      return kOk;
    case kPage: {
      if (!value) return kBadRecord;
      int16_t r[3];
      std::memcpy(r, reinterpret_cast<const void*>(value), sizeof(r));
      return SelectPaper(a, r[0], r[1], r[2]);
    }
    case kPageRecord: {
      if (!value) return kBadRecord;
      const PageSelection r = Load<PageSelection>(value);
      if (r.version != 1 || r.size != static_cast<int32_t>(sizeof(r))) return kBadRecord;
      return SelectPaper(a, r.width, r.length, r.paper);
    }
    case kSource: a.SetSourceById(v, 1); return kOk;
    case kQuality: return SelectQuality(a, value);
    // Follows the same source rules as SetMarginFlags for the first flag, but a rule outside the
    // five is reported as kUnknownId.
    case kMarginFlag: {
      const int rule = a.CurrentSourceItem(7);
      if (rule == 0 || rule == 256 || rule == 512) a.SetMarginFlagBit(v ? 1 : 0);
      else if (rule == 768) { if (v == 1) a.SetMarginFlagBit(1); }
      else if (rule == 1024) { if (v == 0) a.SetMarginFlagBit(0); }
      else return kUnknownId;
      return kOk;
    }
    case kPhotoQuality: return SelectPhotoQuality(a, value);
    case kColourMode: return SelectColourMode(a, v);
    case kMarginFlags: return SetMarginFlags(a, value);
    case kExtensionFlags: return SetExtensionFlags(a, value);
    case kSettingsRecord: return LoadSettings(a, value);
    case kSourceOption: return SetSourceOption(a, v);
    case kCorrection: return SetCorrection(a, value);
    case kColourOption:
      if (ColourOptionAllowed(a) != 1) return kBadRecord;
      a.SetSelectMode(0);
      a.StoreSettingId(kCustom);
      a.ChangeFeatureBits(0x4, v == 1);
      return kOk;
    case kSettingsSelection: return SelectSettings(a, value);
    case kAutoCorrection:
      if (static_cast<uint16_t>(a.SettingAdjust0()) <= 1 || !AutoCorrectionAllowed(a) || (v != 0 && v != 1))
        return kBadRecord;
      // Only bit 0 is replaced: 6 with v = 1 becomes 7. The check above limits v to 0 or 1, so the
      // OR cannot touch the other bits.
      a.StoreSettingValue48(static_cast<int16_t>((a.SettingValue48() & ~1) | v));
      a.SetSelectMode(0);
      a.StoreSettingId(kCustom);
      return kOk;
    case kRasterLibrary:
      if (RasterLibraryAllowed(a) != 1 || (v != 0 && v != 1)) return kBadRecord;
      if (v == 0) {
        a.StoreSettingFlags66(static_cast<uint16_t>(a.SettingFlags66() & ~0x20));
        return kOk;
      }
      a.StoreSettingFlags66(static_cast<uint16_t>(a.SettingFlags66() | 0x20));
      // Turning the library on also applies a change for colour submodes 5 and 0; turning it off
      // above clears the bit and undoes neither change.
      if (a.SettingColourModeSub() == 5) a.ApplySettingChange(12, 4);
      else if (a.SettingColourModeSub() == 0) a.ApplySettingChange(12, 1);
      return kOk;
    default: return kUnknownId;
  }
}

}  // namespace quillent
