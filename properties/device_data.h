// The device data of one property block: the model's settings table and
// device tables, the user's settings and papers, and the watermark list, with
// the numbered queries the rest of the library asks through.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device_tables.h"
#include "settings_table.h"
#include "user_file.h"
#include "watermark_file.h"

namespace quillent {

enum class Store { kSettings = 0, kDeviceTables = 1, kUserFile = 2, kWatermarks = 3 };

class DeviceData {
 public:
  // Loads the stores in order (settings, device tables, then the user file
  // when the settings loaded, then the watermarks); failures show their box.
  DeviceData(const char* printer, const char* model, int watermark_param);
  ~DeviceData();
  DeviceData(const DeviceData&) = delete;
  DeviceData& operator=(const DeviceData&) = delete;

  // Whether store n (0-3) loaded; any other number gives 0.
  int StoreLoaded(int store) const;

  int SettingsItem(int item, void* out, int index) const { return settings_ ? settings_->Query(item, out, index) : 0; }
  int HeaderItem(int item, void* out) const { return tables_ ? tables_->HeaderItem(item, out) : 0; }
  int PaperItem(int item, void* out, int index) const { return tables_ ? tables_->PaperItem(item, out, index) : 0; }
  int SourceItem(int item, void* out, int index) const { return tables_ ? tables_->SourceItem(item, out, index) : 0; }
  int MediaMapItem(int item, void* out, int index) const {
    return tables_ ? tables_->MediaMapItem(item, out, index) : 0;
  }
  int MediaItem(int item, void* out, int index) const { return tables_ ? tables_->MediaItem(item, out, index) : 0; }
  int HalftoneItem(int item, void* out, int index) const {
    return tables_ ? tables_->HalftoneItem(item, out, index) : 0;
  }
  int ModeItem(int item, void* out, int index) const { return tables_ ? tables_->ModeItem(item, out, index) : 0; }
  int ModeOptionItem(int item, void* out, int index) const {
    return tables_ ? tables_->ModeOptionItem(item, out, index) : 0;
  }
  int SetPaperSize(int which, const int32_t size[2], int index) {
    return tables_ ? tables_->SetPaperSize(which, size, index) : 0;
  }
  int SetModeMark(int which, int16_t value, int index) {
    return tables_ ? tables_->SetModeMark(which, value, index) : 0;
  }
  int UserItem(int item, void* out, int index) const { return user_ ? user_->Query(item, out, index) : 0; }
  int SetUserItem(int item, const void* value, int index) { return user_ ? user_->Set(item, value, index) : 0; }
  int WatermarkItem(int item, void* out, int index) const {
    return watermarks_ ? watermarks_->Query(item, out, index) : 0;
  }
  // 0 the user file, 1 the watermark file: 1 written, 0 failed.
  int SaveStore(int which);

  const std::string& printer_name() const { return printer_; }
  const std::string& model_name() const { return model_; }
  int user_settings_slots() const { return user_settings_slots_; }
  int user_paper_slots() const { return user_paper_slots_; }
  WatermarkFile* watermarks() { return watermarks_.get(); }
  UserFile* user_file() { return user_.get(); }

 private:
  std::string model_;
  std::string printer_;
  int watermark_param_ = 0;
  int16_t user_settings_slots_ = 0;
  int16_t user_paper_slots_ = 0;
  std::unique_ptr<SettingsTable> settings_;
  std::unique_ptr<DeviceTables> tables_;
  std::unique_ptr<UserFile> user_;
  std::unique_ptr<WatermarkFile> watermarks_;
};

}  // namespace quillent
