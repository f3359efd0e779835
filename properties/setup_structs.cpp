/*
 * Creates, fills and frees two kinds of record, one for the job and one for the page, from the
 * sheet's properties, the device tables and the printer's cached configuration. A record is
 * created zeroed, filled through FillSetupStruct and given back to DestroySetupStruct. The page
 * record owns two more blocks, for the ink command and the calibration key; filling frees the ones
 * that do not apply and sets their pointers to null. Filling a job may first query the printer.
 */
#include "setup_structs.h"

#include <cstring>
#include <string>

#include "device_data.h"
#include "driver_items_link.h"
#include "property_accessor.h"
#include "printer_config.h"
#include "property_block.h"
#include "replay_options.h"

namespace quillent {
namespace {

using devdata::GetI16;
using devdata::GetI32;

int32_t Narrow(int64_t v) { return static_cast<int32_t>(v); }

// Only the locked pointer is handed out; FreeLocked gets the handle back from it with
// GlobalHandle.
void* AllocLocked(size_t size) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!h) return nullptr;
  void* p = GlobalLock(h);
  if (!p) GlobalFree(h);
  return p;
}

void FreeLocked(void* p) {
  if (!p) return;
  HGLOBAL h = GlobalHandle(p);
  if (!h) return;
  GlobalUnlock(h);
  GlobalFree(h);
}

// Without device data the word is 0, so the tests of its flags fail and the ink count is 0.
uint16_t InkWord(const PropertyAccessor& a) {
  int16_t w = 0;
  if (a.device_data()) a.device_data()->HeaderItem(17, &w);
  return static_cast<uint16_t>(w);
}

bool FeatureBit(const PropertyAccessor& a, int n) {
  int16_t v = 0;
  return a.device_data() && a.device_data()->HeaderItem(n, &v) && v != 0;
}

uint32_t ModeFlags(const PropertyAccessor& a) {
  int32_t f = 0;
  if (a.device_data()) a.device_data()->ModeItem(23, &f, a.SettingModeIndex());
  return static_cast<uint32_t>(f);
}

// The calibration values of a model live below this key.
constexpr char kCalibrationRoot[] = "SOFTWARE\\ORVIK\\PRINTER\\ZRC\\";
constexpr char kCalibrationLeaf[] = "\\XXXXXXXXXXXXXXXXXX";

// The cache holds two ink lists of ten inks each: ink k of list 1 at
// 8 + 4k, of list 2 at 72 + 4k. Inks beyond ten are not in the cache.
constexpr int kCachedInks = 10;

}  // namespace

// The cache is accepted only at exactly the expected size. The buffer is cleared first, but
// callers must still go by the result.
bool ReadPrinterConfigCache(const PropertyAccessor& a, uint8_t out[kPrinterConfigSize]) {
  std::memset(out, 0, kPrinterConfigSize);
  DWORD size = 0;
  const std::string printer = a.DeviceName();
  return ReadPrinterDriverData(printer.c_str(), "OVCNF3Data", out, kPrinterConfigSize, &size) &&
         size == kPrinterConfigSize;
}

void* CreateSetupStruct(HGLOBAL properties, int kind) {
  if (!properties) return nullptr;
  if (kind == kStructJob) return AllocLocked(sizeof(JobRecord));
  if (kind != kStructPage) return nullptr;
  auto* r = static_cast<PageRecord*>(AllocLocked(sizeof(PageRecord)));
  if (!r) return nullptr;
  auto* ink = static_cast<uint8_t*>(AllocLocked(kInkCommandSize));
  auto* key = ink ? static_cast<char*>(AllocLocked(kCalibrationKeySize)) : nullptr;
  // The key is tried only once the ink block exists, so at most the ink block and the record have
  // to be given back here.
  if (!ink || !key) {
    FreeLocked(ink);
    FreeLocked(r);
    return nullptr;
  }
  r->ink_command = ink;
  r->calibration_key = key;
  return r;
}

int DestroySetupStruct(HGLOBAL properties, int kind, void* record) {
  if (!properties || !record) return 0;
  if (kind == kStructPage) {
    auto* r = static_cast<PageRecord*>(record);
    // The two inner pointers are read before the record holding them is freed. Either may be null
    // after a fill, which FreeLocked accepts.
    uint8_t* ink = r->ink_command;
    char* key = r->calibration_key;
    FreeLocked(ink);
    FreeLocked(key);
    FreeLocked(record);
  } else if (kind == kStructJob) {
    FreeLocked(record);
  }
  return 1;
}

