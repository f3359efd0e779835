// A Windows tree with the real modules of a print job installed: the
// properties library over the sample model's device data, the raster-output
// library with the colour library, the stand-in raster engine and the
// model's resource modules, the spool channel stand-in (documents captured
// below a private queue folder) and the driver items. The engine's caller
// module is the progress host.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "channel_store.h"
#include "draw_command_writer.h"
#include "draw_object_writer.h"
#include "files_temp.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "printer_data.h"
#include "quillent.h"
#include "tessaril.h"

namespace tessaril::testing {

class PrintFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A property block of the model's defaults (colour or mono).
  HGLOBAL Properties(bool colour = true);
  // Writes the sheet's drawing-command file and the job's objects.
  std::string SaveSheet(const spoolwriter::DrawCommandWriter& sheet);
  HREPLAYJOB CreateJob();
  // The documents the channel captured for the printer.
  std::vector<hadrumel::ChannelDocument> Documents() const;
  // The printer data of a captured document, decoded into ink planes.
  rasterdecode::DecodedStream Decode(const hadrumel::ChannelDocument& document) const;

  platform::testing::ScopedWindowsRoot root_;
  std::string printer_;
  std::string model_;
  std::unique_ptr<TempFolder> folder_;
  spoolwriter::DrawObjectWriter objects_;
  std::string object_path_;
  HMODULE host_ = nullptr;
  HMODULE quillent_ = nullptr;
  CreatePrintPropertiesProc create_properties_ = nullptr;
  ReleasePrintPropertiesProc release_properties_ = nullptr;
  std::vector<HGLOBAL> blocks_;
  HREPLAYENGINE engine_ = nullptr;
  OutputModeRecord mode_{1, 2};
  int context_ = 0;
  ReplayJobParams params_{16, nullptr, &mode_, &context_};
  int sheets_ = 0;
};

// The host module file of a built module.
std::string ModuleFile(const char* name);

}  // namespace tessaril::testing
