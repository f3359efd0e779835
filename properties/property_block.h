// The property block behind a property handle: the sheet's DEVMODE followed
// by the library's bookkeeping, in one movable zero-filled global-memory
// block. The handle is the property handle of the whole system; callers never
// look inside it. Every export that takes a handle runs in a BlockFrame: the
// block is locked, an accessor over its DEVMODE with its device data lives
// for the call, and the block is unlocked when the frame ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"
#include "records/devmode.h"

namespace quillent {

class DeviceData;
class DriverItemsLink;
class PropertyAccessor;

#pragma pack(push, 1)
struct PropertyBlock {
  uint8_t devmode[devmode::kSize];
  DriverItemsLink* driver_items;  // owned
  PropertyAccessor* accessor;     // the running export's accessor; null between calls
  DeviceData* device_data;        // owned
  int32_t auto_rotated;
  int32_t sheet_flag6;            // 1: the sheet is the back of a two-sided sheet
  int32_t config_result;          // printer-configuration check result (replay option 27)
  int32_t sheet_flag7;
  int32_t sheet_flag8;
  int32_t paper_before_rotation;  // drvOutputPaper before the automatic rotation
  int32_t size_before_rotation;   // dmPaperSize before the automatic rotation
};
#pragma pack(pop)

static_assert(offsetof(PropertyBlock, driver_items) == 498);
// The 32-bit layout: 538 bytes.
static_assert(sizeof(void*) != 4 || sizeof(PropertyBlock) == 538);
static_assert(sizeof(void*) != 4 || offsetof(PropertyBlock, auto_rotated) == 510);

// Locks a block for one export and gives it an accessor with the block's
// device data (none when `with_device_data` is false). ok() is false for a
// null handle or a lock failure; the export then gives its failure value.
class BlockFrame {
 public:
  explicit BlockFrame(HGLOBAL handle, bool with_device_data = true);
  ~BlockFrame();
  BlockFrame(const BlockFrame&) = delete;
  BlockFrame& operator=(const BlockFrame&) = delete;

  bool ok() const { return block_ != nullptr; }
  PropertyBlock& block() { return *block_; }
  PropertyAccessor& acc() { return *acc_; }

 private:
  HGLOBAL handle_;
  PropertyBlock* block_ = nullptr;
  PropertyAccessor* acc_ = nullptr;
};

// The block operations behind the exports; null / 0 on failure.
HGLOBAL CreatePropertyBlock(const char* path);
HGLOBAL CopyPropertyBlock(HGLOBAL source);
int ReleasePropertyBlock(HGLOBAL handle);
int SameProperties(HGLOBAL a, HGLOBAL b);
int CopyDevModeOut(HGLOBAL handle, void* out);

// Loads the device data and driver items of a block whose DEVMODE is in
// place; false (and nothing left behind in the block) when one of the four
// stores does not load.
bool AttachDeviceData(PropertyBlock& block, PropertyAccessor& acc);

// The printer's "PrinterDriverData" value: 1 read (the stored size in *size),
// 0 when the key or value is missing, the read fails, or a buffer is given and
// the stored size exceeds `capacity`.
int ReadPrinterDriverData(const char* printer, const char* value, void* buffer, DWORD capacity, DWORD* size);
// "NoBidComm" of section "ModelInfo" of the model information file. The
// file's name is a driver item, and items are kept per printer: the printer
// whose items name it is given with the model.
int ReadNoBidComm(const char* printer, const char* model);

}  // namespace quillent
