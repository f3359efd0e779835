// WNetGetConnectionA over the registry's table of connections (mpr.h).
#include <cctype>
#include <string>

#include "../kernel32/kernel_object.h"
#include "platform/win32.h"

namespace {

// "LPT1:" -> "LPT1"; drives keep their letter and colon ("Z:").
std::string DeviceKey(const std::string& name) {
  std::string key = name;
  if (key.size() > 2 && key.back() == ':') key.pop_back();
  return key;
}

bool Starts(const std::string& s, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// A drive letter, or LPTn / COMn (n from 1 to 9).
bool IsDeviceName(const std::string& key) {
  if (key.size() == 2 && std::isalpha(static_cast<unsigned char>(key[0])) && key[1] == ':') return true;
  for (const char* port : {"LPT", "COM"}) {
    const size_t n = std::strlen(port);
    // The exact length keeps out "LPT10", the digit range "LPT0".
    if (key.size() == n + 1 && Starts(key, port) && key[n] >= '1' && key[n] <= '9') return true;
  }
  return false;
}

// False for a missing value or one of another type; `*out` counts only when the result is true.
bool ReadDword(HKEY key, const char* name, DWORD* out) {
  DWORD type = 0, size = sizeof(DWORD);
  return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &size) == ERROR_SUCCESS &&
         type == REG_DWORD;
}

}  // namespace

DWORD WINAPI WNetGetConnectionA(LPCSTR lpLocalName, LPSTR lpRemoteName, LPDWORD lpnLength) {
  PLATFORM_MAYBE_FAIL(WNetGetConnectionA, static_cast<DWORD>(ERROR_NO_NETWORK));
  if (lpLocalName == nullptr || lpnLength == nullptr) return ERROR_INVALID_PARAMETER;
  const std::string key = DeviceKey(lpLocalName);
  // The key becomes part of a registry path below, where a backslash would lead to a deeper
  // subkey.
  if (key.empty() || key.find('\\') != std::string::npos) return ERROR_BAD_DEVICE;
  HKEY network = nullptr;
  // A nonzero "Error" here fails the call before the device is looked up; without the key or the
  // value the lookup goes on.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Network", 0, KEY_READ, &network) == ERROR_SUCCESS) {
    DWORD error = 0;
    const bool down = ReadDword(network, "Error", &error) && error != 0;
    RegCloseKey(network);
    if (down) return error;
  }
  HKEY device = nullptr;
  // The form of the name matters only when it has no subkey: "Q:" is then not connected, "LPT0" a
  // bad device.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, ("Network\\" + key).c_str(), 0, KEY_READ, &device) != ERROR_SUCCESS)
    return IsDeviceName(key) ? ERROR_NOT_CONNECTED : ERROR_BAD_DEVICE;
  DWORD error = 0;
  if (ReadDword(device, "Error", &error) && error != 0) {
    RegCloseKey(device);
    return error;
  }
  char remote[1024] = {};
  // One byte is held back so that the zeroed buffer still ends the text when the stored string has
  // no terminator. A value above 1023 bytes fails the read and counts as not connected.
  DWORD type = 0, size = sizeof(remote) - 1;
  const LONG read = RegQueryValueExA(device, "RemotePath", nullptr, &type, reinterpret_cast<BYTE*>(remote), &size);
  RegCloseKey(device);
  if (read != ERROR_SUCCESS || type != REG_SZ) return ERROR_NOT_CONNECTED;
  const std::string text(remote);
  // The terminator is counted: a name of 7 characters needs 8. The caller's length is written only
  // together with ERROR_MORE_DATA.
  const DWORD need = static_cast<DWORD>(text.size() + 1);
  if (lpRemoteName == nullptr || *lpnLength < need) {
    *lpnLength = need;
    return ERROR_MORE_DATA;
  }
  std::memcpy(lpRemoteName, text.c_str(), need);
  return NO_ERROR;
}
