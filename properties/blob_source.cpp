/*
 * Reads a model's settings or tables blob from one of two places, chosen once when the object is
 * built. The constructor works out the model module's path and tests the printer's flag; ReadBlob
 * then reads the chunked registry values or copies a resource out of the module.
 */
#include "blob_source.h"

#include <cstring>

#include "driver_items_link.h"
#include "platform/win32.h"
#include "printer_data.h"

namespace quillent {

BlobSource::BlobSource(const char* printer, const char* model) : printer_(printer ? printer : "") {
  if (printer && *printer && model && *model) model_module_ = CompanionPath(CompanionFile::kModelModule, printer, model);
  uint8_t raw[4] = {};
  DWORD size = 0;
  if (ReadPrinterData(printer_.c_str(), kFlagValue, raw, sizeof(raw), &size) != ERROR_SUCCESS) {
    const uint8_t zero[4] = {};
    WriteChunkedValue(printer_.c_str(), kFlagValue, zero, sizeof(zero));
    flag_ = false;
    return;
  }
  // One nonzero byte is enough: 00 01 00 00 counts as set just like 01 00 00 00.
  flag_ = (raw[0] | raw[1] | raw[2] | raw[3]) != 0;
}

size_t BlobSource::ReadBlob(Blob which, uint8_t* buffer, size_t capacity) const {
  const bool settings = which == Blob::kSettings;
  if (flag_) return ReadChunkedValue(printer_.c_str(), settings ? kSettingsValue : kTablesValue, buffer, capacity);
  if (model_module_.empty()) return 0;
  HMODULE module = LoadLibraryA(model_module_.c_str());
  if (!module) return 0;
  size_t size = 0;
  HRSRC res = FindResourceA(module, MAKEINTRESOURCEA(settings ? kSettingsResource : kTablesResource),
                            MAKEINTRESOURCEA(settings ? kSettingsResourceType : kTablesResourceType));
  if (res) {
    HGLOBAL data = LoadResource(module, res);
    const void* bytes = data ? LockResource(data) : nullptr;
    if (bytes) {
      size = SizeofResource(module, res);
      if (buffer) {
        if (size > capacity) size = capacity;
        // The bytes belong to the loaded module, so they are copied before FreeLibrary unmaps it.
        std::memcpy(buffer, bytes, size);
      }
    }
    if (data) FreeResource(data);
  }
  FreeLibrary(module);
  return size;
}

}  // namespace quillent
