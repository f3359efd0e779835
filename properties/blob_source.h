// Where a model's two blobs come from: the printer's registry data when its
// "UIDAT_FLAG" is set, otherwise the model's resource library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillent {

enum class Blob { kSettings = 0, kDeviceTables = 1 };

inline constexpr char kFlagValue[] = "UIDAT_FLAG";
inline constexpr char kSettingsValue[] = "CFG_DATA";
inline constexpr char kTablesValue[] = "DAT_DATA";
inline constexpr int kSettingsResource = 10100, kSettingsResourceType = 1002;
inline constexpr int kTablesResource = 10101, kTablesResourceType = 1003;
// No blob is larger: the tables' block is limited to 32767 bytes and a
// settings table of 65535 x 4 records is far beyond any model.
inline constexpr size_t kMaxBlobSize = 16u << 20;

class BlobSource {
 public:
  // Runs the flag test once; a missing flag is written as 0.
  BlobSource(const char* printer, const char* model);

  bool flag() const { return flag_; }
  // With a null buffer: the blob's size. Otherwise copies at most `capacity`
  // bytes and returns the count copied.
  size_t ReadBlob(Blob which, uint8_t* buffer, size_t capacity) const;

 private:
  std::string printer_;
  std::string model_module_;
  bool flag_ = false;
};

}  // namespace quillent
