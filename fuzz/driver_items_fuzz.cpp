// Feeds arbitrary registry values to the driver-items stand-in as a printer's
// and a model's items (see driver_items_fuzz.h for the input), opens the
// printer's items and asks for every string and list; each list is walked
// name by name as its users walk it. Nothing may read past what the handle
// holds.
#include "driver_items_fuzz.h"

#include <cstring>

#include "platform/testing.h"
#include "registry_value.h"
#include "sorvenic.h"
#include "sorvenic_store.h"

extern "C" {
int WINAPI DriverItemsOpen(HDRIVERITEMS* out, const char* printer, const char* model);
const char* WINAPI DriverItemsGetString(HDRIVERITEMS handle, int id);
const char* WINAPI DriverItemsGetList(HDRIVERITEMS handle, int id, int* count);
void WINAPI DriverItemsClose(HDRIVERITEMS handle);
}

namespace items_fuzz {
namespace {

using fuzz_registry::SetValue;

void RemoveKeys() {
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, sorvenic::ItemsKey(kPrinter, kModel).c_str());
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, (sorvenic::ItemsKey(kPrinter) + "\\" + sorvenic::kModelsKey).c_str());
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, sorvenic::ItemsKey(kPrinter).c_str());
}

}  // namespace

int RunDriverItems(const uint8_t* data, size_t size, ItemsResult* result) {
  static platform::testing::ScopedWindowsRoot* root = new platform::testing::ScopedWindowsRoot();
  (void)root;
  ItemsResult r;
  RemoveKeys();
  bool any_model = false;
  for (size_t at = 0; at + 3 <= size;) {
    const bool model = (data[at] & 1) != 0;
    const DWORD type = data[at + 1];
    const size_t name_length = data[at + 2];
    at += 3;
    if (at + name_length + 2 > size) break;
    const std::string name(reinterpret_cast<const char*>(data + at), name_length);
    at += name_length;
    size_t length = data[at] | (data[at + 1] << 8);
    at += 2;
    if (length > size - at) length = size - at;
    SetValue(sorvenic::ItemsKey(kPrinter, model ? kModel : ""), name.c_str(), type, data + at,
             static_cast<DWORD>(length));
    any_model |= model;
    at += length;
  }
  HDRIVERITEMS items = nullptr;
  r.opened = DriverItemsOpen(&items, kPrinter, any_model ? kModel : nullptr);
  if (r.opened == 0) {
    for (int id = 0; id < 100; ++id) {
      if (const char* s = DriverItemsGetString(items, id)) r.strings[id] = s;
      int count = -1;
      const char* list = DriverItemsGetList(items, id, &count);
      if (!list) continue;
      std::vector<std::string>& names = r.lists[id];
      for (int k = 0; k < count; ++k) {
        names.emplace_back(list);
        list += std::strlen(list) + 1;
      }
    }
    DriverItemsClose(items);
  }
  RemoveKeys();
  if (result != nullptr) *result = r;
  return 0;
}

}  // namespace items_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return items_fuzz::RunDriverItems(data, size, nullptr);
}
