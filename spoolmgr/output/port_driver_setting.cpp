// The Windows 9x port driver's "ECB" setting, which the buffered direct
// writer turns off (bytes 4 to 6 cleared) while its document is open. The
// port's driver is found through the configuration manager's list of
// devices under HKEY_DYN_DATA; other systems have no such list, and nothing
// is changed there.
//
// The value is a 12-byte REG_BINARY whose first 32-bit word is its length.
// It is written back only when it has exactly its 12 bytes, and afterwards
// the bytes this writer changed get their saved values back.
#include <cstring>

#include "output/port_writers.h"

namespace varnokel {
namespace {

constexpr char kConfigManagerEnum[] = "Config Manager\\Enum";
constexpr char kEnumRoot[] = "Enum";
constexpr char kClassRoot[] = "System\\CurrentControlSet\\Services\\Class";
constexpr char kSettingName[] = "ECB";
constexpr DWORD kHardwareKeyBytes = 261;
constexpr DWORD kPortNameBytes = 32;
constexpr DWORD kDriverBytes = 260;

class Key {
 public:
  Key(HKEY parent, const char* path, REGSAM access) {
    if (RegOpenKeyExA(parent, path, 0, access, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }

 private:
  HKEY key_ = nullptr;
};

// A text value of at most `limit` bytes (its terminator included); false
// when it is missing or longer.
bool ReadText(HKEY key, const char* name, DWORD limit, std::string* out) {
  std::string buffer(limit + 1, '\0');
  DWORD size = limit;
  if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS)
    return false;
  buffer.resize(size);
  *out = buffer.c_str();
  return true;
}

// The value when it is a REG_BINARY of exactly 12 bytes whose first word
// says 12.
bool ReadSetting(HKEY key, uint8_t (&value)[kPortSettingBytes]) {
  DWORD type = 0, size = kPortSettingBytes;
  if (RegQueryValueExA(key, kSettingName, nullptr, &type, value, &size) != ERROR_SUCCESS) return false;
  const uint32_t length = static_cast<uint32_t>(value[0]) | static_cast<uint32_t>(value[1]) << 8 |
                          static_cast<uint32_t>(value[2]) << 16 | static_cast<uint32_t>(value[3]) << 24;
  return type == REG_BINARY && size == kPortSettingBytes && length == kPortSettingBytes;
}

}  // namespace

std::string FindPortDriverKey(const std::string& port) {
  std::string name = port;
  if (!name.empty() && name.back() == ':') name.pop_back();
  Key devices(HKEY_DYN_DATA, kConfigManagerEnum, KEY_READ);
  Key hardware_root(HKEY_LOCAL_MACHINE, kEnumRoot, KEY_READ);
  if (!devices || !hardware_root) return std::string();
  char device[MAX_PATH];
  for (DWORD index = 0; RegEnumKeyA(devices.get(), index, device, sizeof(device)) == ERROR_SUCCESS; ++index) {
    std::string hardware, port_name, driver;
    {
      Key entry(devices.get(), device, KEY_READ);
      if (!entry || !ReadText(entry.get(), "HardWareKey", kHardwareKeyBytes, &hardware)) continue;
    }
    Key node(hardware_root.get(), hardware.c_str(), KEY_READ);
    if (!node || !ReadText(node.get(), "PortName", kPortNameBytes, &port_name)) continue;
    if (lstrcmpiA(port_name.c_str(), name.c_str()) != 0) continue;
    if (ReadText(node.get(), "Driver", kDriverBytes, &driver)) return driver;
  }
  return std::string();
}

bool ChangePortSetting(const std::string& driver_key, uint8_t (&saved)[kPortSettingBytes]) {
  Key classes(HKEY_LOCAL_MACHINE, kClassRoot, KEY_READ);
  if (!classes || driver_key.empty()) return false;
  Key driver(classes.get(), driver_key.c_str(), KEY_QUERY_VALUE | KEY_SET_VALUE);
  uint8_t value[kPortSettingBytes] = {};
  if (!driver || !ReadSetting(driver.get(), value) || value[7] != 1) return false;
  std::memcpy(saved, value, sizeof(value));
  value[4] = value[5] = value[6] = 0;
  return RegSetValueExA(driver.get(), kSettingName, 0, REG_BINARY, value, kPortSettingBytes) == ERROR_SUCCESS;
}

void RestorePortSetting(const std::string& driver_key, const uint8_t (&saved)[kPortSettingBytes]) {
  Key classes(HKEY_LOCAL_MACHINE, kClassRoot, KEY_READ);
  if (!classes || driver_key.empty()) return;
  Key driver(classes.get(), driver_key.c_str(), KEY_QUERY_VALUE | KEY_SET_VALUE);
  uint8_t value[kPortSettingBytes] = {};
  if (!driver || !ReadSetting(driver.get(), value) || value[7] == 0) return;
  std::memcpy(value + 4, saved + 4, 3);
  RegSetValueExA(driver.get(), kSettingName, 0, REG_BINARY, value, kPortSettingBytes);
}

}  // namespace varnokel
