/*
 * Fetches display strings by number from a resource DLL that stays loaded for one call.
 * GetPaperString checks the type, opens the library, picks the lookup and passes the result to a
 * bounded copy, while the list of sources writes its own fixed slots. Papers defined by the user
 * take their names from the device data; other papers use their id directly as the string number.
 */
#include "paper_names.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "device_data.h"
#include "driver_items_link.h"
#include "property_accessor.h"
#include "property_block.h"

namespace quillent {
namespace {

constexpr int kSourceSlot = 24;

// The library for one call; freed when the call ends.
class UiLibrary {
 public:
  UiLibrary(const PropertyBlock& b, bool printed_paper) {
    const std::string item = b.driver_items ? b.driver_items->Item(kItemUiResources) : std::string();
    const std::string path = SystemDirectoryWithSlash() + item + ".DLL";
    module_ = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module_) return;
    // Read before another call can replace the thread's last error.
    const DWORD error = GetLastError();
    char text[400];
    std::snprintf(text, sizeof(text), printed_paper ? "_FILE_ %s Error Code # = %d" : "%s Error Code # = %d",
                  path.c_str(), static_cast<int>(error));
    MessageBoxA(nullptr, text, printed_paper ? "UI RC 32 DLL:Load Error" : "Load Error", MB_OK);
  }
  ~UiLibrary() {
    if (module_) FreeLibrary(module_);
  }
  UiLibrary(const UiLibrary&) = delete;
  UiLibrary& operator=(const UiLibrary&) = delete;

  bool ok() const { return module_ != nullptr; }
  // String `id`, at most `chars` characters; empty when the library lacks it.
  std::string Load(int id, int chars) const {
    // LoadStringA counts the terminator in the buffer size but not in its return value, so the
    // buffer has one extra byte and the resize drops the unused rest.
    std::string s(static_cast<size_t>(chars) + 1, '\0');
    const int n = id < 0 ? 0 : LoadStringA(module_, static_cast<UINT>(id), s.data(), chars + 1);
    s.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return s;
  }

 private:
  HMODULE module_ = nullptr;
};

std::string UserPaperName(const PropertyAccessor& a, int index) {
  // The extra zeroed byte terminates a name that fills all kPaperNameSize bytes; without device
  // data the name is empty.
  char name[devdata::ucf::kPaperNameSize + 1] = {};
  if (a.device_data()) a.device_data()->UserItem(10, name, index);
  return name;
}

std::string JobPaper(const PropertyAccessor& a, const UiLibrary& ui) {
  if (a.IsUserPaper()) return UserPaperName(a, a.UserPaperIndex());
  return ui.Load(a.PaperSize(), 128);
}

std::string PrintedPaper(const PropertyBlock& b, const PropertyAccessor& a, const UiLibrary& ui) {
  // With either flag the output paper counts, otherwise the job's. Rotation is tested first and
  // yields the paper before it; 652 is still a string number, 653 a user paper.
  if (a.ScaleFlags() & (0x2 | 0x8)) {
    if (b.auto_rotated) return ui.Load(b.paper_before_rotation, 128);
    if (a.OutputPaper() > 652) return UserPaperName(a, a.OutputPaperRank());
    return ui.Load(a.OutputPaper(), 128);
  }
  if (!b.auto_rotated) return JobPaper(a, ui);
  return ui.Load(b.size_before_rotation, 128);
}

std::string MediaName(const PropertyAccessor& a, const UiLibrary& ui) {
  int16_t media = 0, value = 0;
  const DeviceData* dd = a.device_data();
  // If the mode lookup fails, value stays 0 and string 1100 is loaded.
  if (dd && dd->ModeItem(0, &media, a.SettingModeIndex())) dd->MediaItem(1, &value, media);
  return ui.Load(1100 + value, 64);
}

int Hand(const std::string& s, char* out, int capacity) {
  // Without a buffer the full length is returned, otherwise the copied length: 10 characters into
  // a capacity of 8 give 7 and a terminator.
  if (!out || capacity <= 0) return static_cast<int>(s.size());
  const size_t n = s.size() < static_cast<size_t>(capacity) ? s.size() : static_cast<size_t>(capacity) - 1;
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
  return static_cast<int>(n);
}

int SourceNames(const PropertyAccessor& a, const UiLibrary& ui, char* out, int capacity) {
  const DeviceData* dd = a.device_data();
  const bool all = a.PrinterHasOptionalSources();
  const int slots = out && capacity > 0 ? capacity / kSourceSlot : 0;
  int count = 0;
  for (int i = 0; i < a.SourceCount(); ++i) {
    int32_t optional = 0;
    if (!all && dd->SourceItem(14, &optional, i)) continue;
    if (out) {
      // count skips unlisted sources, so slots fill without gaps. A capacity of 100 gives 4 slots,
      // and counting stops there too.
      if (count >= slots) break;
      int16_t value = 0;
      dd->SourceItem(1, &value, i);
      const std::string name = ui.Load(1500 + value, 255);
      char* slot = out + static_cast<size_t>(count) * kSourceSlot;
      const size_t n = name.size() < kSourceSlot - 1 ? name.size() : kSourceSlot - 1;
      std::memcpy(slot, name.data(), n);
      slot[n] = '\0';
    }
    ++count;
  }
  return count ? count : -1;
}

}  // namespace

void ShortenPaperName(char* name, int id) {
  if (id >= 768 && id <= 780) return;
  const size_t n = std::strlen(name);
  // Testing i + 1 < n keeps the look-ahead inside the string and copes with length 0. "A4 210 x
  // 297" becomes "A4".
  for (size_t i = 0; i + 1 < n; ++i) {
    if (name[i] == ' ' && name[i + 1] >= '0' && name[i + 1] <= '9') {
      name[i] = '\0';
      return;
    }
  }
}

int GetPaperString(PropertyBlock& b, PropertyAccessor& a, int type, char* out, int capacity) {
  if (type < 0 || type > 5) return -1;
  const UiLibrary ui(b, type == 1 || type == 5);
  if (!ui.ok()) return -1;
  switch (type) {
    case 2: return SourceNames(a, ui, out, capacity);
    case 3: return Hand(MediaName(a, ui), out, capacity);
    default: break;
  }
  std::string s = (type == 0 || type == 4) ? JobPaper(a, ui) : PrintedPaper(b, a, ui);
  if (type == 4 || type == 5) {
    ShortenPaperName(s.data(), type == 4 ? a.PaperSize() : a.OutputPaper());
    // The cut only puts a null inside the string; without the resize Hand would copy and count the
    // removed tail.
    s.resize(std::strlen(s.c_str()));
  }
  return Hand(s, out, capacity);
}

}  // namespace quillent
