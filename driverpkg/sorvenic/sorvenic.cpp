// The driver-items library: a printer's numbered items, read from the
// registry store (see sorvenic_store.h) when a handle is opened and kept by
// the handle, so every string it returns stays valid until it is closed.
#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

#include "platform/win32.h"
#include "sorvenic.h"
#include "sorvenic_store.h"

namespace {

struct Item {
  std::string strings;  // NUL-terminated strings laid end to end
  int count = 0;
};

struct Items {
  std::map<int, Item> values;
};

// The handles open now: tests check that their callers close what they open.
std::atomic<long> g_open_handles{0};

bool ParseId(const char* name, int& id) {
  if (!*name) return false;
  char* end = nullptr;
  const long value = std::strtol(name, &end, 10);
  if (*end != '\0' || value < 0 || value > 0xFFFF) return false;
  id = static_cast<int>(value);
  return true;
}

// One value as an item; false for types that hold no names.
bool ToItem(DWORD type, const std::string& data, Item& item) {
  item = Item();
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    item.strings.assign(data.c_str());  // up to the first NUL, terminated or not
    item.strings += '\0';
    item.count = 1;
    return true;
  }
  if (type != REG_MULTI_SZ) return false;
  size_t at = 0;
  while (at < data.size() && data[at] != '\0') {
    size_t end = data.find('\0', at);
    if (end == std::string::npos) end = data.size();
    item.strings.append(data, at, end - at);
    item.strings += '\0';
    ++item.count;
    at = end + 1;
  }
  return true;
}

// Adds every item of the key, replacing those already there.
void ReadKey(HKEY key, Items& items) {
  for (DWORD index = 0;; ++index) {
    char name[64];
    DWORD name_size = sizeof(name);
    const LONG rc = RegEnumValueA(key, index, name, &name_size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    int id = 0;
    if (rc != ERROR_SUCCESS || !ParseId(name, id)) continue;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) continue;
    std::string data(size, '\0');
    if (size != 0 && RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
                         ERROR_SUCCESS) {
      continue;
    }
    data.resize(size);
    Item item;
    if (ToItem(type, data, item)) items.values[id] = std::move(item);
  }
}

LONG ReadItems(const std::string& path, Items& items) {
  HKEY key = nullptr;
  const LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key);
  if (rc != ERROR_SUCCESS) return rc;
  ReadKey(key, items);
  RegCloseKey(key);
  return ERROR_SUCCESS;
}

const Item* Find(HDRIVERITEMS handle, int id) {
  if (!handle) return nullptr;
  const auto& values = static_cast<const Items*>(handle)->values;
  auto it = values.find(id);
  return it == values.end() ? nullptr : &it->second;
}

}  // namespace

extern "C" {

int WINAPI DriverItemsOpen(HDRIVERITEMS* out, const char* printer, const char* model) {
  if (!out) return ERROR_INVALID_PARAMETER;
  *out = nullptr;
  if (!printer || !*printer) return ERROR_INVALID_PARAMETER;
  Items* items = new (std::nothrow) Items;
  if (!items) return ERROR_NOT_ENOUGH_MEMORY;
  try {
    // A printer without items cannot be opened; a model's own items, when
    // there are any, take the place of the printer's.
    const LONG rc = ReadItems(sorvenic::ItemsKey(printer), *items);
    if (rc != ERROR_SUCCESS) {
      delete items;
      return rc;
    }
    if (model && *model) ReadItems(sorvenic::ItemsKey(printer, model), *items);
  } catch (...) {
    delete items;
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  *out = items;
  ++g_open_handles;
  return 0;
}

const char* WINAPI DriverItemsGetString(HDRIVERITEMS handle, int id) {
  const Item* item = Find(handle, id);
  // The first name of a list serves as its string.
  return item && item->count > 0 ? item->strings.c_str() : nullptr;
}

const char* WINAPI DriverItemsGetList(HDRIVERITEMS handle, int id, int* count) {
  const Item* item = Find(handle, id);
  if (!item) return nullptr;
  if (count) *count = item->count;
  return item->strings.c_str();
}

void WINAPI DriverItemsClose(HDRIVERITEMS handle) {
  if (handle) --g_open_handles;
  delete static_cast<Items*>(handle);
}

long WINAPI DriverItemsOpenHandles() { return g_open_handles.load(); }

}  // extern "C"
