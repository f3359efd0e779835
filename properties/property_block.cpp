/*
 * Builds, copies, compares and frees the global-memory block that holds a sheet's DEVMODE and the
 * objects loaded for it. Creating and copying both go through AttachDeviceData, which needs the
 * DEVMODE in place, because the printer and model names are read through an accessor over it. The
 * block's accessor pointer is set only while one of these functions or a BlockFrame runs, and is
 * cleared before the unlock. A block is unlocked before it is freed.
 */
#include "property_block.h"

#include <cstring>
#include <memory>

#include "auto_rotate.h"
#include "device_data.h"
#include "devmode_ops.h"
#include "driver_items_link.h"
#include "printer_data.h"
#include "property_accessor.h"
#include "property_file.h"

namespace quillent {
namespace {

PropertyBlock* Lock(HGLOBAL handle) { return handle ? static_cast<PropertyBlock*>(GlobalLock(handle)) : nullptr; }

HGLOBAL AllocateBlock() { return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(PropertyBlock)); }

// The owned parts of a block, deleted in the reverse order of their making.
void DeleteOwned(PropertyBlock& b) {
  delete b.driver_items;
  b.driver_items = nullptr;
  delete b.device_data;
  b.device_data = nullptr;
}

}  // namespace

BlockFrame::BlockFrame(HGLOBAL handle, bool with_device_data) : handle_(handle) {
  PropertyBlock* b = Lock(handle);
  if (!b) return;
  // With device data left out, the accessor gets null even when the block owns some. If the
  // allocation fails, the lock is given back and block_ stays null, so ok() is false and the
  // destructor does nothing.
  acc_ = new (std::nothrow) PropertyAccessor(b->devmode, with_device_data ? b->device_data : nullptr);
  if (!acc_) {
    GlobalUnlock(handle);
    return;
  }
  b->accessor = acc_;
  block_ = b;
}

BlockFrame::~BlockFrame() {
  if (!block_) return;
  block_->accessor = nullptr;
  delete acc_;
  GlobalUnlock(handle_);
}

bool AttachDeviceData(PropertyBlock& b, PropertyAccessor& acc) {
  const std::string printer = acc.DeviceName();
  const std::string model = acc.ModelName();
  auto dd = std::make_unique<DeviceData>(printer.c_str(), model.c_str(), 0);
  // The unique_ptr still owns the object here, so a store that does not load frees it on return
  // and leaves the block untouched.
  for (int store = 0; store < 4; ++store)
    if (!dd->StoreLoaded(store)) return false;
  b.device_data = dd.release();
  acc.SetDeviceData(b.device_data);
  // The items are opened whatever comes of it: a block whose items cannot be
  // opened reads every item as missing.
  b.driver_items = new DriverItemsLink(printer.c_str(), model.c_str());
  return true;
}

HGLOBAL CreatePropertyBlock(const char* path) {
  // Reading into a local buffer first means a bad file is refused before any global memory is
  // allocated.
  uint8_t devmode[devmode::kSize];
  if (!ReadPropertyFile(path, devmode)) return nullptr;
  HGLOBAL handle = AllocateBlock();
  if (!handle) return nullptr;
  PropertyBlock* b = Lock(handle);
  if (!b) {
    GlobalFree(handle);
    return nullptr;
  }
  std::memcpy(b->devmode, devmode, devmode::kSize);
  bool ok = false;
  {
    PropertyAccessor acc(b->devmode, nullptr);
    b->accessor = &acc;
    ok = AttachDeviceData(*b, acc);
    if (ok) {
      b->auto_rotated = 0;
      if (acc.PrintFlags() & 0x100) b->auto_rotated = DoAutoRotate(b);
      b->sheet_flag6 = b->config_result = b->sheet_flag7 = b->sheet_flag8 = 0;
    }
    b->accessor = nullptr;
  }
  if (!ok) {
    DeleteOwned(*b);
    GlobalUnlock(handle);
    GlobalFree(handle);
    return nullptr;
  }
  GlobalUnlock(handle);
  return handle;
}

HGLOBAL CopyPropertyBlock(HGLOBAL source) {
  PropertyBlock* s = Lock(source);
  if (!s) return nullptr;
  HGLOBAL handle = AllocateBlock();
  PropertyBlock* b = handle ? Lock(handle) : nullptr;
  if (!b) {
    if (handle) GlobalFree(handle);
    GlobalUnlock(source);
    return nullptr;
  }
  // The whole block is copied, so auto_rotated, the sheet flags and the values from before the
  // rotation come along with the DEVMODE, and no rotation is run again.
  std::memcpy(b, s, sizeof(PropertyBlock));
  // The copy shares nothing with its source: the owned parts are its own.
  b->driver_items = nullptr;
  // Without these nulls the failure path below would delete objects the source still owns.
  b->device_data = nullptr;
  b->accessor = nullptr;
  bool ok;
  {
    PropertyAccessor acc(b->devmode, nullptr);
    b->accessor = &acc;
    ok = AttachDeviceData(*b, acc);
    b->accessor = nullptr;
  }
  GlobalUnlock(source);
  if (!ok) {
    DeleteOwned(*b);
    GlobalUnlock(handle);
    GlobalFree(handle);
    return nullptr;
  }
  GlobalUnlock(handle);
  return handle;
}

int ReleasePropertyBlock(HGLOBAL handle) {
  PropertyBlock* b = Lock(handle);
  if (!b) return 0;
  DeleteOwned(*b);
  GlobalUnlock(handle);
  return GlobalFree(handle) == nullptr ? 1 : 0;
}

// A lock failure on either side counts as different. Passing one handle twice works, as global
// locks are counted.
int SameProperties(HGLOBAL a, HGLOBAL b) {
  PropertyBlock* pa = Lock(a);
  if (!pa) return 0;
  PropertyBlock* pb = Lock(b);
  if (!pb) {
    GlobalUnlock(a);
    return 0;
  }
  int same;
  {
    PropertyAccessor x(pa->devmode, nullptr), y(pb->devmode, nullptr);
    same = ComparePublic(x, y) && ComparePrivate(x, y) ? 1 : 0;
  }
  GlobalUnlock(b);
  GlobalUnlock(a);
  return same;
}

// A null handle or null `out` is a size query, answered with 498; -1 means the block could not be
// locked.
int CopyDevModeOut(HGLOBAL handle, void* out) {
  if (!handle || !out) return static_cast<int>(devmode::kSize);
  PropertyBlock* b = Lock(handle);
  if (!b) return -1;
  std::memcpy(out, b->devmode, devmode::kSize);
  GlobalUnlock(handle);
  return static_cast<int>(devmode::kSize);
}

int ReadPrinterDriverData(const char* printer, const char* value, void* buffer, DWORD capacity, DWORD* size) {
  DWORD stored = 0;
  if (ReadPrinterData(printer, value, nullptr, 0, &stored) != ERROR_SUCCESS) return 0;
  // The size goes out before the capacity check: a caller with 16 bytes for a 20-byte value gets 0
  // but learns that it needs 20.
  if (size) *size = stored;
  if (!buffer) return 1;
  if (stored > capacity) return 0;
  DWORD read = 0;
  return ReadPrinterData(printer, value, buffer, capacity, &read) == ERROR_SUCCESS ? 1 : 0;
}

int ReadNoBidComm(const char* printer, const char* model) {
  const std::string path = CompanionPath(CompanionFile::kModelInfo, printer, model);
  if (path.empty()) return 0;
  return static_cast<int>(GetPrivateProfileIntA("ModelInfo", "NoBidComm", 0, path.c_str()));
}

}  // namespace quillent
