// Settings selection: the change kinds that choose the settings record
// (from the model's groups A, B and C or the user's records) or, for custom
// settings (id 1000), the print mode itself, and the DEVMODE fields that
// follow from the chosen mode.
//
// Where the chains end: a change kind stores its choice and then runs the
// mode-index check, which may switch to select mode 1 once (SetSelectMode
// does nothing when the mode already is 1) and load record 0. Record keys
// are read from the table only for table records: custom and user settings
// carry their own keys in the DEVMODE (the user part of the settings table
// is empty).
#include "follow_up.h"
#include "property_accessor.h"

namespace quillent {

using namespace devdata;

void PropertyAccessor::ApplySettingChange(int kind, int value) {
  FollowUp guard(this);
  if (!guard) return;
  // A kind without a case stores nothing but still reaches the index check at the end, while a
  // guard that tests false leaves before both.
  switch (kind) {
    case 1:
      OnModeChange(1, 0);
      break;
    case 2:
      // Every value other than 2 or 3 counts as quality 1. Type 2 makes PickGroupA replace only
      // the quality and keep the colour and media it started from.
      PickGroupA(value == 2 ? 2 : value == 3 ? 3 : 1, 2);
      RecalcGeometry(1);
      break;
    case 3:
      SettingsByNumber(value);
      break;
    case 4:
      OnModeChange(4, 0);
      break;
    case 5:
      OnModeChange(5, value);
      break;
    case 7:
      ColourMatchingKind(value);
      break;
    case 8:
      StoreSettingHalftone(static_cast<int16_t>(value));
      break;
    case 9:
      StoreSettingOptionA(static_cast<int16_t>(value));
      break;
    case 10:
      StoreSettingOptionB(static_cast<int16_t>(value));
      break;
    case 11:
      // Only the low 16 bits are tested, so 0x10000 stores 0.
      StoreSettingOptionFlag((value & 0xFFFF) != 0 ? 1 : 0);
      break;
    case 12:
      StoreSettingColourModeSub(static_cast<int16_t>(value));
      break;
    case 13:
      // 0, 1 and 2 become 150, 180 and 220. Another value leaves the stored gamma as it was.
      if (value >= 0 && value <= 2) StoreSettingGamma(static_cast<int16_t>(value == 0 ? 150 : value == 1 ? 180 : 220));
      break;
    case 14:
    case 15:
    case 16:
    case 17:
      FeatureKind(kind, value);
      break;
    case 18:
      // Unlike kinds 14 to 17 this one only flips its bit and starts no mode search.
      ChangeFeatureBits(0x8, value != 0);
      break;
    default:
      break;
  }
  ModeIndexCheck();
}

// A mode index outside the table (negative ones too, from a file) resets the
// selection to record 0.
void PropertyAccessor::ModeIndexCheck() {
  const int m = SettingModeIndex();
  if (m >= 0 && m < ModeCount()) return;
  SetSelectMode(1);
  LoadSettingsRecord(0);
}

// Brings the settings in line after a change of colour (types 1 and 4) or media (type 5). Only
// type 5 uses the value passed in; the others take the colour from Color(). The select mode
// decides which group is picked from, and the closing calls then work from the mode that the pick
// left in the settings.
void PropertyAccessor::OnModeChange(int type, int value) {
  FollowUp guard(this);
  if (!guard) return;
  const int c = (Color() & 2) ? 1 : 0;
  // The ink set is stored ahead of the early return, so it follows Color() even when the setting's
  // colour already agrees.
  StoreSettingInkSet(c ? 6 : 3);
  if (type == 1 && SettingColour() == c) return;
  const int v = type == 5 ? value : c;
  switch (SelectMode()) {
    case 1:
      // The colour has to be stored before the pick, because for type 4 PickGroupA ignores its
      // value and reads the stored colour and media.
      if (type == 4) StoreSettingColour(static_cast<int16_t>(v));
      PickGroupA(v, type);
      break;
    case 2:
      // Leaving colour while in select mode 2 only stores the colour and moves to select mode 1;
      // no record is picked here. Type 1 with colour 1 changes nothing in this branch.
      if (type == 1 && v != 1) {
        StoreSettingColour(static_cast<int16_t>(v));
        SetSelectMode(1);
      } else if (type == 4) {
        PickGroupC(0, 4);
      } else if (type == 5) {
        PickGroupC(v, 5);
      }
      break;
    case 0:
      if (type == 5)
        MediaStep(v);
      else
        ColourStep(v, type);
      break;
    default:
      break;
  }
  RecalcGeometry(1);
  ApplyModeFromSettings();
  MediaFromMode();
  SetupResolution();
}

// Sub 5 goes with print flag 0x8000 and sub 0 without it. ColourModeCode tells the two apart
// later, as 11 and 10, when the colour mode is 0.
void PropertyAccessor::SubModeRule() { StoreSettingColourModeSub((PrintFlags() & 0x8000) ? 5 : 0); }

void PropertyAccessor::ColourStep(int b, int type) {
  StoreSettingColour(static_cast<int16_t>(b));
  if (Color() == 1) {
    StoreSettingColourMode(0);
    SubModeRule();
  }
  // Type 4 turns the selection into custom settings before the id is tested below, so it goes to
  // ColourCounterpart and searches no records.
  if (type == 4) {
    StoreSettingValue46(0);
    StoreSettingId(kCustomSettings);
  }
  if (SettingId() == kCustomSettings) {
    ColourCounterpart(b);
  } else if (IsUserSettings()) {
    const int a = SettingsCount(0), bn = SettingsCount(1);
    // For user settings the first group B record of the new colour and the present media is
    // loaded. When there is none, only what was stored above has changed.
    for (int j = a; j < a + bn; ++j)
      if (SettingKey(12, j) == SettingColour() && SettingKey(11, j) == SettingMediaIndex()) {
        LoadSettingsRecord(j);
        break;
      }
  } else {
    PickGroupB(b, 1);
  }
}

// Custom and user settings search the mode table for the media, while table settings pick a group
// B record. The user test is made before the search and acted on after it, so a user selection
// ends as custom once its media was changed.
void PropertyAccessor::MediaStep(int b) {
  const bool user = SettingId() != kCustomSettings && IsUserSettings();
  if (SettingId() == kCustomSettings || user)
    FindModeForMedia(b);
  else
    PickGroupB(b, 5);
  if (user) StoreSettingId(kCustomSettings);
}

// Moves custom settings to the mode that the present one names as its partner: item 4 for colour,
// item 5 otherwise. The resolution mode is then taken from the new mode, so the index must be
// stored and passed on first.
void PropertyAccessor::ColourCounterpart(int b) {
  const int16_t m = ModeI16(b ? 4 : 5, SettingModeIndex(), SettingModeIndex());
  StoreSettingModeIndex(m);
  StoreSettingResolutionMode(ModeI16(3, m, SettingResolutionMode()));
  const int r = ModeOptionFor(m, SettingColour());
  // A negative index means that the new mode has no option record for this colour; the stored
  // option and the feature bits then stay.
  if (r < 0) return;
  StoreSettingModeOption(ModeOptionI16(2, r));
  ModeOptionRules(r);
}

// Trims halftone, feature bits and colour mode to what option record r allows. The order matters:
// the halftone is settled first because the colour matching test depends on it, and the feature
// bits are settled before their low two are copied at the end.
void PropertyAccessor::ModeOptionRules(int r) {
  const int h = ModeOptionI16(9, r);
  auto allowed = [h](int key) {
    switch (key) {
      case 0:
        return (h & 8) != 0;
      case 1:
        return (h & 2) != 0;
      case 2:
        return (h & 4) != 0;
      case 3:
        return (h & 1) != 0;
      default:
        return true;
    }
  };
  const int ht = SettingHalftone();
  // A halftone the record does not allow is replaced by the first allowed of 3, 1, 2, 0. With h =
  // 6 and halftone 3, key 3 fails on bit 1 and key 1 passes on bit 2, so 1 is stored. With none
  // allowed the halftone stays.
  if (ht >= 0 && ht <= 3 && !allowed(ht))
    for (int key : {3, 1, 2, 0})
      if (allowed(key)) {
        StoreSettingHalftone(static_cast<int16_t>(key));
        break;
      }
  const uint32_t flags = ModeFlags(SettingModeIndex());
  const int a = ModeOptionI16(4, r), b = ModeOptionI16(5, r), c = ModeOptionI16(3, r);
  if (a == 1) ChangeFeatureBits(0x1, true);
  if (a == 2) ChangeFeatureBits(0x1, false);
  if (b == 1 || b == 4) ChangeFeatureBits(0x2, true);
  if (b == 3 || b == 5) ChangeFeatureBits(0x2, false);
  // The mode's own flags are applied after the record's items and so win: b = 1 sets bit 0x2, but
  // mode flag 0x20 clears it again.
  if (flags & 0x10) ChangeFeatureBits(0x2, true);
  if (flags & 0x20) ChangeFeatureBits(0x2, false);
  if (c == 1) ChangeFeatureBits(0x4, true);
  if (c == 2) ChangeFeatureBits(0x4, false);
  if (flags & 0x1) ChangeFeatureBits(0x4, true);
  if (flags & 0x2) ChangeFeatureBits(0x4, false);
  const int g = ModeOptionI16(10, r);
  const int cm = SettingColourMode(), ht2 = SettingHalftone();
  // Colour mode 1 needs the bit of g that belongs to the halftone now in force: 0x4 for 0, 0x10
  // for 1, 0x20 for 2 and 0x8 for 3. With g = 0x10 and halftone 3 the colour mode falls back to 0.
  const bool matching_ok =
      ((g & 0x4) && ht2 == 0) || ((g & 0x8) && ht2 == 3) || ((g & 0x10) && ht2 == 1) || ((g & 0x20) && ht2 == 2);
  if ((cm == 1 && !matching_ok) || (cm == 2 && !(g & 0x2))) {
    StoreSettingColourMode(0);
    StoreICMMethod(1);
    SubModeRule();
  }
  StoreSettingFeatureBits2(static_cast<uint16_t>(SettingFeatureBits() & 3));
  StoreSettingModeOption(ModeOptionI16(2, r));
}

// --- Picking records ---------------------------------------------------------------

void PropertyAccessor::PickGroupA(int value, int type) {
  const int id = SettingId();
  const bool table = id != kCustomSettings && id >= 0 && id < SettingsTotal();
  int colour = table ? SettingsI16(12, id, SettingColour()) : SettingColour();
  int media = table ? SettingsI16(11, id, SettingMediaIndex()) : SettingMediaIndex();
  int quality = table ? SettingsI16(8, id, SettingQuality()) : SettingQuality();
  switch (type) {
    case 1:
      colour = value;
      break;
    case 2:
      quality = value;
      break;
    case 5:
      media = value;
      break;
    case 4:
      media = SettingMediaIndex();
      colour = SettingColour();
      break;
    default:
      break;
  }
  const int a = SettingsCount(0);
  int found = -1;
  // Types 4 and 5 skip the quality pass, so a quality mismatch cannot push them past an earlier
  // record of the right colour and media.
  if (type != 4 && type != 5)
    for (int j = 0; j < a && found < 0; ++j)
      if (SettingKey(12, j) == colour && SettingKey(11, j) == media && SettingKey(8, j) == quality) found = j;
  for (int j = 0; j < a && found < 0; ++j)
    if (SettingKey(12, j) == colour && SettingKey(11, j) == media) found = j;
  for (int j = 0; j < a && found < 0; ++j)
    if (SettingKey(12, j) == colour) found = j;
  if (found >= 0) LoadSettingsRecord(found);
}

// Looks in group B for a record with the same colour, media and kind, after replacing the one key
// that the type names (5 media, 1 colour, 3 kind). Without a match the kind is dropped and group A
// is asked, which ends in custom settings.
void PropertyAccessor::PickGroupB(int value, int type) {
  int c = SettingColour(), m = SettingMediaIndex(), k = SettingKind();
  if (type == 5) m = value;
  if (type == 1) c = value;
  if (type == 3) k = value;
  const int a = SettingsCount(0), b = SettingsCount(1);
  for (int j = a; j < a + b; ++j)
    if (SettingKey(12, j) == c && SettingKey(11, j) == m && SettingKey(23, j) == k) {
      LoadSettingsRecord(j);
      return;
    }
  PickGroupAByColourMedia(c, m);
}

// Group C is searched by media and kind, then by media alone; type 4 ignores the kind from the
// start. Colour is no key here, and the fallback to group A asks for colour 1.
void PropertyAccessor::PickGroupC(int value, int type) {
  int m = SettingMediaIndex(), k = SettingKind();
  if (type == 5) m = value;
  if (type == 3) k = value;
  const int from = SettingsCount(0) + SettingsCount(1), to = from + SettingsCount(2);
  for (int j = from; j < to; ++j)
    if (SettingKey(11, j) == m && (type == 4 || SettingKey(23, j) == k)) {
      LoadSettingsRecord(j);
      return;
    }
  for (int j = from; j < to; ++j)
    if (SettingKey(11, j) == m) {
      LoadSettingsRecord(j);
      return;
    }
  PickGroupAByColourMedia(1, m);
}

// The last resort of the B and C picks. It loads the group A record of that colour and media, else
// the first of that colour, else the present table record again.
void PropertyAccessor::PickGroupAByColourMedia(int colour, int media) {
  const int a = SettingsCount(0);
  int found = -1;
  for (int j = 0; j < a && found < 0; ++j)
    if (SettingKey(12, j) == colour && SettingKey(11, j) == media) found = j;
  for (int j = 0; j < a && found < 0; ++j)
    if (SettingKey(12, j) == colour) found = j;
  const int id = SettingId();
  if (found >= 0)
    LoadSettingsRecord(found);
  else if (id != kCustomSettings && id >= 0 && id < SettingsTotal())
    LoadSettingsRecord(id);
  // The custom id is stored after any load, so the selection ends as custom whichever branch ran.
  StoreSettingId(kCustomSettings);
}

// A user record beyond the user file's records is refused: the selection
// stays as it was.
void PropertyAccessor::SettingsByNumber(int n) {
  const int16_t old = SettingId();
  if (SelectMode() == 0) {
    const int abc = SettingsTotal();
    if (n >= abc) {
      if (LoadUserSettingsRecord(n - abc)) StoreSettingId(static_cast<int16_t>(n));
    } else {
      PickGroupB(n, 3);
    }
  } else {
    // Settings records have an option flag of their own, so the present one is put back after the
    // pick.
    const int32_t keep = SettingOptionFlag();
    PickGroupC(n, 3);
    StoreSettingOptionFlag(keep);
  }
  if (SettingId() != old) {
    RecalcGeometry(1);
    LargePageRule();
  }
  ApplyModeFromSettings();
  MediaFromMode();
  SetupResolution();
}

// --- Mode search -----------------------------------------------------------------------

int PropertyAccessor::FindMode(uint32_t mask, uint32_t bits, int media, int map_value, int mark, int fallback) {
  const int n = ModeOptionCount(), modes = ModeCount();
  int best = 0, candidate = fallback;
  for (int j = 0; j < n; ++j) {
    const int m = ModeOptionI16(0, j, -1);
    if (m < 0 || m >= modes) continue;  // a record naming no mode
    const uint32_t flags = ModeFlags(m);
    if (DefaultSource() == 259 && (flags & 0x40000)) continue;
    const bool colour = ModeOptionI16(1, j, -1) == SettingColour();
    const int mode_media = ModeI16(0, m, -1);
    // With bits given, a record lacking the flag, the colour or the media is dropped before
    // scoring. For mask 0xC0 and bits 0x40, a mode that has only flag 0x80 never becomes a
    // candidate. With bits 0 nothing is filtered.
    if (bits && !((flags & mask & bits) && colour && mode_media == media)) continue;
    int score = 1;
    if (colour) {
      score = 2;
      if (media == -1 || mode_media == media) {
        score = 3;
        int16_t entry = 0;
        const bool has_entry = dd_->MediaMapItem(0, &entry, ModeI16(1, m, -1)) != 0;
        if (map_value == -1 || (has_entry && entry == map_value)) {
          score = 4;
          if (mark == -1 || ModeI16(2, m, -1) == mark) {
            StoreSettingModeIndex(static_cast<int16_t>(m));
            return 0;
          }
        }
      }
    }
    // The strict comparison keeps the first of several records with equal scores.
    if (score > best) {
      best = score;
      candidate = m;
    }
  }
  StoreSettingModeIndex(static_cast<int16_t>(candidate));
  return 1;
}

// Looks for a mode of the present colour on the new media that shares the present mode's map
// entry. The entry is read before the search, since FindMode overwrites the mode index.
void PropertyAccessor::FindModeForMedia(int media) {
  int16_t entry = 0;
  int map_value = 0x10000;  // matches no entry when the mode has none
  if (dd_ && dd_->MediaMapItem(0, &entry, ModeI16(1, SettingModeIndex(), -1))) map_value = entry;
  const bool exact = FindMode(0xF3, 0, media, map_value, -1, 0) == 0;
  const int chosen = SettingModeIndex();
  // Without an exact match the media of the chosen mode is stored instead of the one asked for, so
  // that media and mode agree.
  StoreSettingMediaIndex(exact ? static_cast<int16_t>(media) : ModeI16(0, chosen, static_cast<int16_t>(media)));
  StoreSettingResolutionMode(ModeI16(3, chosen, SettingResolutionMode()));
  // The mode's flags go first and the option record's rules after them, so the record has the last
  // word here, unlike in ModeOptionRules.
  ModeFeatureBits(chosen);
  FeatureRuleAB(1);
  FeatureRuleC(0);
  FeatureRuleD();
}

void PropertyAccessor::ModeFeatureBits(int mode) {
  const uint32_t flags = ModeFlags(mode);
  if (flags & 0x10) ChangeFeatureBits(0x2, true);
  if (flags & 0x20) ChangeFeatureBits(0x2, false);
  if (flags & 0x40) ChangeFeatureBits(0x1, true);
  if (flags & 0x80) ChangeFeatureBits(0x1, false);
}

// The rules read the current mode-option record; without one they have
// nothing to apply.
void PropertyAccessor::FeatureRuleAB(int t) {
  const int r = CurrentModeOption();
  int16_t a = 0, b = 0;
  if (!dd_ || !dd_->ModeOptionItem(4, &a, r) || !dd_->ModeOptionItem(5, &b, r)) return;
  const uint16_t fb = SettingFeatureBits();
  // x and y are requests for bits 0x1 and 0x2: 1 asks for on, 2 for off, 0 for neither. With t = 2
  // they restate the present bits, so feature bits of 2 give x = 2 and y = 1. With t = 1 they are
  // the record's defaults: 0 means on, and off is 3 for a but 2 for b.
  int x = 0, y = 0;
  if (t == 2) {
    x = 2 - (fb & 1);
    y = 2 - ((fb >> 1) & 1);
  } else if (t == 1) {
    x = a == 3 ? 2 : a == 0 ? 1 : 0;
    y = b == 2 ? 2 : b == 0 ? 1 : 0;
  }
  if (a == 1 || x == 1) ChangeFeatureBits(0x1, true), ChangeFeatureBits2(0x1, true);
  if (a == 2 || x == 2) ChangeFeatureBits(0x1, false), ChangeFeatureBits2(0x1, false);
  if (b == 1 || b == 4 || y == 1) ChangeFeatureBits(0x2, true), ChangeFeatureBits2(0x2, true);
  if (b == 3 || b == 5 || y == 2) ChangeFeatureBits(0x2, false), ChangeFeatureBits2(0x2, false);
}

void PropertyAccessor::FeatureRuleC(int t) {
  int16_t c = 0;
  if (!dd_ || !dd_->ModeOptionItem(3, &c, CurrentModeOption())) return;
  // Values 1 and 2 decide the bit whatever t is. Values 0 and 3 are only defaults, on and off, and
  // apply when t is 0.
  if ((c == 0 && t == 0) || c == 1) ChangeFeatureBits(0x4, true);
  if ((c == 3 && t == 0) || c == 2) ChangeFeatureBits(0x4, false);
}

void PropertyAccessor::FeatureRuleD() {
  // The record is looked up by mode and colour instead of taking the current option. Values of
  // item 6 other than 1 and 2 leave the bit alone.
  const int r = ModeOptionFor(SettingModeIndex(), SettingColour());
  if (r < 0) return;
  const int d = ModeOptionI16(6, r);
  if (d == 1) ChangeFeatureBits(0x8, true);
  if (d == 2) ChangeFeatureBits(0x8, false);
}

// Kinds 14 to 16 switch a feature bit and then look for a mode whose flags carry that state, on
// the same media. They pass the present mode as fallback, so it stays when no record passes the
// filter. The option rules run last because they depend on the mode that was found.
void PropertyAccessor::FeatureKind(int kind, int v) {
  const bool f = v != 0;
  const int m = SettingModeIndex();
  const int media = SettingMediaIndex();
  auto map = [&] { return ModeI16(1, m, -1); };
  auto mark = [&] { return ModeI16(2, m, -1); };
  switch (kind) {
    case 14:
      ChangeFeatureBits(0x1, f);
      ChangeFeatureBits2(0x1, f);
      FindMode(0xC0, f ? 0x40 : 0x80, media, map(), mark(), m);
      FeatureRuleAB(2);
      FeatureRuleC(1);
      break;
    case 15:
      ChangeFeatureBits(0x4, f);
      FindMode(3, f ? 1 : 2, media, map(), mark(), m);
      FeatureRuleAB(2);
      break;
    case 16: {
      uint32_t bits;
      if (f) {
        ChangeFeatureBits(0x2, true);
        ChangeFeatureBits2(0x2, true);
        bits = 0x10;
      } else {
        ChangeFeatureBits(0x2, false);
        ChangeFeatureBits2(0x2, false);
        // mark() is evaluated only at the search below, so it reads the mode after this call.
        if (dd_ && (ModeFlags(m) & 0x400)) dd_->SetModeMark(0, 1, m);
        bits = 0x20;
      }
      FindMode(0x30, bits, media, map(), mark(), m);
      FeatureRuleAB(2);
      break;
    }
    case 17:
      // Kind 17 asks for mark 1 or 0 in a mode sharing at least one of the present mode's flags
      // within 0xF3. If the mode has none of these, bits is 0 and the filter is off. The fallback
      // here is mode 0, not the present mode.
      FindMode(0xF3, ModeFlags(m) & 0xF3, media, map(), f ? 1 : 0, 0);
      FeatureRuleAB(2);
      FeatureRuleC(1);
      RecalcGeometry(1);
      LargePageRule();
      break;
    default:
      break;
  }
}

// --- Colour matching and the fields that follow the mode ----------------------------

void PropertyAccessor::ColourMatchingKind(int v) {
  const int mode = SettingColourMode(), sub = SettingColourModeSub();
  switch (v) {
    case 0:
      // Sub 3 counts as a change even in colour mode 0, because ColourModeCode can answer 4 for
      // that pair.
      if (mode != 0 || sub == 3) {
        StoreSettingColourMode(0);
        StoreICMMethod(1);
        SubModeRule();
      }
      break;
    case 1:
      if (mode != 2) {
        StoreSettingColour(1);
        StoreSettingColourMode(2);
        SubModeRule();
        StoreICMMethod(1);
      }
      break;
    case 2:
      if (!(mode == 4 && sub == 3)) {
        StoreSettingColourMode(4);
        StoreICMMethod(1);
        StoreSettingColourModeSub(3);
      }
      break;
    case 3:
      StoreSettingColourMode(3);
      break;
    case 4:
      if (mode != 1) {
        StoreSettingColourMode(1);
        SubModeRule();
        StoreSettingColour(1);
        StoreICMMethod(2);
        StoreICMIntent(2);
        DitherAndMediaFromMode();
      }
      break;
    default:
      break;
  }
  RecalcGeometry(1);
}

void PropertyAccessor::DitherAndMediaFromMode() {
  const int m = SettingModeIndex();
  const int n = HalftoneCount();
  // Record 0 serves when no halftone record has the present key.
  int record = 0;
  for (int i = 0; i < n; ++i) {
    int16_t key = 0;
    if (dd_->HalftoneItem(1, &key, i) && key == SettingHalftone()) {
      record = i;
      break;
    }
  }
  int16_t base = 0;
  // The dither type is the halftone's base plus the mode's item 3, so a base of 300 and an item of
  // 2 give 302.
  if (dd_ && dd_->HalftoneItem(0, &base, record)) StoreDitherType(static_cast<uint32_t>(base + ModeI16(3, m, 0)));
  int16_t value = 0;
  if (dd_ && dd_->MediaItem(0, &value, ModeI16(0, m, -1))) StoreMediaType(static_cast<uint32_t>(value));
}

void PropertyAccessor::ApplyModeFromSettings() {
  if (SettingColourMode() == 1) {
    StoreICMMethod(2);
    StoreICMIntent(2);
  } else {
    StoreICMMethod((Fields() & 0x02000000) ? 1 : 0);
  }
  DitherAndMediaFromMode();
}

// Run after a pick, this makes the media index follow the mode. If the mode has no record, the
// index stays.
void PropertyAccessor::MediaFromMode() {
  int16_t v = 0;
  if (dd_ && dd_->ModeItem(0, &v, SettingModeIndex())) StoreSettingMediaIndex(v);
}

// Works the opposite way to OnModeChange: here the setting's colour decides the DEVMODE colour, 2
// for colour and 1 for monochrome, and the ink set with it. The index check comes last and may
// replace the selection.
void PropertyAccessor::OnSettingsChange() {
  if (SettingColour() == 1) {
    StoreColor(2);
    StoreSettingInkSet(6);
  } else {
    StoreColor(1);
    StoreSettingInkSet(3);
  }
  const int r = ModeOptionFor(SettingModeIndex(), SettingColour());
  if (r >= 0) StoreSettingModeOption(ModeOptionI16(2, r));
  SetModeFromTable(SettingModeIndex());
  ModeIndexCheck();
}

}  // namespace quillent
