/*
 * Reads and writes values in a printer's own registry key and splits large blobs over several of
 * them. Both ReadPrinterData and WritePrinterData get their path from PrinterDataKey, so a refused
 * printer name ends in ERROR_INVALID_NAME before the registry is touched. The chunk functions
 * build on these two and share one layout: a count value, then numbered chunks, which writer and
 * reader must keep in step. Each call opens and closes its own key, so no state is kept between
 * calls.
 */
#include "printer_data.h"

#include <cstring>

namespace quillent {
namespace {

constexpr char kPrintersKey[] = "System\\CurrentControlSet\\control\\Print\\Printers\\";
constexpr char kDriverDataKey[] = "\\PrinterDriverData";
// KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY.
constexpr REGSAM kWriteAccess = 0x2001F;

}  // namespace

bool IsAcceptablePrinterName(const char* printer) {
  if (!printer || !*printer) return false;
  // Looks at no more than 220 bytes, so even an unterminated name is not scanned further. A result
  // of 220 means that no end was found within the limit, and the name is refused.
  const size_t n = strnlen(printer, kMaxPrinterName);
  return n < kMaxPrinterName && std::memchr(printer, '\\', n) == nullptr;
}

std::string PrinterDataKey(const char* printer) {
  if (!IsAcceptablePrinterName(printer)) return std::string();
  return std::string(kPrintersKey) + printer + kDriverDataKey;
}

LONG ReadPrinterData(const char* printer, const char* value, void* buffer, DWORD capacity, DWORD* size) {
  const std::string path = PrinterDataKey(printer);
  if (path.empty()) return ERROR_INVALID_NAME;
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key);
  if (rc != ERROR_SUCCESS) return rc;
  DWORD type = 0;
  DWORD stored = 0;
  // Asks for the size alone, which also shows whether the value exists; for a null buffer this is
  // the whole job.
  rc = RegQueryValueExA(key, value, nullptr, &type, nullptr, &stored);
  if (rc == ERROR_SUCCESS && buffer) {
    // The capacity is the buffer's, never the size asked a moment ago: the
    // value may have changed in between.
    stored = capacity;
    rc = RegQueryValueExA(key, value, nullptr, &type, static_cast<BYTE*>(buffer), &stored);
  }
  // On failure the size is 0 even for ERROR_MORE_DATA, so it cannot serve to learn how large a
  // buffer is needed; a call with a null buffer does that.
  if (size) *size = rc == ERROR_SUCCESS ? stored : 0;
  RegCloseKey(key);
  return rc;
}

LONG WritePrinterData(const char* printer, const char* value, DWORD type, const void* data, DWORD size) {
  const std::string path = PrinterDataKey(printer);
  if (path.empty()) return ERROR_INVALID_NAME;
  HKEY key = nullptr;
  DWORD disposition = 0;
  LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, kWriteAccess,
                            nullptr, &key, &disposition);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExA(key, value, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  return rc;
}

// The number in the name is one ahead of the index and the first chunk has none: chunk 0 of "X" is
// "X", chunk 1 is "X2"; "X1" does not occur.
std::string ChunkValueName(const char* name, size_t chunk) {
  std::string s = name;
  if (chunk > 0) s += std::to_string(chunk + 1);
  return s;
}

LONG WriteChunkedValue(const char* printer, const char* name, const uint8_t* data, size_t size) {
  // For 40000 bytes k is 2 and the chunks hold 16300, 16300 and 7400 bytes. For exactly 32600
  // bytes k is also 2 and the last chunk is written with 0 bytes.
  const size_t k = size / kChunkSize;
  uint8_t count[4];
  // Lowest byte first, put together again the same way in ReadChunkedValue.
  for (int i = 0; i < 4; ++i) count[i] = static_cast<uint8_t>(static_cast<uint32_t>(k) >> (8 * i));
  LONG rc = WritePrinterData(printer, (std::string(name) + "NUM").c_str(), REG_BINARY, count, 4);
  for (size_t i = 0; rc == ERROR_SUCCESS && i <= k; ++i) {
    const size_t n = i < k ? kChunkSize : size % kChunkSize;
    rc = WritePrinterData(printer, ChunkValueName(name, i).c_str(), REG_BINARY, data + i * kChunkSize,
                          static_cast<DWORD>(n));
  }
  return rc;
}

size_t ReadChunkedValue(const char* printer, const char* name, uint8_t* buffer, size_t capacity) {
  uint8_t raw[4] = {};
  DWORD got = 0;
  // Without a readable 4-byte count k stays 0, and the value without a number is still tried as
  // the only chunk.
  uint32_t k = 0;
  if (ReadPrinterData(printer, (std::string(name) + "NUM").c_str(), raw, sizeof(raw), &got) == ERROR_SUCCESS &&
      got == sizeof(raw)) {
    k = static_cast<uint32_t>(raw[0]) | (static_cast<uint32_t>(raw[1]) << 8) | (static_cast<uint32_t>(raw[2]) << 16) |
        (static_cast<uint32_t>(raw[3]) << 24);
  }
  size_t total = 0;
  // The counter is 64 bits wide so that the loop can end even when the stored count is 0xFFFFFFFF.
  for (uint64_t i = 0; i <= k; ++i) {
    const std::string chunk = ChunkValueName(name, static_cast<size_t>(i));
    DWORD size = 0;
    if (!buffer) {
      if (ReadPrinterData(printer, chunk.c_str(), nullptr, 0, &size) != ERROR_SUCCESS || size > kChunkSize) break;
    } else {
      // The slot follows from the index, not from the bytes read so far. With a capacity of 20000,
      // chunk 1 starts at 16300 and has room for 3700 bytes; a larger one fails to read and ends
      // the loop.
      const uint64_t slot = i * kChunkSize;
      if (slot >= capacity) break;
      const size_t room = capacity - static_cast<size_t>(slot) < kChunkSize ? capacity - static_cast<size_t>(slot)
                                                                            : kChunkSize;
      if (ReadPrinterData(printer, chunk.c_str(), buffer + slot, static_cast<DWORD>(room), &size) != ERROR_SUCCESS) break;
    }
    total += size;
  }
  return total;
}

}  // namespace quillent
