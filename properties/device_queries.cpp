/*
 * Answers numbered queries about the DEVMODE inside a caller's context: QueryData gives the values
 * in force, QueryRange what they may be. Both build a Call on the block that DevModeOf finds,
 * attach the device data, switch on the id and copy the answer into the caller's record. Attach
 * has to succeed before a case uses the device data. In the requests that carry a list or a
 * buffer, a null pointer asks for the count or size alone, so callers can ask twice.
 */
#include "device_queries.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "device_query_call.h"
#include "devmode_ops.h"
#include "driver_items_link.h"
#include "printer_data.h"
#include "query_out.h"
#include "records/device_data.h"

namespace quillent {

using namespace ovdd;
using ovdd_call::Call;

namespace ovdd_call {

using devdata::GetI16;
using devdata::PutI16;

// Adding 180, half of 360, rounds to the nearest unit: 360 gives 91620 / 360 = 254, and 100 gives
// 25580 / 360 = 71. The 64-bit argument keeps the product from overflowing for 32-bit sizes.
int32_t Tenths(int64_t v360) { return static_cast<int32_t>((v360 * 254 + 180) / 360); }

int16_t MediaValue(const DeviceData* dd, int index) {
  int16_t v = 0;
  if (dd) dd->MediaItem(0, &v, index);
  return v;
}

// True only while the default source is 259 and the media's item 3 has the value 8 bit. The
// pointer is tested before the query because the && chain stops there when it is null.
bool MediaExcluded(const PropertyAccessor& a, int index) {
  int16_t v = 0;
  return a.DefaultSource() == 259 && a.device_data() && a.device_data()->MediaItem(3, &v, index) && (v & 8);
}

// The fallback covers a null pointer and a query that returns 0; whatever a failed query left in v
// is dropped.
int16_t SettingI16(const DeviceData* dd, int item, int index, int16_t fallback) {
  int16_t v = fallback;
  if (!dd || !dd->SettingsItem(item, &v, index)) return fallback;
  return v;
}

// Follows two links: settings record j names a mode through item 10, and that mode's item 0 names
// the media index. Missing data, a negative mode or a failed query gives -1.
int MediaOfSettingMode(const DeviceData* dd, int j) {
  const int16_t mode = SettingI16(dd, 10, j, -1);
  int16_t media = -1;
  if (!dd || mode < 0 || !dd->ModeItem(0, &media, mode)) return -1;
  return media;
}

// A record drops out if its media is excluded or, again only for source 259, if its mode's item 23
// carries bit 0x40000.
bool SettingExcluded(const PropertyAccessor& a, int j) {
  const DeviceData* dd = a.device_data();
  if (MediaExcluded(a, MediaOfSettingMode(dd, j))) return true;
  int32_t flags = 0;
  return a.DefaultSource() == 259 && dd && dd->ModeItem(23, &flags, SettingI16(dd, 10, j, -1)) &&
         (static_cast<uint32_t>(flags) & 0x40000);
}

int16_t HighestQuality(const DeviceData* dd) {
  // Read as unsigned, so that a count above 32767 does not turn negative and end the loop before
  // it starts.
  const int a = static_cast<uint16_t>(SettingI16(dd, 0, 0));
  int16_t best = 0;
  for (int j = 0; j < a; ++j) best = std::max(best, SettingI16(dd, 8, j));
  return best;
}

// Only the values 0 and 3 allow the option; missing device data and a failed query count as not
// allowed.
int ColourOptionAllowed(const PropertyAccessor& a) {
  int16_t v = -1;
  if (!a.device_data() || !a.device_data()->ModeOptionItem(3, &v, a.CurrentModeOption())) return 0;
  return v == 0 || v == 3 ? 1 : 0;
}

int AutoCorrectionAllowed(const PropertyAccessor& a) {
  // The conditional operator binds last, so either test alone gives 0. The cast makes negative
  // values large: -1 becomes 65535 and is not below 2.
  return static_cast<uint16_t>(a.SettingAdjust0()) < 2 || a.SettingColourMode() == 2 ? 0 : 1;
}

int RasterLibraryAllowed(const PropertyAccessor& a) {
  uint8_t hvok[4] = {};
  DWORD size = 0;
  const std::string printer = a.DeviceName();
  // The value has to be exactly four bytes long; a missing one or another size counts as not
  // allowed.
  if (ReadPrinterData(printer.c_str(), "HVOK", hvok, sizeof(hvok), &size) != ERROR_SUCCESS || size != 4) return 0;
  return devdata::GetU32(hvok, 0) != 0 ? 1 : 0;
}

// Lowers the scale of an oversized document. At 100 percent, 40000 by 50000 gives 3276700 / 50000
// = 65 and 3276700 / 40000 = 81, and the smaller, 65, is stored. Nothing changes while scale flag
// 1 is clear or both sides are at most 32767.
void ScaleFixUp(PropertyAccessor& a) {
  if (!(a.ScaleFlags() & 1)) return;
  const int64_t w = a.DocWidth(), h = a.DocHeight();
  if (w <= 0x7FFF && h <= 0x7FFF) return;
  // A document without extent in one direction gives no bound there (the
  // product is formed in 64 bits, the division only by a positive size).
  const int64_t scale = a.ScalePercent();
  int16_t percent = a.ScalePercent();
  bool any = false;
  for (int64_t side : {h, w}) {
    if (side <= 0) continue;
    const int16_t p = static_cast<int16_t>(scale * 0x7FFF / side);
    // The first usable side sets the value and the second can only lower it.
    percent = any ? std::min(percent, p) : p;
    any = true;
  }
  a.StoreScalePercent(percent);
  a.RecalcGeometry(1);
}

// Loads the device data once per Call; a later call returns at once. Settings and device tables
// must both have loaded, otherwise the new object is destroyed here and the accessor keeps what it
// had. This is more than a read: it can create the user paper file and change the custom paper's
// size in the tables.
bool Call::Attach() {
  if (dd_) return true;
  const std::string printer = acc_.DeviceName(), model = acc_.ModelName();
  std::unique_ptr<DeviceData> dd(new (std::nothrow) DeviceData(printer.c_str(), model.c_str(), 0));
  if (!dd || !dd->StoreLoaded(0) || !dd->StoreLoaded(1)) return false;
  dd_ = std::move(dd);
  // The two steps below look up papers through the accessor, so it needs the pointer first.
  acc_.SetDeviceData(dd_.get());
  CreateUserPaperFile();
  FixUpCustomPaper();
  return true;
}

void Call::Detach() {
  // Cleared before the object goes, so that the accessor is not left pointing at deleted data.
  acc_.SetDeviceData(nullptr);
  dd_.reset();
}

// Only a file that is not there yet is made: a user file that is there but
// did not load (another version, or locked) keeps the user's settings and
// papers and is never written over.
void Call::CreateUserPaperFile() {
  UserFile* file = dd_->user_file();
  if (!file || !file->loaded() || !file->fresh() || file->path().empty()) return;
  // One record is the template for each slot: filled from the user-defined size if the tables have
  // it, zero otherwise. Only the id changes in the loop, slot 2 getting kFirstPaperId + 2.
  uint8_t rec[devdata::ucf::kPaperSize] = {};
  const int user_size = acc_.FindPaperRecord(PropertyAccessor::kUserSizePaper);
  if (user_size >= 0) dd_->PaperItem(8, rec, user_size);
  PutI16(rec, devdata::ucf::kPaperValue52, -1);
  PutI16(rec, devdata::ucf::kPaperState, devdata::ucf::kStateNew);
  for (int i = 0; i < dd_->user_paper_slots(); ++i) {
    PutI16(rec, devdata::paper::kId, static_cast<int16_t>(devdata::ucf::kFirstPaperId + i));
    dd_->SetUserItem(11, rec, i);
  }
  dd_->SaveStore(0);
}

// Carries the DEVMODE's user size into the table record of the user-defined paper, so that the
// tables describe this job's sheet. It is needed when either the paper or the output paper is that
// size.
void Call::FixUpCustomPaper() {
  if (acc_.PaperSize() != PropertyAccessor::kUserSizePaper && acc_.OutputPaper() != PropertyAccessor::kUserSizePaper)
    return;
  const int64_t w = acc_.UserWidth(), l = acc_.UserLength();
  int32_t size[2];
  // Unit 1 means tenths of a millimetre, other units are taken as hundredths of an inch. Both
  // become 1/360 inch, rounded by half the divisor: 2100 gives 756127 / 254 = 2976, and 850 gives
  // 306050 / 100 = 3060.
  if (acc_.UserSizeUnit() == 1) {
    size[0] = static_cast<int32_t>((w * 360 + 127) / 254);
    size[1] = static_cast<int32_t>((l * 360 + 127) / 254);
  } else {
    size[0] = static_cast<int32_t>((w * 360 + 50) / 100);
    size[1] = static_cast<int32_t>((l * 360 + 50) / 100);
  }
  dd_->SetPaperSize(0, size, acc_.FindPaperRecord(PropertyAccessor::kUserSizePaper));
}

}  // namespace ovdd_call

namespace {

using namespace ovdd_call;

// The context stores the signed 16-bit offset of its own DEVMODE; memcpy reads it at any
// alignment.
uint8_t* DevModeOf(uint8_t* context) {
  int16_t offset;
  std::memcpy(&offset, context + kContextDevModeOffset, sizeof(offset));
  return context + offset;
}

// Records go in and out whole through memcpy, so their alignment does not matter. A query changes
// a local copy and hands it back, which keeps the fields it did not touch as the caller set them.
template <typename T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}
template <typename T>
void Hand(void* p, const T& v) {
  std::memcpy(p, &v, sizeof(T));
}

// A null out is skipped without an error, so these queries still return kOk; the queries that fill
// a record answer kBadRecord instead.
void OutI16s(void* out, const int16_t* v, int n) {
  if (out) std::memcpy(out, v, sizeof(int16_t) * static_cast<size_t>(n));
}

// Width, length, printable width, printable length, left, top in 0.1 mm, in
// the order of the page's orientation.
void PageValues(PropertyAccessor& a, bool attached, int32_t v[6]) {
  int32_t size[2] = {}, m[4] = {};
  if (attached) {
    a.PaperSizeById(a.PaperSize(), 0, size);
    const PaperMarginSet s = a.PaperMargins(a.PaperSize(), 0);
    std::copy(s.margins, s.margins + 4, m);
  } else {
    a.PaperWithoutDeviceData(size, m);
  }
  v[0] = Tenths(size[0]);
  v[1] = Tenths(size[1]);
  // Margins are subtracted before the conversion, so rounding happens once: 2976 less 60 on both
  // sides is 2856, which gives 2015.
  v[2] = Tenths(int64_t{size[0]} - m[0] - m[2]);
  v[3] = Tenths(int64_t{size[1]} - m[1] - m[3]);
  v[4] = Tenths(m[0]);
  v[5] = Tenths(m[1]);
  // Neighbouring entries are an across and a down value, so a turned page swaps each pair: 2100 by
  // 2970 becomes 2970 by 2100.
  if (a.Orientation() != 1)
    for (int i = 0; i < 6; i += 2) std::swap(v[i], v[i + 1]);
}

// The source's margin rule (rule bits 0x0F00) and source-option rule (0x00F0).
int MarginRule(const PropertyAccessor& a) { return a.CurrentSourceItem(7); }
int SourceOptionRule(const PropertyAccessor& a) { return a.CurrentSourceItem(6); }

// The text of `id` from the user-interface library, at most `room` bytes.
class UiStrings {
 public:
  explicit UiStrings(PropertyAccessor& a) {
    char item[MAX_PATH];
    if (!a.DriverItemString(nullptr, kItemUiResources, item, sizeof(item))) return;
    const std::string path = SystemDirectoryWithSlash() + item + ".DLL";
    // Opened as a data file, the library gives its strings without running its code.
    module_ = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  }
  ~UiStrings() {
    if (module_) FreeLibrary(module_);
  }
  // A copy would free the same module twice.
  UiStrings(const UiStrings&) = delete;
  UiStrings& operator=(const UiStrings&) = delete;
  // To be checked before Load, since LoadStringA with a null module would look in the running
  // program instead.
  bool ok() const { return module_ != nullptr; }
  void Load(int id, char* out, int room) const {
    out[0] = '\0';
    if (id >= 0 && LoadStringA(module_, static_cast<UINT>(id), out, room) <= 0) out[0] = '\0';
  }

