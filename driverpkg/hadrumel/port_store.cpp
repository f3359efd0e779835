/*
 * Keeps the port list and an error for each enumeration level in one registry key, which the
 * setters create on first use. ReadPorts gathers both into the PortList that EnumChannelPorts
 * answers from. A key without a list still reads as the default ports, so a failure can be set
 * alone.
 */
#include "port_store.h"

namespace hadrumel {
namespace {

LONG OpenStore(HKEY* key) {
  return RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPortStoreKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                         key, nullptr);
}

}  // namespace

LONG SetPorts(const std::vector<std::string>& ports) {
  std::string list;
  // Each name ends in a zero and one more ends the list: LPT1: and COM1: take 6 + 6 + 1 = 13
  // bytes. An empty vector is stored as a lone zero and reads back as no ports, not as the
  // defaults.
  for (const std::string& p : ports) list += p + '\0';
  list += '\0';
  HKEY key = nullptr;
  LONG rc = OpenStore(&key);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExA(key, "Ports", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list.data()),
                      static_cast<DWORD>(list.size()));
  RegCloseKey(key);
  return rc;
}

// An error of 0 turns the level's failure off again.
LONG SetPortFailure(DWORD level, DWORD error) {
  HKEY key = nullptr;
  LONG rc = OpenStore(&key);
  if (rc != ERROR_SUCCESS) return rc;
  const std::string name = "Fail" + std::to_string(level);
  rc = RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&error), sizeof(error));
  RegCloseKey(key);
  return rc;
}

LONG RemovePorts() { return RegDeleteKeyA(HKEY_LOCAL_MACHINE, kPortStoreKey); }

PortList ReadPorts() {
  PortList list;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPortStoreKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    list.ports = {"LPT1:", "COM1:", "FILE:"};
    return list;
  }
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, "Ports", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_MULTI_SZ) {
    std::string text(size, '\0');
    if (RegQueryValueExA(key, "Ports", nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) == ERROR_SUCCESS) {
      for (size_t at = 0; at < text.size() && text[at] != '\0';) {
        const size_t end = text.find('\0', at);
        list.ports.push_back(text.substr(at, end - at));
        // The last name had no terminator; substr has already taken the rest of the text.
        if (end == std::string::npos) break;
        at = end + 1;
      }
    }
  } else {
    list.ports = {"LPT1:", "COM1:", "FILE:"};
  }
  for (DWORD level = 1; level <= 2; ++level) {
    DWORD value = 0;
    // Set again for each level, because the query overwrites it with the size it found.
    size = sizeof(value);
    const std::string name = "Fail" + std::to_string(level);
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD)
      list.fail[level] = value;
  }
  RegCloseKey(key);
  return list;
}

}  // namespace hadrumel