int FillSetupStruct(PropertyBlock& b, PropertyAccessor& a, int kind, void* record) {
  if (!record) return 0;
  if (kind == kStructJob) {
    // The printer is asked for its configuration first when the model
    // reports its inks or model over the bidirectional channel.
    if (InkWord(a) & (0x100 | 0x400 | 0x1000)) QueryPrinterConfiguration(b, a);
    FillJobRecord(b, a, static_cast<JobRecord*>(record));
    return 1;
  }
  if (kind == kStructPage) {
    FillPageRecord(b, a, static_cast<PageRecord*>(record));
    return 1;
  }
  return 0;
}

// Monochrome is decided first, then ICM method 2, which counts as colour mode 1. Only colour mode
// 0 gets as far as the sub value: sub 0 gives 10 and sub 5 gives 11, the same pair that colour
// mode 2 chooses by print flag 0x8000.
int32_t ColourModeCode(const PropertyAccessor& a) {
  const bool f8000 = (a.PrintFlags() & 0x8000) != 0;
  if (a.Color() == 1) return f8000 ? 5 : 0;
  int m = a.SettingColourMode();
  const int k = a.SettingColourModeSub();
  if (a.ICMMethod() == 2) m = 1;
  if (m != 0) {
    if (m == 2) return f8000 ? 11 : 10;
    if (m == 4) return 4;
    return f8000 ? 5 : 0;
  }
  int16_t option_flags = 0;
  if (a.device_data()) a.device_data()->ModeOptionItem(8, &option_flags, a.CurrentModeOption());
  // Both the setting and the mode option must agree to code 6, which then goes ahead of the sub
  // value.
  if ((a.SettingFeatureBits2() & 0x10) && (option_flags & 0x40)) return 6;
  switch (k) {
    case 0: return 10;
    case 1: return 0;
    case 2: return 2;
    case 3: return 4;
    case 5: return 11;
    default: return 5;
  }
}