 private:
  HMODULE module_ = nullptr;
};

// TEMP or TMP when the folder it names exists, else the Windows directory.
std::string DefaultSpoolFolder() {
  for (const char* name : {"TEMP", "TMP"}) {
    char dir[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA(name, dir, sizeof(dir));
    if (n == 0 || n >= sizeof(dir)) continue;  // missing, or longer than a path
    OFSTRUCT of;
    // The device name NUL is found in a folder that exists, so this tests for the folder; OF_EXIST
    // closes the file again by itself.
    const std::string probe = std::string(dir) + "\\NUL";
    if (OpenFile(probe.c_str(), &of, OF_EXIST) != HFILE_ERROR) return dir;
  }
  char windows[MAX_PATH] = {};
  GetWindowsDirectoryA(windows, sizeof(windows));
  std::string dir = windows;
  // Only this fallback is trimmed; a folder from TEMP or TMP is returned as it was set.
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  return dir;
}

// Returns the stored folder, or picks a default and stores it so that later calls find the same
// one. The default is returned whether or not the write succeeds.
std::string SpoolPath(const PropertyAccessor& a) {
  const std::string printer = a.DeviceName();
  char stored[MAX_PATH] = {};
  DWORD size = 0;
  // One byte less than the zeroed buffer is offered, so a stored string without an ending zero
  // still ends.
  if (ReadPrinterData(printer.c_str(), "PrnSpoolPath", stored, sizeof(stored) - 1, &size) == ERROR_SUCCESS)
    return std::string(stored, strnlen(stored, sizeof(stored) - 1));
  const std::string dir = DefaultSpoolFolder();
  // The size counts the ending zero, which belongs to REG_SZ data.
  WritePrinterData(printer.c_str(), "PrnSpoolPath", REG_SZ, dir.c_str(), static_cast<DWORD>(dir.size() + 1));
  return dir;
}

// Works in two steps: a request with a null buffer gets only size_out, and a second one gets the
// text. The buffer must have size_out bytes, 128 for names and MAX_PATH for paths.
int Names(Call& call, void* out) {
  if (!out) return kBadRecord;
  PropertyAccessor& a = call.acc();
  const DeviceData* dd = call.dd();
  NameRequest r = Load<NameRequest>(out);
  int room = 0;
  switch (r.kind) {
    case kPaperName: case kSourceName: case kMediaName: room = 128; break;
    case kHelpPath: case kSpoolPath: room = MAX_PATH; break;
    default: return kBadRecord;
  }
  r.size_out = room;
  // Written back before the buffer test, or a size request would get no answer.
  Hand(out, r);
  if (!r.buffer) return kOk;
  char* text = r.buffer;
  // Paths need no strings from the user-interface library, so they are settled before it is
  // opened.
  if (r.kind == kHelpPath || r.kind == kSpoolPath) {
    std::string path;
    if (r.kind == kSpoolPath) {
      path = SpoolPath(a);
    } else {
      char item[MAX_PATH];
      if (!a.DriverItemString(nullptr, kItemHelpFile, item, sizeof(item))) item[0] = '\0';
      path = SystemDirectoryWithSlash() + item + ".HLP";
    }
    // A path longer than the buffer is not handed out cut.
    if (path.size() >= static_cast<size_t>(room)) {
      text[0] = '\0';
      return kNoDeviceData;
    }
    std::memcpy(text, path.c_str(), path.size() + 1);
    return kOk;
  }
  const UiStrings ui(a);
  if (!ui.ok()) return kNoDeviceData;
  const int16_t id = static_cast<int16_t>(r.id);
  if (r.kind == kPaperName) {
    const int16_t paper = id ? id : a.PaperSize();
    // The device tables come first, and the user's papers are searched only for an id not found
    // there. A user paper has its name in the user file; otherwise the paper id is itself the
    // string number.
    const int user = a.FindPaperRecord(paper) < 0 ? a.FindUserPaper(paper) : -1;
    if (user >= 0) {
      // One byte longer than the field and zeroed, so a name that fills its field still ends.
      char name[devdata::ucf::kPaperNameSize + 1] = {};
      dd->UserItem(10, name, user);
      std::memcpy(text, name, std::strlen(name) + 1);
    } else {
      ui.Load(paper, text, room);
    }
  } else if (r.kind == kSourceName) {
    const int source = a.FindSource(id ? id : a.DefaultSource());
    int16_t value = 0;
    // Source strings are numbered from 1500, so the value 7 loads string 1507. An unknown source
    // asks for string 0.
    ui.Load(source >= 0 && dd->SourceItem(1, &value, source) ? 1500 + value : 0, text, room);
  } else {
    const int16_t media = id ? id : static_cast<int16_t>(a.MediaType());
    int string_id = 0;
    for (int m = 0; m < a.MediaCount(); ++m) {
      int16_t value = 0;
      if (MediaValue(dd, m) == media && dd->MediaItem(1, &value, m)) {
        // Media strings are numbered from 1100, so the value 3 loads string 1103. The first
        // matching record ends the search; with no match string 0 is asked for.
        string_id = 1100 + value;
        break;
      }
    }
    ui.Load(string_id, text, room);
  }
  return kOk;
}

// Reads the model's ini file, so no device data has to be attached. A missing key gives 0. The
// revision pointer is optional, but when set it needs room for 32 bytes.
int ModelInformation(const PropertyAccessor& a, void* out) {
  if (!out) return kBadRecord;
  const std::string printer = a.DeviceName(), model = a.ModelName();
  const std::string vif = CompanionPath(CompanionFile::kModelInfo, printer.c_str(), model.c_str());
  ModelInfo r = Load<ModelInfo>(out);
  auto value = [&](const char* section, const char* key) {
    return static_cast<int32_t>(GetPrivateProfileIntA(section, key, 0, vif.c_str()));
  };
  r.category = value("PrnterInfo", "Category");
  r.ink_count = value("InkInfo", "NumInk");
  r.ink_kind = value("InkInfo", "KindInk");
  r.cartridge_kind = value("InkInfo", "KindIC");
  if (r.revision) GetPrivateProfileStringA("VersionInformation", "DiskRevision", "", r.revision, 32, vif.c_str());
  std::memset(r.reserved, 0, sizeof(r.reserved));
  Hand(out, r);
  return kOk;
}

// The media values of the settings records from group B on (index A up to
// A+B+C) that `take` accepts, leaving out excluded media and modes.
template <typename Take>
int SettingsMedia(const PropertyAccessor& a, int16_t* list, Take take) {
  const DeviceData* dd = a.device_data();
  const int first = static_cast<uint16_t>(SettingI16(dd, 0, 0));
  const int end = static_cast<uint16_t>(SettingI16(dd, 6, 0));
  int n = 0;
  for (int j = first; j < end; ++j) {
    if (!take(SettingI16(dd, 12, j), SettingI16(dd, 23, j)) || SettingExcluded(a, j)) continue;
    // With a null list the loop only counts, which tells the caller how much room is needed. A
    // media value shared by two accepted records appears twice.
    if (list) list[n] = MediaValue(dd, MediaOfSettingMode(dd, j));
    ++n;
  }
  return n;
}

// Ids and sizes of the papers for the current source: the count, and with a
// list the size limits of the user-defined size.
int PaperRange(PropertyAccessor& a, int16_t* list, int32_t limits[4], int* count) {
  *count = a.ListPaperIdsForSource(list);
  if (*count == 0) return kNoDeviceData;
  if (list) {
    const int16_t paper = a.PaperSize();
    // The limits are wanted for the user-defined size, so it stands in the DEVMODE for a moment
    // and the caller's paper has to go back afterwards. Item 2 fills the maximum pair and item 3
    // the minimum, the order QueryRange relies on.
    a.StorePaperSize(PropertyAccessor::kUserSizePaper);
    a.SizeLimits(2, limits);
    a.SizeLimits(3, limits + 2);
    a.StorePaperSize(paper);
  }
  return kOk;
}

}  // namespace

// A null record asks for the size, even when the context is null too. At most 31 bytes of the
// model name are copied.
int DriverInfo(const uint8_t* context, uint8_t* record) {
  if (!record) return kDriverInfoSize;
  if (!context) return 0;
  std::memset(record, 0, kDriverInfoSize);
  devdata::PutU16(record, 0, 48);
  const char* name = reinterpret_cast<const char*>(context + kContextModelName);
  const size_t n = strnlen(name, 31);
  std::memcpy(record + 2, name, n);
  return kDriverInfoSize;
}

// Id 20 stands alone at level 1 and unknown ids give -1. No id is in both lists, so the order of
// the searches does not matter.
int CommandLevel(int id) {
  static constexpr int kLevel2[] = {10, 30, 40, 50, 60, 70, 203, 204, 210, 212, 213};
  static constexpr int kLevel3[] = {80, 200, 201, 205, 206, 211, 214, 215, 216, 217};
  if (id == 20) return 1;
  for (int v : kLevel2)
    if (v == id) return 2;
  for (int v : kLevel3)
    if (v == id) return 3;
  return -1;
}

// The model name is stored first because Attach reads the printer and model names out of the new
// DEVMODE to find the data. Defaults are set only once that data has loaded.
int OriginalDevMode(const uint8_t* context, uint8_t* out) {
  if (!context || !out) return 0;
  Call call(out);
  const char* model = reinterpret_cast<const char*>(context + kContextModelName);
  if (!call.acc().StoreModelName(std::string(model, strnlen(model, devmode::kNameSize)).c_str())) return 0;
  if (!call.Attach()) return 0;
  const std::string name = call.acc().ModelName();
  SetDefaults(call.acc(), name.c_str());
  return 1;
}

int QueryData(uint8_t* context, int id, void* out) {
  if (!context) return kBadRecord;
  Call call(DevModeOf(context));
  PropertyAccessor& a = call.acc();
  // Only the ids in this group fail without device data. For the ids under default nothing is
  // loaded, so a case that starts to use dd has to join the group.
  switch (id) {
    case kMarginFlags: case kExtensionFlags: case kSettingsRecord:
    case kNames: case kMedia: case kQuality: case kMarginFlag: case kPhotoQuality: case kSourceOption:
      if (!call.Attach()) return kNoDeviceData;
      break;
    // The page values have a size without device data (kind 255).
    case kPage: case kPageRecord: call.Attach(); break;
    default: break;
  }
  const DeviceData* dd = call.dd();
  switch (id) {
    case kCopies: OutI16(out, a.Copies()); return kOk;
    case kOrientation: OutI16(out, a.Orientation()); return kOk;
    case kSource: OutI16(out, a.DefaultSource()); return kOk;
    case kColour: OutI16(out, a.Color()); return kOk;
    case kPage: {
      int32_t v[6];
      PageValues(a, dd != nullptr, v);
      int16_t r[7];
      // The 32-bit values are narrowed here; up to 32767, that is 3276.7 mm, they come through
      // unchanged.
      for (int i = 0; i < 6; ++i) r[i] = static_cast<int16_t>(v[i]);
      r[6] = a.PaperSize();
      OutI16s(out, r, 7);
      return kOk;
    }
    case kPageRecord: {
      if (!out) return kBadRecord;
      ovdd::PageValues r = Load<ovdd::PageValues>(out);
      // The caller sets version and size beforehand; a mismatch is refused before the record is
      // written.
      if (r.version != 1 || r.size != static_cast<int32_t>(sizeof(r))) return kBadRecord;
      int32_t v[6];
      PageValues(a, dd != nullptr, v);
      r.width = v[0], r.length = v[1], r.printable_width = v[2], r.printable_length = v[3];
      r.left = v[4], r.top = v[5], r.paper = a.PaperSize();
      Hand(out, r);
      return kOk;
    }
    case kMedia: {
      int16_t media = -1;
      dd->ModeItem(0, &media, a.SettingModeIndex());
      OutI16(out, MediaValue(dd, media));
      return kOk;
    }
    case kQuality: {
      const bool select = a.SelectMode() != 0;
      // The setting's own quality counts only with select mode on and a nonzero setting id;
      // otherwise, or when the query fails, it is 1.
      const int16_t quality = select && a.SettingId() != 0 ? SettingI16(dd, 8, a.SettingId(), 1) : 1;
      const int16_t r[4] = {static_cast<int16_t>(select ? 1 : 0), quality, MediaValue(dd, a.SettingMediaIndex()),
                            a.Color()};
      OutI16s(out, r, 4);
      return kOk;
    }
    case kMarginFlag: {
      // SourceRules applies 256 and 512 as starting values on a source change, so the stored bit
      // still counts, as with rule 0. Rules 768 and 1024 fix the answer whatever the DEVMODE
      // holds.
      const int rule = MarginRule(a);
      int16_t v;
      if (rule == 0 || rule == 256 || rule == 512) v = a.MarginFlags() & 1;
      else if (rule == 768) v = 1;
      else if (rule == 1024) v = 0;
      else return kUnknownId;
      OutI16(out, v);
      return kOk;
    }
    case kPhotoQuality: {
      const int16_t r[3] = {static_cast<int16_t>(a.SettingColourMode() == 2 ? 1 : 0),
                            MediaValue(dd, a.SettingMediaIndex()), 0};
      OutI16s(out, r, 3);
      return kOk;
    }
    case kColourMode: {
      int16_t v = a.SettingColourModeSub();
      // Feature bit 0x10 is tested first and so wins over colour mode 4; both replace the stored
      // sub-mode.
      if (a.SettingFeatureBits2() & 0x10) v = 6;
      else if (a.SettingColourMode() == 4) v = 3;
      OutI16(out, v);
      return kOk;
    }
    case kMarginFlags: {
      if (!out) return kBadRecord;
      FlagsRecord r = Load<FlagsRecord>(out);
      if (r.version != 1 || r.size != static_cast<int32_t>(sizeof(r))) return kBadRecord;
      const int rule = MarginRule(a);
      bool bit0;
      if (rule == 0 || rule == 256 || rule == 512) bit0 = (a.MarginFlags() & 1) != 0;
      else if (rule == 768) bit0 = true;
      else if (rule == 1024) bit0 = false;
      else return kUnknownId;
      const bool bit1 = !a.CurrentSourceItem(15) && (a.MarginFlags() & 2);
      // Only the low two bits are replaced: 0x14 with both conditions true becomes 0x17.
      r.flags = (r.flags & ~3) | (bit0 ? 1 : 0) | (bit1 ? 2 : 0);
      Hand(out, r);
      return kOk;
    }
    case kExtensionFlags: {
      if (!out) return kBadRecord;
      FlagsRecord r = Load<FlagsRecord>(out);
      if (r.version != 1 || r.size != static_cast<int32_t>(sizeof(r))) return kBadRecord;
      r.flags &= ~3;
      const uint16_t pf = a.PrintFlags();
      // With item 13 set, the value 2 needs 0x400 and 0x1000 together; without it, 0x800 alone
      // gives 1. The two are never reported at once.
      if (a.CurrentSourceItem(13)) {
        if ((pf & 0x400) && (pf & 0x1000)) r.flags |= 2;
      } else if (pf & 0x800) {
        r.flags |= 1;
      }
      Hand(out, r);
      return kOk;
    }
    case kSettingsRecord: {
      if (!out) return kBadRecord;
      const SettingsRecordRef r = Load<SettingsRecordRef>(out);
      return r.version == 1024 && r.size == static_cast<int32_t>(sizeof(r)) && r.record_size == 86 ? kOk
                                                                                                   : kBadRecord;
    }
    case kSourceOption: {
      // Rules 16 and 32 act only on some source changes, so the stored option counts; 48 and 64
      // fix it.
      const int rule = SourceOptionRule(a);
      int16_t v;
      if (rule == 0 || rule == 16 || rule == 32) v = a.SourceOption() != 0 ? 1 : 0;
      else if (rule == 48) v = 1;
      else if (rule == 64) v = 0;
      else return kUnknownId;
      OutI16(out, v);
      return kOk;
    }
    case kCorrection: {
      if (!out) return kBadRecord;
      const CorrectionValues r = {static_cast<uint16_t>(a.SettingAdjust0()), 28, a.SettingOptionA(),
                                  a.SettingOptionB(), a.SettingOptionC(), a.SettingOptionFlag(),
                                  static_cast<uint16_t>(a.SettingValue46())};
      Hand(out, r);
      return kOk;
    }
    case kColourOption: OutI16(out, static_cast<int16_t>((a.SettingFeatureBits() >> 2) & 1)); return kOk;
    case kNames: return Names(call, out);
    case kSettingsSelection: {
      if (!out) return kBadRecord;
      const SettingsSelection r = {1, 20, a.Color(), static_cast<int32_t>(a.MediaType()), a.SettingKind()};
      Hand(out, r);
      return kOk;
    }
    case kAutoCorrection:
      // The stored bit counts only from adjust value 2 upwards, the same limit as in
      // AutoCorrectionAllowed.
      OutI16(out, static_cast<int16_t>((a.SettingValue48() & 1) && static_cast<uint16_t>(a.SettingAdjust0()) >= 2));
      return kOk;
    case kRasterLibrary: OutI16(out, static_cast<int16_t>((a.SettingFlags66() >> 5) & 1)); return kOk;
    case kModelInfo: return ModelInformation(a, out);
    default: return kUnknownId;
  }
}

int QueryRange(uint8_t* context, int id, void* out) {
  if (!context) return kBadRecord;
  Call call(DevModeOf(context));
  // Unlike QueryData this loads the device data whatever the id, so even the fixed answers below
  // give kNoDeviceData without it.
  if (!call.Attach()) return kNoDeviceData;
  PropertyAccessor& a = call.acc();
  const DeviceData* dd = call.dd();
  switch (id) {
    case kCopies: OutI16(out, 9999); return kOk;
    case kColour: OutI16(out, 2); return kOk;
    case kQuality: OutI16(out, HighestQuality(dd)); return kOk;
    case kPage: {
      if (!out) return kBadRecord;
      PageRange r = Load<PageRange>(out);
      int32_t limits[4] = {};
      int count = 0;
      const int result = PaperRange(a, r.list, limits, &count);
      r.count = static_cast<int16_t>(count);
      // The limits exist only when a list was passed; a call that asks for the count leaves the
      // caller's limit fields alone.
      if (result == kOk && r.list) {
        r.max_width = static_cast<int16_t>(limits[0]), r.max_length = static_cast<int16_t>(limits[1]);
        r.min_width = static_cast<int16_t>(limits[2]), r.min_length = static_cast<int16_t>(limits[3]);
      }
      // Handed back on failure too, so the caller sees the count of 0.
      Hand(out, r);
      return result;
    }
    case kPageRecord: {
      if (!out) return kBadRecord;
      PageRangeRecord r = Load<PageRangeRecord>(out);
      if (r.version != 1 || r.size != static_cast<int32_t>(sizeof(r))) return kNoDeviceData;
      int32_t limits[4] = {};
      int count = 0;
      const int result = PaperRange(a, r.list, limits, &count);
      r.count = count;
      if (result == kOk && r.list) {
        r.max_width = limits[0], r.max_length = limits[1], r.min_width = limits[2], r.min_length = limits[3];
      }
      Hand(out, r);
      return result;
    }
    case kSource: {
      if (!out) return kBadRecord;
      ValueList r = Load<ValueList>(out);
      const int n = a.ListSourceIds(r.list);
      r.count = static_cast<int16_t>(n);
      r.two = 2;
      Hand(out, r);
      return n ? kOk : kNoDeviceData;
    }
    case kMedia: {
      if (!out) return kBadRecord;
      ValueList r = Load<ValueList>(out);
      int n = 0;
      for (int m = 0; m < a.MediaCount(); ++m) {
        if (MediaExcluded(a, m)) continue;
        if (r.list) r.list[n] = MediaValue(dd, m);
        // Counts listed media only, so the list has no gaps and a null list still gives the count.
        ++n;
      }
      r.count = static_cast<int16_t>(n);
      r.two = 2;
      Hand(out, r);
      return kOk;
    }
    case kMarginFlag: {
      // The answer is the highest value the flag can take: rule 1024 holds it at 0, the other
      // known rules can reach 1.
      const int rule = MarginRule(a);
      if (rule == 0 || rule == 256 || rule == 512 || rule == 768) OutI16(out, 1);
      else if (rule == 1024) OutI16(out, 0);
      else return kBadRecord;
      return kOk;
    }
    case kPhotoQuality: {
      if (!out) return kBadRecord;
      PhotoMediaList r = Load<PhotoMediaList>(out);
      r.count = static_cast<int16_t>(SettingsMedia(a, r.list, [](int16_t colour, int16_t kind) {
        return colour == 1 && kind == 9;
      }));
      r.two = 2;
      r.zero[0] = r.zero[1] = 0;
      Hand(out, r);
      return kOk;
    }
    case kColourMode: {
      if (!out) return kBadRecord;
      // Outside colour mode 0 the call succeeds and leaves the record as the caller passed it.
      if (a.SettingColourMode() != 0) return kOk;
      ValueList r = Load<ValueList>(out);
      int16_t flags = 0;
      dd->ModeOptionItem(8, &flags, a.CurrentModeOption());
      int n = 0;
      for (int bit = 0; bit <= 6; ++bit) {
        if (!(flags & (1 << bit))) continue;
        if (r.list) r.list[n] = static_cast<int16_t>(bit);
        ++n;
      }
      // The value 3 follows the option's own bits and needs a place of its own in the list: flags
      // 0x05 give 0, 2, 3 and a count of 3.
      if (r.list) r.list[n] = 3;
      r.count = static_cast<int16_t>(n + 1);
      r.two = 2;
      Hand(out, r);
      return kOk;
    }
    case kMarginFlags: {
      if (!out) return kBadRecord;
      FlagsRecord r = Load<FlagsRecord>(out);
      const int rule = MarginRule(a);
      if (rule == 0 || rule == 256 || rule == 512 || rule == 768) r.flags |= 1;
      else if (rule == 1024) r.flags &= ~1;
      else return kBadRecord;
      // Here a set bit means that the flag may be used; item 15 rules out bit 1, as it does in
      // QueryData.
      r.flags = a.CurrentSourceItem(15) ? (r.flags & ~2) : (r.flags | 2);
      Hand(out, r);
      return kOk;
    }
    case kExtensionFlags: {
      if (!out) return kBadRecord;
      FlagsRecord r = Load<FlagsRecord>(out);
      r.flags = a.CurrentSourceItem(13) ? (r.flags | 3) : (r.flags & ~3);
      Hand(out, r);
      return kOk;
    }
    case kSettingsRecord: {
      if (!out) return kBadRecord;
      SettingsRecordRef r = Load<SettingsRecordRef>(out);
      // QueryData compares a record with these same three values, so both places have to change
      // together.
      r.version = 1024;
      r.size = static_cast<int32_t>(sizeof(r));
      r.record_size = 86;
      Hand(out, r);
      return kOk;
    }
    case kSourceOption: {
      const int rule = SourceOptionRule(a);
      if (rule == 0 || rule == 16 || rule == 32 || rule == 48) OutI16(out, 1);
      else if (rule == 64) OutI16(out, 0);
      else return kBadRecord;
      return kOk;
    }
    case kCorrection: {
      if (!out) return kBadRecord;
      const CorrectionValues r = {static_cast<uint16_t>(a.SettingAdjust0()), 28, 0, 0, 0, 0, 0};
      Hand(out, r);
      return kOk;
    }
    case kColourOption: OutI16(out, static_cast<int16_t>(ColourOptionAllowed(a))); return kOk;
    case kSettingsSelection: {
      if (!out) return kBadRecord;
      SelectionMediaList r = Load<SelectionMediaList>(out);
      const int32_t colour = r.colour, kind = r.kind;
      // The caller's colour is one higher than the record's item 12, so colour 2 takes the records
      // that hold 1.
      r.count = SettingsMedia(a, r.list, [&](int16_t c, int16_t k) { return c + 1 == colour && k == kind; });
      r.two = 2;
      Hand(out, r);
      return kOk;
    }
    case kAutoCorrection: OutI16(out, static_cast<int16_t>(AutoCorrectionAllowed(a))); return kOk;
    case kRasterLibrary: OutI16(out, static_cast<int16_t>(RasterLibraryAllowed(a))); return kOk;
    default: return kUnknownId;
  }
}

}  // namespace quillent
