// The preview library stand-in's script (OV650PV.INI in the Windows
// directory) and its log of what it did, for the spool manager's tests.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

namespace varnokel::testing {

inline constexpr char kPreviewLog[] = "C:\\WINDOWS\\TEMP\\OV650PV.LOG";

// The stand-in's script: its log, then the [Preview] lines given.
void WritePreviewScript(const std::string& lines);
void ForgetPreviewScript();
std::vector<std::string> PreviewLog();
// Waits until the log holds `line`; false after `ms`.
bool WaitForPreviewLog(const std::string& line, DWORD ms = 20000);
bool PreviewLogHas(const std::string& line);

}  // namespace varnokel::testing
