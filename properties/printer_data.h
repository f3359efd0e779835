// The printer's own registry data (below HKEY_LOCAL_MACHINE: the key
// System\CurrentControlSet\control\Print\Printers\<printer>\PrinterDriverData)
// and the chunked values in which the model's blobs are kept there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win32.h"

namespace quillent {

// Printer names come from property files that anyone can write: a name that
// is empty, longer than a printer name can be or holds a backslash would make
// the key path reach outside the printer's own key, so it is refused.
// At most 219 characters.
inline constexpr size_t kMaxPrinterName = 220;
bool IsAcceptablePrinterName(const char* printer);

// The key path below HKEY_LOCAL_MACHINE; empty for a refused name.
std::string PrinterDataKey(const char* printer);

// Reads a value. With a null buffer only its stored size goes to *size;
// otherwise at most `capacity` bytes are read and *size is the count read (a
// larger value fails with ERROR_MORE_DATA, as the registry reports it).
// Returns the registry's error code (ERROR_SUCCESS = read).
LONG ReadPrinterData(const char* printer, const char* value, void* buffer, DWORD capacity, DWORD* size);
// Creates the key when needed and sets the value; the registry's error code.
LONG WritePrinterData(const char* printer, const char* value, DWORD type, const void* data, DWORD size);

// A blob of n bytes lies in values of at most 16300 bytes: "<name>NUM" holds
// k = n / 16300 (4 bytes), "<name>" the first chunk and "<name>2" ... "<name>k+1"
// the others; the last chunk holds n mod 16300 bytes.
inline constexpr size_t kChunkSize = 16300;
std::string ChunkValueName(const char* name, size_t chunk);
// Writes count and chunks, stopping at the first failed write; its error code.
LONG WriteChunkedValue(const char* printer, const char* name, const uint8_t* data, size_t size);
// Reads chunks 0 ... k into consecutive 16300-byte slots of the buffer, never
// past `capacity`, and returns the bytes read; it stops at the first chunk
// that cannot be read (or does not fit its slot). With a null buffer it only
// adds the chunks' sizes.
size_t ReadChunkedValue(const char* printer, const char* name, uint8_t* buffer, size_t capacity);

}  // namespace quillent
