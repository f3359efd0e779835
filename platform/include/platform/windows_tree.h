// The folder that stands for the Windows machine on Linux. Drive paths
// ("C:\WINDOWS\SYSTEM32\X.DLL") resolve below it with Windows' rules:
// backslashes or slashes, case-insensitive names. POSIX paths pass through.
#pragma once

#ifndef _WIN32
#include <string>

#define PLATFORM_CXX_API __attribute__((visibility("default")))

namespace platform {

// The environment variable that names the root folder.
inline constexpr char kWindowsRootVariable[] = "PLATFORM_WINDOWS_ROOT";

// The root folder in use (the variable's value, or a default below $HOME).
PLATFORM_CXX_API std::string WindowsRoot();

// The host path a Windows-style path names. Existing components are matched
// case-insensitively; components that do not exist yet keep their spelling.
PLATFORM_CXX_API std::string ToHostPath(const std::string& windows_path);

}  // namespace platform
#endif
