#include "calibration_files.h"

#include <cstdio>
#include <cstring>

namespace brostain {

void ShowMessage(int code) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kErrorCodeKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  char name[16];
  std::snprintf(name, sizeof(name), "E%04d", code);
  // Up to 255 bytes; one more for the terminator a value of full length lacks.
  char text[256] = {};
  DWORD size = 255, type = 0;
  const LONG r = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return;
  text[size < sizeof(text) ? size : sizeof(text) - 1] = '\0';
  ShowMessageBox(nullptr, text);
}

namespace {

// Whether the formats' own offsets lie in the file: a tone table is three
// 256-byte curves, at the start or at the offset of a "TUNA" header; a
// calibration table with a "TUNA" header has its text at the header's offset.
bool FitsItsFormat(const uint8_t* p, uint32_t size, int which) {
  const bool tuna = size >= 4 && std::memcmp(p, "TUNA", 4) == 0;
  if (which == 1) {
    uint32_t offset = 0;
    if (tuna) {
      if (size < 104) return false;
      offset = ReadI32(p, 100) == 0 ? 0 : static_cast<uint32_t>(ReadI32(p, 100));
    }
    return offset <= size && size - offset >= 768;
  }
  if (tuna) {
    if (size < 266) return false;
    return static_cast<uint32_t>(ReadI32(p, 100)) <= size;
  }
  return true;
}

}  // namespace

GlobalBytes CalibrationFiles::LoadFile(const char* key_path, int which) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  DWORD flag = 0, size = sizeof(flag), type = 0;
  if (RegQueryValueExA(key, "Flag", nullptr, &type, reinterpret_cast<BYTE*>(&flag), &size) != ERROR_SUCCESS ||
      size != sizeof(flag)) {
    RegCloseKey(key);
    return {};
  }
  if ((flag & static_cast<DWORD>(which)) == 0) {
    RegCloseKey(key);
    return {};
  }
  const int message = which == 1 ? 101 : 1;
  // At most 260 bytes; the terminator is added when the value lacks one.
  char path[261] = {};
  DWORD path_size = 260;
  const LONG r = RegQueryValueExA(key, which == 1 ? "TonFN" : "CalFN", nullptr, &type, reinterpret_cast<BYTE*>(path),
                                  &path_size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    ShowMessage(message);
    return {};
  }
  path[path_size < sizeof(path) ? path_size : sizeof(path) - 1] = '\0';

  HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ShowMessage(message);
    return {};
  }
  DWORD high = 0;
  const DWORD file_size = GetFileSize(file, &high);
  GlobalBytes bytes;
  if (file_size != INVALID_FILE_SIZE && high == 0 && file_size > 0 && file_size <= kMaxTableFile) {
    bytes = GlobalBytes(static_cast<size_t>(file_size) + 1);
  }
  DWORD read = 0;
  const bool ok = bytes && ReadFile(file, bytes.data(), file_size, &read, nullptr) && read == file_size &&
                  FitsItsFormat(bytes.data(), file_size, which);
  CloseHandle(file);
  if (!ok) {
    ShowMessage(message);
    return {};
  }
  return bytes;
}

int CalibrationFiles::LoadFiles(const char* key) {
  if (loaded_ || !key) return 0;
  tone_ = LoadFile(key, 1);
  calibration_ = LoadFile(key, 2);
  loaded_ = true;
  return 1;
}

void CalibrationFiles::ReleaseFiles() {
  if (!loaded_) return;
  tone_.reset();
  calibration_.reset();
  loaded_ = false;
}

void CalibrationFiles::ShowStatus(int status) const {
  if (!loaded_) return;
  if (status == 1025) ShowMessage(1002);
  if (status == 1026) ShowMessage(1001);
}

}  // namespace brostain
