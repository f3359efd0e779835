/*
 * Fills, merges and compares printer DEVMODEs through PropertyAccessor. SetDefaults works in
 * numbered steps: paper and source first, then settings record 0, then the values chosen from the
 * settings, and geometry last. MergeDevMode takes over a caller's fields as its dmFields bits
 * allow, after a bulk copy when SameDevice finds that both belong to the same device;
 * MergeUserSize handles the user-size paper. The compare functions walk two tables of offsets and
 * widths and change nothing.
 */
#include "devmode_ops.h"

#include <cstring>
#include <string>

#include "driver_items_link.h"
#include "printer_data.h"
#include "property_block.h"

namespace quillent {
namespace {

using devdata::GetU16;

// The two values differ only in bit 0x1000, the one kDmDuplex names below; both contain 0x8000.
// SetDefaults picks between them by item 17 of source 0.
constexpr uint32_t kFieldsDefault = 0x07808B0F;
constexpr uint32_t kFieldsWithCollate = 0x07809B0F;

// dmFields bits of the merge. The colour fields use bits one position above
// the standard DM_ constants, as the front end writes them.
constexpr uint32_t kDmOrientation = 0x1;
constexpr uint32_t kDmPaperSize = 0x2;
constexpr uint32_t kDmPaperLength = 0x4;
constexpr uint32_t kDmPaperWidth = 0x8;
constexpr uint32_t kDmCopies = 0x100;
constexpr uint32_t kDmDefaultSource = 0x200;
constexpr uint32_t kDmColor = 0x800;
constexpr uint32_t kDmDuplex = 0x1000;
constexpr uint32_t kDmCollate = 0x8000;
constexpr uint32_t kMergeICMMethod = 0x02000000;
constexpr uint32_t kMergeICMIntent = 0x04000000;
constexpr uint32_t kMergeMediaType = 0x08000000;
constexpr uint32_t kMergeDitherType = 0x10000000;

// The bytes the merge takes from a DEVMODE of the same device: everything
// from the ninth byte of drvModuleTag16 on.
constexpr size_t kMergeFrom = devmode::kModuleTag16 + 8;

struct Span {
  size_t offset, width;
};

// Compared fields, in order. Text fields are compared as bounded strings.
constexpr Span kPublicFields[] = {
    {devmode::kSpecVersion, 2}, {devmode::kDriverVersion, 2}, {devmode::kDmSize, 2},       {devmode::kDriverExtra, 2},
    {devmode::kFields, 4},      {devmode::kOrientation, 2},   {devmode::kPaperSize, 2},    {devmode::kPaperLength, 2},
    {devmode::kPaperWidth, 2},  {devmode::kDefaultSource, 2}, {devmode::kPrintQuality, 2}, {devmode::kColor, 2},
    {devmode::kYResolution, 2}, {devmode::kICMMethod, 4},     {devmode::kICMIntent, 4},    {devmode::kMediaType, 4},
};
// A span may cover several neighbouring fields in one compare, as the 16-byte margin entries do. A
// new private field takes part in ComparePrivate only once a span here covers it.
constexpr Span kPrivateFields[] = {
    {devmode::kVersion, 2},         {devmode::kPagesPerSheet, 2},  {devmode::kTwoUpFlags, 2},
    {devmode::kLayoutOrder, 4},     {devmode::kPosterFlags, 4},    {devmode::kSourceOption, 2},
    {devmode::kRotate180, 2},       {devmode::kMarginFlags, 2},    {devmode::kScaleFlags, 2},
    {devmode::kScalePercent, 2},    {devmode::kUserSizeUnit, 2},   {devmode::kResolutionX, 4},
    {devmode::kOutputPaper, 2},     {devmode::kRenderDpiX, 4},     {devmode::kPaperWidthDots, 8},
    {devmode::kMargins, 16},        {devmode::kDocWidth, 8},       {devmode::kDocMargins, 16},
    {devmode::kMarginShift, 4},     {devmode::kReserved356, 4},    {devmode::kWatermarkIndex, 2},
    {devmode::kSelectMode, 2},      {devmode::kOptionBits, 2},     {devmode::kBidiFlags, 2},
    {devmode::kReserved484, 2},     {devmode::kPrintFlags, 2},     {devmode::kUserWidth, 4},
};

bool SameBytes(const PropertyAccessor& a, const PropertyAccessor& b, const Span& s) {
  return std::memcmp(a.bytes() + s.offset, b.bytes() + s.offset, s.width) == 0;
}

int16_t I16Item(int (DeviceData::*query)(int, void*, int) const, const DeviceData* dd, int item, int index,
                int16_t fallback) {
  int16_t v = fallback;
  if (dd && !(dd->*query)(item, &v, index)) v = fallback;
  return v;
}

// Takes the first halftone record whose item 1 equals the current halftone setting; with no match,
// record 0 is used. The dither type is that record's base plus an addend from the current mode:
// base 5 and addend 2 store 7.
void ChooseHalftone(PropertyAccessor& a) {
  const DeviceData* dd = a.device_data();
  const int count = a.HalftoneCount();
  int chosen = 0;
  for (int i = 0; i < count; ++i) {
    if (I16Item(&DeviceData::HalftoneItem, dd, 1, i, -1) == a.SettingHalftone()) {
      chosen = i;
      break;
    }
  }
  const int16_t base = I16Item(&DeviceData::HalftoneItem, dd, 0, chosen, 0);
  const int16_t add = I16Item(&DeviceData::ModeItem, dd, 3, a.SettingModeIndex(), 0);
  a.StoreDitherType(static_cast<uint32_t>(int32_t{base} + add));
  // Two lookups: the mode's item 0 is an index into the media table, and item 0 of that media
  // record is the value stored.
  const int16_t media = I16Item(&DeviceData::ModeItem, dd, 0, a.SettingModeIndex(), 0);
  a.StoreMediaType(static_cast<uint32_t>(static_cast<int32_t>(I16Item(&DeviceData::MediaItem, dd, 0, media, 0))));
}

}  // namespace

// Works without device data too: the printer name is then empty and the direct device queries are
// skipped. The order of the steps matters, since later ones read back what earlier ones stored.
int SetDefaults(PropertyAccessor& a, const char* model) {
  DeviceData* dd = a.device_data();
  const std::string printer = dd ? dd->printer_name() : std::string();
  // 1.
  a.StoreModelName(model ? model : "");
  a.StoreDmSize(static_cast<uint16_t>(devmode::kPublicSize));
  a.StoreDriverExtra(static_cast<uint16_t>(devmode::kPrivateSize));
  int32_t collate_rule = 0;
  if (dd) dd->SourceItem(17, &collate_rule, 0);
  a.StoreFields(collate_rule ? kFieldsWithCollate : kFieldsDefault);
  // 2, 3.
  a.SetOrientation(1);
  const int papers = a.PaperCount();
  if (PropertyAccessor::IsMetricRegion()) {
    int i = 0;
    while (i < papers && !a.PaperIsRegionDefault(i, 1)) ++i;
    a.SetPaperIndex(static_cast<int16_t>(i));
    a.StoreUserWidth(a.PaperWidth());
    a.StoreUserLength(a.PaperLength());
    a.StoreUserSizeUnit(1);
    a.SetBindingMarginMetric(30);
  } else {
    int i = 0;
    while (i < papers && !a.PaperIsRegionDefault(i, 2)) ++i;
    a.SetPaperIndex(static_cast<int16_t>(i));
    // Converts tenths of a millimetre to hundredths of an inch, with 127 added to round to
    // nearest: 2159 gives 216027 / 254 = 850. The product is formed in 32 bits because it would
    // not fit in 16.
    a.StoreUserWidth(static_cast<int16_t>((int32_t{a.PaperWidth()} * 100 + 127) / 254));
    a.StoreUserLength(static_cast<int16_t>((int32_t{a.PaperLength()} * 100 + 127) / 254));
    a.StoreUserSizeUnit(2);
    a.SetBindingMarginInch(12);
  }
  // 4.
  a.StoreCopies(1);
  a.SetSourceById(7, 0);
  a.SetCollate(0);
  a.StoreScale(0);
  a.StoreTTOption(0);
  a.StoreLogPixels(0);
  a.StoreBitsPerPel(0);
  a.StorePelsWidth(0);
  a.StorePelsHeight(0);
  a.StoreDisplayFlags(0);
  a.StoreDisplayFrequency(0);
  a.bytes()[devmode::kFormName] = 0;
  // 5.
  a.StoreWatermarkIndex(0);
  a.StoreWatermarkPosition(0);
  a.StoreWatermarkSize(50);
  const int32_t no_rect[4] = {};
  a.StoreWatermarkRect(no_rect);
  a.StoreWatermarkOn(0);
  // 6.
  a.SetRotate180(0);
  a.SetPagesPerSheet(1);
  a.StoreVersion(devmode::kPrivateVersion);
  a.SetSourceIndex(0, 0);
  a.SetMarginFlags(0);
  a.StoreOptionBits(256);
  a.SetPagesPerSheet(1);
  a.StoreSourceOption(0);
  a.SetPrintFlags(0);
  a.SourcePrintFlags();
  a.StoreReserved484(0);
  a.SetScaleFlags(0);
  a.SetOutputPaper(a.PaperSize());
  a.StoreRenderExtentY(0);
  a.StoreRenderExtentX(0);
  a.StoreWatermarkAspectValue(0);
  a.StoreLayoutOrder(0);
  a.SetPosterFlags(0);
  a.SetDuplex(1);
  // 7. Tags that do not fit their field leave it as it was.
  {
    DriverItemsLink items(printer.c_str(), model);
    a.StoreModuleTag16(("DLLName16=" + items.Item(kItemResourceModules) + ".dll").c_str());
    a.StoreModuleTag32(("DLLName32=" + items.Item(kItemPropertiesLibrary) + ".dll").c_str());
  }
  // 8.
  a.SetSelectMode(1);
  // Steps 9 to 12 read the accessor's current settings, so record 0 has to be loaded before them.
  a.LoadSettingsRecord(0);
  a.SetupResolution();
  // 9.
  a.StoreICMMethod(a.SettingColourMode() == 1 ? 2 : 1);
  a.StoreICMIntent(2);
  // 10.
  ChooseHalftone(a);
  // 11.
  a.SetColor(a.SettingColour() == 1 ? 2 : 1);
  // 12.
  int16_t option_flags = 0;
  if (dd) dd->ModeOptionItem(8, &option_flags, a.CurrentModeOption());
  // Bit 0x10 turns the print flag on unless bit 0x2 is set as well: 0x10 does so, 0x12 does not.
  if ((option_flags & 0x10) && !(option_flags & 0x2)) a.ChangePrintFlags(0x8000, true);
  // 13.
  a.StoreBidiFlags(ReadNoBidComm(printer.c_str(), model) == 1 ? 464 : 2);
  // 14.
  a.RecalcGeometryAndFit();
  return 1;
}

int SameDevice(const PropertyAccessor& a, const PropertyAccessor& o) {
  return a.DmSize() == o.DmSize() && a.DriverExtra() == o.DriverExtra() && a.ModelName() == o.ModelName() &&
                 a.Version() == o.Version()
             ? 1
             : 0;
}

// Expects the user-size paper to be selected already. It stores the caller's length and width,
// limits them to the current source, and then brings the paper size and the user size into step.
void MergeUserSize(PropertyAccessor& a, const PropertyAccessor& o) {
  const uint32_t flags = o.Fields();
  const int16_t c = o.PaperLength(), d = o.PaperWidth();
  if ((flags & kDmPaperLength) && c != a.PaperLength()) a.StorePaperLength(c);
  if ((flags & kDmPaperWidth) && d != a.PaperWidth()) a.StorePaperWidth(d);
  int32_t most[2] = {}, least[2] = {};
  const DeviceData* dd = a.device_data();
  // Limits apply only when both queries succeed. They are tested against the caller's numbers: a
  // width of 3000 with a maximum of 2970 stores 2970.
  if (dd && dd->SourceItem(2, most, a.SourceIndex()) && dd->SourceItem(3, least, a.SourceIndex())) {
    if (d > most[0]) a.StorePaperWidth(static_cast<int16_t>(most[0]));
    if (d < least[0]) a.StorePaperWidth(static_cast<int16_t>(least[0]));
    if (c > most[1]) a.StorePaperLength(static_cast<int16_t>(most[1]));
    if (c < least[1]) a.StorePaperLength(static_cast<int16_t>(least[1]));
  }
  const bool inch = a.UserSizeUnit() == 2;
  // Option bit 0x8 decides which size wins. When set, the user size overwrites the paper size
  // merged above, and 850 hundredths of an inch become 2159. When clear, the user size follows the
  // paper size.
  if (a.OptionBits() & 0x8) {
    if (inch) {
      a.StorePaperLength(static_cast<int16_t>((int32_t{a.UserLength()} * 254 + 50) / 100));
      a.StorePaperWidth(static_cast<int16_t>((int32_t{a.UserWidth()} * 254 + 50) / 100));
    } else {
      a.StorePaperLength(a.UserLength());
      a.StorePaperWidth(a.UserWidth());
    }
  } else if (inch) {
    a.StoreUserLength(static_cast<int16_t>((int32_t{a.PaperLength()} * 100 + 127) / 254));
    a.StoreUserWidth(static_cast<int16_t>((int32_t{a.PaperWidth()} * 100 + 127) / 254));
  } else {
    a.StoreUserLength(a.PaperLength());
    a.StoreUserWidth(a.PaperWidth());
  }
}

void MergeDevMode(PropertyAccessor& a, const uint8_t* other) {
  if (!other) return;
  // The caller's DEVMODE is read through a view of a copy: it is never
  // written, and it may lie inside our own block.
  uint8_t copy[devmode::kSize];
  // Reads a full kSize bytes whatever dmSize says, so the caller's buffer must be at least that
  // long.
  std::memcpy(copy, other, devmode::kSize);
  const PropertyAccessor o(copy, nullptr);
  const uint32_t flags = o.Fields();
  DeviceData* dd = a.device_data();
  // 1.
  const bool same = SameDevice(a, o) != 0;
  if (same) {
    // Bytes before kMergeFrom keep our own values. Print quality and Y resolution are therefore
    // stored again from the resolution that has just been copied in.
    std::memcpy(a.bytes() + kMergeFrom, copy + kMergeFrom, devmode::kSize - kMergeFrom);
    a.StorePrintQuality(a.ResolutionX());
    a.StoreYResolution(a.ResolutionY());
    if (flags & kMergeICMMethod) {
      const uint32_t m = o.ICMMethod();
      if (m == 2) a.StoreICMMethod(2);
      else if (m != 0) a.StoreICMMethod(1);
    }
    if (flags & kMergeICMIntent) a.StoreICMIntent(o.ICMIntent());
    if (flags & kMergeMediaType) a.StoreMediaType(o.MediaType());
    if (flags & kMergeDitherType) a.StoreDitherType(o.DitherType());
  }
  // 2.
  if (dd) {
    int16_t media = 0;
    // Runs after the copy, so a successful lookup replaces the media type taken from the caller in
    // step 1.
    if (dd->MediaItem(0, &media, a.SettingMediaIndex())) a.StoreMediaType(static_cast<uint32_t>(int32_t{media}));
  }
  // 3.
  if (flags & kDmOrientation) a.SetOrientation(o.Orientation());
  if (flags & kDmCopies) a.StoreCopies(o.Copies());
  if (flags & kDmDefaultSource) {
    // A caller's source of 0 means no choice: the current source is applied again.
    a.SetSourceById(o.DefaultSource() ? o.DefaultSource() : a.DefaultSource(), 0);
    a.RecalcGeometryAndFit();
  }
  // 4.
  if (flags & kDmPaperSize) {
    if (dd && o.PaperSize()) {
      a.SetPaperById(o.PaperSize());
      if (o.PaperSize() == PropertyAccessor::kUserSizePaper) MergeUserSize(a, o);
    }
    a.RecalcGeometryAndFit();
  }
  // 5. The source's collate rule without a source change: only the rules
  // that force a value act.
  if (flags & kDmCollate) {
    a.SetCollate(o.Collate());
    // The low four bits of the rule word decide: 3 forces collate on and 4 forces it off, whatever
    // the caller asked for. Other values keep the result of SetCollate.
    const int32_t rule = a.CurrentSourceItem(12) & 0xF;
    if (rule == 3) a.StoreCollate(1);
    if (rule == 4) a.StoreCollate(0);
  }
  // 6.
  if (flags & kDmDuplex) a.SetDuplex(o.Duplex());
  // 7.
  if (a.WatermarkOn()) {
    a.CheckWatermark();
    a.PlaceWatermark();
  }
  // 8.
  if ((flags & kDmColor) && same && dd) a.SetColor(o.Color());
  // 9.
  uint8_t hvok[4] = {};
  DWORD size = 0;
  const std::string caller = o.DeviceName();
  const bool read = ReadPrinterData(caller.c_str(), "HVOK", hvok, sizeof(hvok), &size) == ERROR_SUCCESS;
  // Flag 0x20 survives only when the value could be read and is not zero. It is looked up under
  // the caller's device name, not our own.
  if (!read || devdata::GetU32(hvok, 0) == 0)
    a.StoreSettingFlags66(static_cast<uint16_t>(a.SettingFlags66() & ~0x20));
}

// Copies, duplex and collate have no entry in kPublicFields, so two DEVMODEs that differ only
// there compare equal.
int ComparePublic(const PropertyAccessor& a, const PropertyAccessor& o) {
  if (a.DeviceName() != o.DeviceName()) return 0;
  for (const Span& s : kPublicFields)
    if (!SameBytes(a, o, s)) return 0;
  return 1;
}

int ComparePrivate(const PropertyAccessor& a, const PropertyAccessor& o) {
  if (a.ModuleTag16() != o.ModuleTag16() || a.ModuleTag32() != o.ModuleTag32() || a.ModelName() != o.ModelName())
    return 0;
  for (const Span& s : kPrivateFields)
    if (!SameBytes(a, o, s)) return 0;
  return 1;
}

}  // namespace quillent
