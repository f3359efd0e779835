// Installs a described model for a printer into the Windows tree in use, as
// the driver's installation would: the printer's registry data (the two blobs
// as chunked values and "UIDAT_FLAG" = 1), the driver items, the model
// information file (.VIF) in the system directory, and a user file (.ucf) and
// watermark file (.wat) in the Windows directory when none are there yet.
#pragma once

#include <string>

#include "model_description.h"

namespace modeldata {

// The printer's registry data key below HKEY_LOCAL_MACHINE.
std::string PrinterDriverDataKey(const std::string& printer);
// Writes a blob as the chunked value `name` ("<name>NUM", "<name>", "<name>2", ...).
bool WriteChunked(const std::string& printer, const std::string& name, const Bytes& blob);
// Writes a file in the Windows tree (a drive path), replacing it.
bool WriteWindowsFile(const std::string& path, const Bytes& data);

bool InstallModel(const ModelDescription& m, const std::string& printer, std::string* error);

}  // namespace modeldata