void FillJobRecord(PropertyBlock& b, PropertyAccessor& a, JobRecord* r) {
  const uint16_t pf = a.PrintFlags();
  const uint32_t mode = ModeFlags(a);
  const uint16_t ink = InkWord(a);
  const int64_t xr = a.ResolutionX(), yr = a.ResolutionY();
  const DeviceData* dd = a.device_data();

  // 1.
  r->version = kSetupRecordVersion;
  r->copies = a.Copies();
  r->paper_source = a.DefaultSource();
  r->reserved = 0;
  r->resolution_x = Narrow(xr);
  r->resolution_y = Narrow(yr);
  // 2.
  DotPair out = ResolutionScale(a.SettingResolutionMode(), {Narrow(xr), Narrow(yr)});
  if ((mode & (1u << 21)) && (pf & (0x200 | 0x4000))) out = {720, 720};
  r->output_resolution_x = out.x;
  r->output_resolution_y = out.y;
  // 3.
  const int64_t ext_x = (pf & (0x200 | 0x4000)) ? (xr * 50 + 127) / 254 : 0;
  const int64_t ext_y = (pf & 0x4000) ? (yr * 80 + 127) / 254 : 0;
  int32_t m[4];
  a.Margins(m);
  const int64_t paper_w = a.PaperWidthDots(), paper_h = a.PaperHeightDots();
  const int64_t printable_w = paper_w - m[0] - m[2], printable_h = paper_h - m[1] - m[3];
  int64_t w26 = paper_w - ext_x, w34 = printable_w, w42 = printable_w;
  r->paper_height = Narrow(paper_h - ext_y);
  r->printable_height_full = Narrow(printable_h);
  // 4.
  int64_t h38 = printable_h;
  if ((a.MarginFlags() & 0x2) && a.PaperSize() != 269) h38 -= static_cast<int16_t>((yr * 156 + 180) / 360);
  h38 -= ext_y;
  r->printable_height = Narrow(h38);
  // 5.
  const int16_t paper = a.PaperSize();
  const bool user_size = paper == PropertyAccessor::kUserSizePaper ||
                         (paper >= 768 && paper <= 768 + a.UserPaperSlots());
  if ((pf & (0x200 | 0x4000)) && user_size && dd) {
    // A user size is compared with the listed papers. At 360 dpi hh is 71 and t is 42, so a paper
    // matches when its width plus 71 lies within 42 dots of the printable width. Without a match,
    // 42 + 35 = 77 dots come off all three widths.
    const int64_t hh = (xr * 50 + 127) / 254, t = (xr * 42 + 180) / 360;
    const int s = a.SourceIndex();
    bool matched = false;
    for (int i = 0; i < a.PaperCount() && !matched; ++i) {
      int16_t id = 0, mask = 0;
      int32_t size[2] = {};
      if (!dd->PaperItem(0, &id, i) || id == PropertyAccessor::kUserSizePaper) continue;
      dd->PaperItem(6, &mask, i);
      // Each source has two bits in the mask and the lower one is tested. The range check keeps
      // the shift within the 16 bits.
      if (s < 0 || s >= 8 || !((static_cast<uint16_t>(mask) >> (2 * s)) & 1)) continue;
      dd->PaperItem(3, size, i);
      const int64_t diff = (int64_t{size[0]} * xr + 180) / 360 + hh - printable_w;
      if ((diff < 0 ? -diff : diff) <= t) matched = true;
    }
    if (!matched) {
      const int64_t cut = t + hh / 2;
      w26 -= cut;
      w34 -= cut;
      w42 -= cut;
    }
  }
  r->paper_width = Narrow(w26);
  r->printable_width = Narrow(w34);
  r->printable_width2 = Narrow(w42);
  // 6.
  int32_t add[4];
  a.BindingAdd(add);
  int64_t left = add[0];
  // This sheet side swaps the margins: with m[0] = 100, m[2] = 150 and an add of 20 the offset is
  // 70 before the shift.
  if (b.sheet_flag6 == 1) left = int64_t{m[2]} + add[0] - m[0];
  r->left_offset = Narrow(left + a.MarginShift());
  // 7.
  r->top_offset = (pf & 0x4000) ? Narrow((yr * 42 + 180) / 360) : (a.Rotate180() ? m[3] : m[1]);
  // 8.
  int16_t media_index = 0, code = 0, media_flags = 0;
  if (dd && dd->ModeItem(0, &media_index, a.SettingModeIndex())) {
    dd->MediaItem(2, &code, media_index);
    dd->MediaItem(3, &media_flags, media_index);
  }
  int32_t media = code;
  if (code == 2) {
    if ((media_flags & 0x2) && (a.OutputPaper() == 263 || a.OutputPaper() == 264)) media = 15;
    // Tested after the line above, so 9 wins over 15 when both apply. The width limit is 16
    // inches.
    if ((media_flags & 0x1) && (paper_w >= 16 * xr || paper_w + paper_h > 24 * xr || (pf & 0x1))) media = 9;
  }
  r->media_code = media;
  // 9.
  r->bits_per_dot = (mode & (1u << 14)) ? 2 : 1;
  r->pixel_kind = a.Color() == 1 ? 0 : 2;
  switch (a.SettingModeOption()) {
    case 1: r->print_kind = 0; break;
    case 3: r->print_kind = 2; break;
    case 6: r->print_kind = 3; break;
    case 7: r->print_kind = 4; break;
    default: r->print_kind = 1; break;
  }
  // 10.
  int32_t option = a.SettingFeatureBits() & 0x7;
  if (mode & (1u << 11)) option |= 0x2;
  else if (mode & (1u << 12)) option &= ~0x2;
  // This comes after the two forced cases and overrides them: bit 0x2 becomes the opposite of bit
  // 0x4, so 0x6 turns into 0x4 and 0 into 0x2.
  if (mode & (1u << 16)) {
    if (option & 0x4) option &= ~0x2;
    else option |= 0x2;
  }
  r->option_bits = option;
  // 11.
  int32_t job = 0;
  if (pf & 0x1) job |= 0x1;
  if (pf & 0x200) job |= 0x400;
  if (pf & 0x4000) job |= 0x10010;
  // Depends on the bits 0x1 and 0x400 set just above, so it must stay below them.
  if ((job & (0x1 | 0x400)) && (pf & 0x800) && !(pf & 0x400)) job |= 0x800;
  if ((pf & 0x40) && !(media_flags & 0x4)) job |= 0x20;
  if (pf & 0x80) job |= 0x40;
  const uint16_t ob = a.OptionBits();
  if (ob & 0x1) job |= 0x2;
  if (ob & 0x2) job |= 0x4;
  if (ob & 0x4) job |= 0x8;
  if (a.MarginFlags() & 0x2) job |= 0x10;
  if (a.IsPoster() && b.sheet_flag8 == 0) job |= 0x200;
  if (HalfTurnFlag(b, a)) job |= 0x180;
  // The exclusive or flips only 0x80: a half turn leaves 0x100 of its 0x180, and without a half
  // turn 0x80 becomes set.
  if (a.SettingFeatureBits() & 0x8) job ^= 0x80;
  if (a.IsTwoSided()) {
    job |= 0x1000;
    if (b.sheet_flag8 == 0) job |= 0x200;
    if (b.sheet_flag6 == 1) job |= 0x2000;
    if (b.sheet_flag7 & 0x1) job |= 0x4000;
    if (b.sheet_flag7 & 0x2) job |= 0x8000;
  }
  const int32_t colour = ColourModeCode(a);
  if (colour == 10 || colour == 11) {
    const std::string printer = a.DeviceName(), model = a.ModelName();
    const std::string vif = CompanionPath(CompanionFile::kModelInfo, printer.c_str(), model.c_str());
    if (!vif.empty() && GetPrivateProfileIntA("Region Setting", "ProjectCVer1", 0, vif.c_str()) == 1)
      job |= 0x20000;
  }
  r->job_flags = job;
  // 12.
  int32_t id = a.OutputPaper();
  if (id >= 768 && id <= 868) id = 256;
  // Runs on the folded id: 800 first becomes 256, and with a length of 1400 it then becomes 768.
  if (id == 256 && a.PaperLength() <= 1500) id = 768;
  r->paper_id = id;
  // 13.
  r->config_value = -1;
  uint8_t cache[kPrinterConfigSize];
  if ((ink & 0x400) && ReadPrinterConfigCache(a, cache) && GetI32(cache, 64) == 1)
    r->config_value = GetI16(cache, 68);
}

