// The sample model installed in a fresh Windows tree, its device data, and
// a DEVMODE in the state a new job has on it, wrapped in an accessor.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device_data.h"
#include "model_description.h"
#include "platform/testing.h"
#include "property_accessor.h"

namespace quillent::testing {

using Bytes = std::vector<uint8_t>;

// Indexes of the sample model's tables (data/model/ij650.model).
namespace sample {
enum Paper { kLetter, kLegal, kExecutive, kA4, kA5, kB5, kEnvelope10, kEnvelopeDL, kPostcard, kPhoto4x6, kPhoto5x7, kUserSize };
inline constexpr int16_t kPaperIds[] = {1, 5, 7, 9, 11, 13, 20, 27, 43, 257, 258, 256};
enum Source { kSheetFeeder, kManualFeed, kRollPaper };
inline constexpr int16_t kSourceIds[] = {7, 4, 260};
inline constexpr int kSettingsA = 12, kSettingsB = 4, kSettingsC = 2, kSettingsAll = 18;
inline constexpr int kModes = 8;
}  // namespace sample

class SampleModelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A4 from the sheet feeder, portrait, colour, settings record 1 ("Plain
  // Normal", 720 x 720 dpi) in select mode 1, one page per sheet, simplex,
  // with the page computed.
  void ResetDevMode();
  // Installs the sample model again with a change to its description (for
  // example other source rules) and loads its device data anew.
  void Reinstall(const std::function<void(modeldata::ModelDescription&)>& change);
  PropertyAccessor& acc() { return *acc_; }
  Bytes Snapshot() const { return dm_; }

  // WIN.INI's measurement setting; the machine's own WIN.INI is never
  // written under Windows, so there the tests that need it skip.
  static bool CanSetMeasurement();
  void SetMeasurement(const char* value);

  platform::testing::ScopedWindowsRoot root_;
  modeldata::ModelDescription model_;
  std::unique_ptr<DeviceData> dd_;
  Bytes dm_;
  std::unique_ptr<PropertyAccessor> acc_;
};

// The names of the DEVMODE fields whose bytes differ; the settings record
// is named field by field ("set" + name).
std::vector<std::string> ChangedFields(const Bytes& before, const Bytes& after);
std::string Join(const std::vector<std::string>& names);

}  // namespace quillent::testing
