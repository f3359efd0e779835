/*
 * Owns the stores behind one property block. The constructor loads the settings first, because the
 * slot counts it asks them for size the user file; without settings there is no user file, while
 * the tables and watermarks are tried regardless. Each later call tests its pointer first, so a
 * store that was never made answers 0.
 */
#include "device_data.h"

#include "driver_items_link.h"

namespace quillent {
namespace {

// Names come from a DEVMODE's fixed fields; they are kept to 259 characters.
std::string Bounded(const char* s) {
  // A null name becomes an empty string, so later c_str() calls have text.
  std::string out;
  if (s) out.assign(s, strnlen(s, MAX_PATH - 1));
  return out;
}

}  // namespace

DeviceData::DeviceData(const char* printer, const char* model, int watermark_param)
    : model_(Bounded(model)), printer_(Bounded(printer)), watermark_param_(watermark_param) {
  settings_ = std::make_unique<SettingsTable>();
  settings_->Load(printer_.c_str(), model_.c_str());
  tables_ = std::make_unique<DeviceTables>();
  tables_->Load(printer_.c_str(), model_.c_str());
  if (settings_->loaded()) {
    settings_->Query(3, &user_settings_slots_, 0);
    settings_->Query(4, &user_paper_slots_, 0);
    user_ = std::make_unique<UserFile>();
    user_->Open(CompanionPath(CompanionFile::kUserFile, printer_.c_str(), model_.c_str()), user_settings_slots_,
                user_paper_slots_);
  }
  watermarks_ = std::make_unique<WatermarkFile>();
  watermarks_->Open(CompanionPath(CompanionFile::kWatermarkFile, printer_.c_str(), model_.c_str()),
                    CompanionPath(CompanionFile::kWatermarkModule, printer_.c_str(), model_.c_str()),
                    watermark_param_);
}

DeviceData::~DeviceData() {
  user_.reset();
  settings_.reset();
  tables_.reset();
  watermarks_.reset();
}

int DeviceData::StoreLoaded(int store) const {
  switch (store) {
    case 0: return settings_ && settings_->loaded() ? 1 : 0;
    case 1: return tables_ && tables_->loaded() ? 1 : 0;
    case 2: return user_ && user_->loaded() ? 1 : 0;
    case 3: return watermarks_ && watermarks_->loaded() ? 1 : 0;
    default: return 0;
  }
}

// These numbers are not those of StoreLoaded, where the user file is 2 and the watermarks are 3.
int DeviceData::SaveStore(int which) {
  if (which == 0) return user_ ? user_->Save() : 0;
  if (which == 1) return watermarks_ ? watermarks_->Save() : 0;
  return 0;
}

}  // namespace quillent
