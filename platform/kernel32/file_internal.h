// Shared by the file calls: error mapping, path resolution and the one way
// files are opened (CreateFileA, CopyFileA, GetTempFileNameA, the 16-bit
// calls), so that every open takes part in share-mode checks.
#pragma once

#include <string>

#include "platform/win32.h"

namespace platform::detail {

// Win32's code for a failed host call.
DWORD ErrnoToWin32(int err);

// The host path a Windows or POSIX path names.
std::string HostPathOf(const char* path);

// ERROR_PATH_NOT_FOUND when the folder that would hold `host_path` is
// missing, ERROR_FILE_NOT_FOUND otherwise.
DWORD MissingFileError(const std::string& host_path);

// CreateFileA without its fault-injection hook. Sets the last error exactly
// as CreateFileA documents (including ERROR_ALREADY_EXISTS on success).
HANDLE OpenFileHandle(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags_and_attributes);

// True when the host file carries FILE_ATTRIBUTE_READONLY.
bool IsReadOnlyMode(unsigned mode);

// The folder part of a host path ("." for a bare name).
std::string FolderOf(const std::string& path);

}  // namespace platform::detail