void FillPageRecord(PropertyBlock& b, PropertyAccessor& a, PageRecord* r) {
  // 1.
  r->version = kSetupRecordVersion;
  switch (a.SettingHalftone()) {
    case 0: r->halftone_kind = 0; break;
    case 1: r->halftone_kind = 2; break;
    case 2: r->halftone_kind = 3; break;
    default: r->halftone_kind = 1; break;
  }
  // The gamma is built up in layers: 150, then 180 if header item 8 is set, then 220 in colour
  // mode 3, or the setting's own value in colour mode 0 unless that is 0.
  int32_t gamma = 150;
  for (int i = 0; i < 6; ++i) r->adjust[i] = 0;
  r->reserved = 0;
  // 2.
  if (FeatureBit(a, 8)) gamma = 180;
  // 3.
  int mode = a.SettingColourMode(), sub = a.SettingColourModeSub();
  // Forcing mode 1 also keeps the adjust values at 0 and the setting's gamma out of use.
  if (a.ICMMethod() == 2) mode = sub = 1;
  if (mode == 3) gamma = 220;
  if (mode == 0) {
    const uint8_t* adjust = a.bytes() + devmode::Setting(devdata::setting::kAdjust);
    r->adjust[0] = GetI16(adjust, 0);
    r->adjust[1] = GetI16(adjust, 2);
    if (a.SettingGamma() != 0) gamma = a.SettingGamma();
    // The last four values are copied only for colour output and not with sub 3; otherwise they
    // stay 0.
    if (a.Color() == 2 && sub != 3)
      for (int i = 2; i < 6; ++i) r->adjust[i] = GetI16(adjust, 2 * static_cast<size_t>(i));
  }
  r->gamma = gamma;
  // 4, 5.
  r->colour_mode = ColourModeCode(a);
  r->quarter_turn = IsQuarterTurn(PageTurnCode(b, a)) ? 1 : 0;
  // 6.
  const uint16_t ink = InkWord(a);
  const int n = (ink & 0x100) ? (ink & 0xF) : 0;
  uint8_t* command = r->ink_command;
  if (n == 0) {
    FreeLocked(command);
    r->ink_command = nullptr;
  } else if (command) {
    std::memset(command, 0, kInkCommandSize);
    command[0] = 'C';
    command[1] = 'W';
    command[2] = ':';
    command[3] = n == 4 ? 2 : n == 6 ? 3 : n == 7 ? 4 : 1;
    // Every ink starts at 0x32 and keeps it when the cache cannot be read or its first value is
    // not 1. With n = 6 the inks fill bytes 4 to 9 and the end marks follow at 10 and 11.
    for (int k = 0; k < n; ++k) command[4 + k] = 0x32;
    command[4 + n] = 0xFE;
    command[5 + n] = 0xFF;
    uint8_t cache[kPrinterConfigSize];
    if (ReadPrinterConfigCache(a, cache) && GetI32(cache, 0) == 1) {
      const bool second = (ink & 0x4000) && (ModeFlags(a) & (1u << 22));
      // The second list is used only if the model's ink word and the mode both ask for it; its ink
      // 3 is at 84, against 20 in the first.
      for (int k = 0; k < n && k < kCachedInks; ++k)
        command[4 + k] = cache[(second ? 72 : 8) + 4 * static_cast<size_t>(k)];
    }
  }
  // 7.
  char* key = r->calibration_key;
  if (key) {
    const std::string subkey = b.driver_items ? b.driver_items->Item(kItemModelSubkey) : std::string();
    const std::string path = kCalibrationRoot + subkey + kCalibrationLeaf;
    HKEY h = nullptr;
    // The path must be shorter than the buffer because its terminator is copied too. The registry
    // key is opened only to see that it exists.
    const bool fits = path.size() < kCalibrationKeySize;
    if (fits && RegOpenKeyA(HKEY_LOCAL_MACHINE, path.c_str(), &h) == ERROR_SUCCESS) {
      RegCloseKey(h);
      std::memset(key, 0, kCalibrationKeySize);
      std::memcpy(key, path.c_str(), path.size() + 1);
    } else {
      FreeLocked(key);
      r->calibration_key = nullptr;
    }
  }
}

}  // namespace quillent
