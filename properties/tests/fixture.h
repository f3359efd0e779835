// A fresh Windows tree with the driver-items library, a printer whose items
// name the companion files, captured message boxes, and writers of the
// printer's registry data and of files in the tree.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_description.h"
#include "platform/testing.h"
#include "platform/win32.h"

namespace quillent::testing {

using modeldata::Bytes;

inline constexpr char kPrinter[] = "Test Printer";
inline constexpr char kModel[] = "Test Model";

class DeviceDataTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // UIDAT_FLAG = 1 and the two blobs, as an installation leaves them.
  void InstallBlobs(const Bytes& cfg, const Bytes& dat);
  void SetFlag(uint32_t value);
  // Files of the Windows directory named by driver item 28 ("TESTUSER").
  std::string UserFilePath() const { return "C:\\WINDOWS\\TESTUSER.ucf"; }
  std::string WatermarkFilePath() const { return "C:\\WINDOWS\\TESTUSER.wat"; }
  static void WriteFile(const std::string& path, const Bytes& data);
  static Bytes ReadFile(const std::string& path);
  static bool FileExists(const std::string& path);
  std::vector<std::string> BoxTexts() const;

  platform::testing::ScopedWindowsRoot root_;
  platform::testing::ScopedMessageBoxCapture boxes_;
};

// A small model: the counts of the settings blob and a few table records.
Bytes SettingsRecord(int16_t id, int16_t mode, const char* name);
Bytes SmallSettingsBlob(uint16_t version = 1024);
Bytes SmallTablesBlob(uint16_t version = 1024);
Bytes WatermarkRecord(const char* name, int placement);

}  // namespace quillent::testing
