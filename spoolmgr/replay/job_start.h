// Setting up a job when the queue hands the controller its journal: the
// job's values from the journal and its first sheet's properties, the port
// it prints to (a file, a printer queue, a local port, a local port of the
// Windows 9x configuration manager), the free disk space, the output mode,
// the replay job; and the choice of the file for output to "FILE:".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/bindings.h"
#include "controller/job_types.h"
#include "platform/win32.h"

namespace varnokel {

// Output modes of the output-mode record.
inline constexpr uint32_t kOutputModeQuery = 1;
inline constexpr uint32_t kOutputModeLockstep = 2;
inline constexpr uint32_t kOutputModeRepeats = 3;
inline constexpr uint32_t kOutputModeFileDocuments = 4;

// Strings of the print-to-file choice.
inline constexpr UINT kStringPrintFileFilter = 30125;
inline constexpr UINT kStringPrintFileTitle = 30126;

// Bits of the disk-space check.
inline constexpr uint32_t kWindowsDriveHasSpace = 0x1;
inline constexpr uint32_t kSpoolDriveHasSpace = 0x2;

// Bit of the job option value: send straight to the port.
inline constexpr uint32_t kOptionDirect = 0x10000;

// What job start works with, one per program.
struct JobStartContext {
  const ReplayEngineBinding* engine = nullptr;
  const SpoolChannelBinding* channel = nullptr;
  // The program's own resources (the print-to-file strings) and the window
  // that owns the file dialog.
  HINSTANCE resources = nullptr;
  HWND owner = nullptr;
  // The two restart conditions: whether the printer's print processor is
  // the driver's own, locally and for a shared printer (remote name or
  // port, printer). The port writers give them; unset, neither holds.
  std::function<bool(const std::string& printer)> uses_driver_print_processor;
  std::function<bool(const std::string& queue, const std::string& printer)> shared_printer_uses_driver_print_processor;
  // The record the replay engine copies for every job.
  OutputModeRecord output_mode{kOutputModeVersion, kOutputModeLockstep};
};

// Job start: fills `setup` and creates the replay job; false when the job
// cannot be started (its journal lacks a value it needs, its property file
// cannot be read, the replay job cannot be made).
bool SetUpPrintJob(JobController& controller, JobStartContext& context, const char* journal, JobSetup* setup);

// The print-to-file choice: for the output name "FILE" or "FILE:" (any
// case) the save dialog asks for the file, which becomes the output name;
// false when the user cancels. Other names go on without asking.
bool ChoosePrintFile(const JobStartContext& context, JobSetup* setup);

struct PortResolution {
  std::string output_name;
  int kind = kPortFile;
  std::string remote_name;
};

// Which output a port text means (the port list is the channel's).
PortResolution ResolvePort(const SpoolChannelBinding& channel, const std::string& port);

// kPortListed when the port's device is listed by the Windows 9x
// configuration manager, else kPortLocal.
int Windows9xPortCheck(const std::string& port);

// Whether the drives of the Windows directory and the spool folder have
// more free bytes than the threshold: kWindowsDriveHasSpace |
// kSpoolDriveHasSpace; on one drive both or neither, against half of its
// free bytes. 0 when the system or a drive cannot be asked.
uint32_t DiskSpaceCheck(uint32_t threshold, const std::string& windows_dir, const std::string& spool_dir);

// Compares the first `length` characters, folding a-z to upper case: the
// difference of the first unequal pair, else 0.
int PrefixCompare(const char* text, const char* prefix, size_t length);

// The printer's "NBPrint" printer data; 0 when it is not set or the channel
// cannot give it.
uint32_t LoadNBPrintValue(const SpoolChannelBinding& channel, const std::string& printer);

}  // namespace varnokel
