/*
 * Puts a parsed ModelDescription into the registry and the Windows directories for one printer.
 * InstallModel drives the work: it sends the blobs built from the description through
 * WriteChunked, then writes the driver items, the profile values and the two user-owned files.
 * SetValue reports registry codes, and the helpers above it turn these into true or false. The
 * first failure ends the installation with a reason, and what was written before it stays in
 * place.
 */
#include "installer.h"

#include "platform/win32.h"
#include "sorvenic.h"
#include "sorvenic_store.h"

namespace modeldata {
namespace {

std::string Directory(bool system) {
  char dir[MAX_PATH] = {};
  if (system) GetSystemDirectoryA(dir, MAX_PATH);
  else GetWindowsDirectoryA(dir, MAX_PATH);
  std::string s = dir;
  // A root directory already ends in a backslash, other directories do not, so one is added only
  // where it is missing.
  if (s.empty() || s.back() != '\\') s += '\\';
  return s;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

LONG SetValue(const std::string& printer, const std::string& name, const uint8_t* data, size_t size) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  // Opens the key when it exists and creates it otherwise, so a printer without this key needs no
  // separate step.
  LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, PrinterDriverDataKey(printer).c_str(), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExA(key, name.c_str(), 0, REG_BINARY, data, static_cast<DWORD>(size));
  RegCloseKey(key);
  return rc;
}

}  // namespace

std::string PrinterDriverDataKey(const std::string& printer) {
  return "System\\CurrentControlSet\\control\\Print\\Printers\\" + printer + "\\PrinterDriverData";
}

bool WriteChunked(const std::string& printer, const std::string& name, const Bytes& blob) {
  constexpr size_t kChunk = 16300;
  // The count is of full chunks, one less than the number of data values. A blob of 40000 bytes
  // stores 2 and writes 16300, 16300 and 7400 bytes; one of exactly 16300 stores 1 and ends with
  // an empty second value.
  const size_t k = blob.size() / kChunk;
  uint8_t count[4];
  for (int i = 0; i < 4; ++i) count[i] = static_cast<uint8_t>(k >> (8 * i));
  if (SetValue(printer, name + "NUM", count, 4) != ERROR_SUCCESS) return false;
  for (size_t i = 0; i <= k; ++i) {
    const std::string chunk = i == 0 ? name : name + std::to_string(i + 1);
    const size_t n = i < k ? kChunk : blob.size() % kChunk;
    if (SetValue(printer, chunk, blob.data() + i * kChunk, n) != ERROR_SUCCESS) return false;
  }
  return true;
}

bool WriteWindowsFile(const std::string& path, const Bytes& data) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // Empty data skips the write; written stays 0 and equals the size, so an empty file counts as
  // success.
  const BOOL ok = data.empty() || WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == data.size();
}

bool InstallModel(const ModelDescription& m, const std::string& printer, std::string* error) {
  auto fail = [&](const std::string& why) {
    *error = why;
    return false;
  };
  // A backslash separates registry keys, so a name holding one would lead to a different key.
  if (printer.empty() || printer.find('\\') != std::string::npos) return fail("bad printer name");
  const uint8_t on[4] = {1, 0, 0, 0};
  if (!WriteChunked(printer, "CFG_DATA", BuildSettingsBlob(m)) || !WriteChunked(printer, "DAT_DATA", BuildTablesBlob(m)) ||
      !WriteChunked(printer, "UIDAT_FLAG", Bytes(on, on + 4)))
    return fail("cannot write the printer's registry data");
  for (const auto& [id, values] : m.items) {
    // A single value is stored as an item; none or several go through the list form.
    const LONG rc = values.size() == 1 ? sorvenic::SetItem(printer, id, values[0]) : sorvenic::SetList(printer, id, values);
    if (rc != ERROR_SUCCESS) return fail("cannot write driver item " + std::to_string(id));
  }
  auto item = [&](int id) {
    auto it = m.items.find(id);
    return it == m.items.end() || it->second.empty() ? std::string() : it->second[0];
  };
  if (!item(kItemModelInfoBase).empty()) {
    const std::string vif = Directory(true) + item(kItemModelInfoBase) + ".VIF";
    // Values are set one by one, so other keys already in the file stay.
    for (const auto& v : m.vif)
      if (!WritePrivateProfileStringA(v.section.c_str(), v.key.c_str(), v.value.c_str(), vif.c_str()))
        return fail("cannot write " + vif);
  }
  if (!item(kItemUserPaperBase).empty()) {
    const std::string base = Directory(false) + item(kItemUserPaperBase);
    // The user's own papers and watermarks survive a new installation.
    if (!Exists(base + ".ucf") && !WriteWindowsFile(base + ".ucf", BuildUserFile(m))) return fail("cannot write .ucf");
    if (!Exists(base + ".wat") && !WriteWindowsFile(base + ".wat", BuildWatermarkFile(m)))
      return fail("cannot write .wat");
  }
  return true;
}

}  // namespace modeldata
