// The sample printer in the Windows tree in use (PLATFORM_WINDOWS_ROOT on
// Linux): the sample model installed for it (device data, driver items,
// model information, user files), the driver package's modules in the
// system directory, and its spool folder.
#pragma once

#include <string>
#include <vector>

namespace samplejob {

inline constexpr char kPrinter[] = "ORVIK IJ-650 Colour";
inline constexpr char kModel[] = "ORVIK IJ-650";
// The printer's spool folder, where the front end leaves its jobs.
inline constexpr char kSpoolFolder[] = "C:\\WINDOWS\\SPOOL\\ORVIK";

// The modules a job of the sample printer loads, by their file names
// without extension; each is installed from the build's module of the same
// name except where a driver item names it otherwise.
struct ModuleFile {
  const char* installed;  // name in the system directory
  const char* built;      // name of the built module
};
extern const ModuleFile kPrinterModules[11];

// Installs the model described in `model_files` (read one after the other
// as one description: a variant file adds records to the sample model) for
// the sample printer and makes its spool folder. `module_dir`, when not empty, is the host folder
// of the built modules (name.so, or name.dll on Windows) to copy into the
// system directory; empty leaves the modules to the caller.
bool WriteSamplePrinter(const std::vector<std::string>& model_files, const std::string& module_dir,
                        std::string* error);

// The file name of a built module on this platform ("Tessaril.so").
std::string ModuleFileName(const std::string& name);

}  // namespace samplejob
