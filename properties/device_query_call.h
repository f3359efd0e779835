// One call of the device-data queries and settings: an accessor over the
// DEVMODE inside the caller's context and the device data, made on demand
// (attach) and deleted when the call ends.
#pragma once

#include <cstdint>
#include <memory>

#include "device_data.h"
#include "property_accessor.h"

namespace quillent::ovdd_call {

class Call {
 public:
  explicit Call(uint8_t* devmode) : acc_(devmode, nullptr) {}
  ~Call() { Detach(); }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // Makes the device data for the DEVMODE's printer and model: false when
  // its settings or device tables do not load. A user file that is not on
  // disk yet is made from the user-defined paper and saved; then the
  // user-defined paper of the tables takes the DEVMODE's user size.
  bool Attach();
  void Detach();

  PropertyAccessor& acc() { return acc_; }
  DeviceData* dd() { return dd_.get(); }

 private:
  void CreateUserPaperFile();
  void FixUpCustomPaper();

  PropertyAccessor acc_;
  std::unique_ptr<DeviceData> dd_;
};

// 1/360 inch to 0.1 mm, rounded as the callers expect.
int32_t Tenths(int64_t v360);

// The media value (media item 0) of media record `index`; 0 when there is none.
int16_t MediaValue(const DeviceData* dd, int index);
// Whether media record `index` is left out while the sheet feeder of id 259
// (the default source) is chosen: its media item 3 has bit 3.
bool MediaExcluded(const PropertyAccessor& a, int index);
// Whether settings record `j`'s mode record, or that mode's media, is left out.
bool SettingExcluded(const PropertyAccessor& a, int j);
// The media record that settings record `j`'s mode record names; -1 if none.
int MediaOfSettingMode(const DeviceData* dd, int j);

// Settings item `item` of record `index` as i16, `fallback` when it is not there.
int16_t SettingI16(const DeviceData* dd, int item, int index, int16_t fallback = 0);
// The largest quality of the first A settings records (0 when none).
int16_t HighestQuality(const DeviceData* dd);

// The answers of the ranges that the settings consult.
int ColourOptionAllowed(const PropertyAccessor& a);  // range 212
int AutoCorrectionAllowed(const PropertyAccessor& a);  // range 215
int RasterLibraryAllowed(const PropertyAccessor& a);  // range 216

// When scaling to fit is on and the document passes 0x7FFF dots in a
// direction, the percent that brings it back, and the geometry again.
void ScaleFixUp(PropertyAccessor& a);

}  // namespace quillent::ovdd_call
