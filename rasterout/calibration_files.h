// The tone and calibration files of a page, named under the page's
// calibration key in the registry, and the error texts the registry holds
// for their failures.
#pragma once

#include <cstdint>

#include "helpers.h"

namespace brostain {

inline constexpr char kErrorCodeKey[] = "SoftWare\\ORVIK\\Printer\\ZRC\\ErrorCode";
// Files larger than this are not a tone or calibration table.
inline constexpr uint32_t kMaxTableFile = 4u << 20;

class CalibrationFiles {
 public:
  // Nothing when already loaded or the key is null (0); otherwise both files
  // are tried and 1 is returned, also when neither could be read.
  int LoadFiles(const char* key);
  void ReleaseFiles();
  // Only when loaded: 1025 shows message 1002, 1026 message 1001.
  void ShowStatus(int status) const;

  bool loaded() const { return loaded_; }
  const uint8_t* tone() const { return tone_.data(); }
  const uint8_t* calibration() const { return calibration_.data(); }

  // 1 tone, 2 calibration: the file's bytes, followed by a zero byte so that
  // its text ends inside the block; empty on any failure (a failure after
  // the registry named the file shows message 101 or 1).
  static GlobalBytes LoadFile(const char* key, int which);

 private:
  bool loaded_ = false;
  GlobalBytes tone_, calibration_;
};

// Shows the registry's text "E%04d" for the code, without caption; nothing
// when the key or value cannot be read.
void ShowMessage(int code);

}  // namespace brostain
