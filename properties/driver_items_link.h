// The driver-items library, linked by ordinal, and the companion file names
// of a printer model that the device data builds from its items.
#pragma once

#include <string>

#include "sorvenic.h"

namespace quillent {

// One open set of driver items for a printer and model. A library that cannot
// be loaded or bound, or items that cannot be opened, leave it closed; every
// item then reads as missing.
class DriverItemsLink {
 public:
  DriverItemsLink(const char* printer, const char* model);
  ~DriverItemsLink();
  DriverItemsLink(const DriverItemsLink&) = delete;
  DriverItemsLink& operator=(const DriverItemsLink&) = delete;

  bool is_open() const { return handle_ != nullptr; }
  // The item's string, empty when it is missing.
  std::string Item(int id) const;

 private:
  HMODULE library_ = nullptr;
  DriverItemsGetStringProc get_string_ = nullptr;
  DriverItemsCloseProc close_ = nullptr;
  HDRIVERITEMS handle_ = nullptr;
};

// The Windows or system directory with a trailing backslash.
std::string WindowsDirectoryWithSlash();
std::string SystemDirectoryWithSlash();

// Each opens the items for (printer, model), reads one item and closes them;
// the result is empty when the item is missing.
enum class CompanionFile {
  kUserFile,         // Windows directory + item 28 + ".ucf"
  kWatermarkFile,    // Windows directory + item 28 + ".wat"
  kWatermarkModule,  // system directory + item 2 + ".dll"
  kModelInfo,        // system directory + item 29 + ".VIF"
  kModelModule,      // system directory + item 1 + ".dll"
  kModelModuleName,  // item 1 + ".dll"
  kOwnModuleName,    // item 19 + ".dll"
  kOwnModule,        // system directory + item 19 + ".dll"
  kModelSubkey,      // item 11 unchanged
};
std::string CompanionPath(CompanionFile which, const char* printer, const char* model);

}  // namespace quillent
