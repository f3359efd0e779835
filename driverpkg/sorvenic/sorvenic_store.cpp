/*
 * Maps a printer, an optional model and an id to a registry key and a decimal value name, then
 * writes or deletes that value. Both paths take their key from ItemsKey, which the reader in
 * sorvenic.cpp also calls, so a name is spelt alike on both sides. Each call opens and closes its
 * own key and returns the registry's error code.
 */
#include "sorvenic_store.h"

namespace sorvenic {
namespace {

LONG Write(const std::string& printer, const std::string& model, int id, DWORD type, const std::string& bytes) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, ItemsKey(printer, model).c_str(), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExA(key, std::to_string(id).c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                      static_cast<DWORD>(bytes.size()));
  RegCloseKey(key);
  return rc;
}

}  // namespace

std::string ItemsKey(const std::string& printer, const std::string& model) {
  std::string name = printer;
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  std::string key = std::string(kStoreKey) + "\\" + name;
  if (!model.empty()) key += std::string("\\") + kModelsKey + "\\" + model;
  return key;
}

LONG SetItem(const std::string& printer, int id, const std::string& value, const std::string& model) {
  // The closing NUL is stored with the text, so "AB" takes three bytes.
  return Write(printer, model, id, REG_SZ, value + '\0');
}

LONG SetList(const std::string& printer, int id, const std::vector<std::string>& values, const std::string& model) {
  std::string bytes;
  for (const auto& v : values) bytes += v + '\0';
  // {"A", "B"} becomes A, NUL, B, NUL, NUL; an empty list is one NUL, read back as count 0.
  bytes += '\0';
  return Write(printer, model, id, REG_MULTI_SZ, bytes);
}

LONG RemoveItem(const std::string& printer, int id, const std::string& model) {
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, ItemsKey(printer, model).c_str(), 0, KEY_SET_VALUE, &key);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegDeleteValueA(key, std::to_string(id).c_str());
  RegCloseKey(key);
  return rc;
}

}  // namespace sorvenic
