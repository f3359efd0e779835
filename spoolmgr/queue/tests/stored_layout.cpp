/*
 * Reads and writes one binary value under the test printer's registry key and converts between
 * integers and bytes. LayoutBytes makes the bytes that StoreLayoutBytes stores and StoredLayout
 * decodes again, provided there are exactly 25 integers.
 */
#include "queue/tests/stored_layout.h"

#include <string>

#include "tests/spool_fixture.h"

namespace varnokel::testing {
namespace {

std::string PrinterDataKey() {
  return std::string("System\\CurrentControlSet\\Control\\Print\\Printers\\") + kPrinter + "\\PrinterDriverData";
}

}  // namespace

std::vector<int32_t> StoredLayout() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, PrinterDataKey().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  // Twice the expected size, so a value that is somewhat too long is read and then refused by its
  // size; beyond 200 bytes the query itself fails. Both give an empty result.
  BYTE bytes[200] = {};
  DWORD size = sizeof bytes;
  const LONG rc = RegQueryValueExA(key, "REPLAY COORDINATES", nullptr, nullptr, bytes, &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || size != 100) return {};
  std::vector<int32_t> ints;
  // The top byte is shifted as unsigned to keep the sign bit well defined: FE FF FF FF gives -2.
  for (int i = 0; i < 25; ++i)
    ints.push_back(static_cast<int32_t>(bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                                        static_cast<uint32_t>(bytes[4 * i + 3]) << 24));
  return ints;
}

bool StoreLayoutBytes(const std::vector<BYTE>& bytes) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, PrinterDataKey().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const LONG rc =
      RegSetValueExA(key, "REPLAY COORDINATES", 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

std::vector<BYTE> LayoutBytes(const std::vector<int32_t>& ints) {
  std::vector<BYTE> b;
  // The lowest byte goes first: 258 becomes 02 01 00 00.
  for (int32_t v : ints)
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<BYTE>(static_cast<uint32_t>(v) >> (8 * k)));
  return b;
}

}  // namespace varnokel::testing
