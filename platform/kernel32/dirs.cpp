// Folders, attributes, temporary names, and the folders of the Windows tree.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "file_internal.h"
#include "kernel_object.h"

namespace platform::detail {
namespace {

constexpr char kWindowsDirectory[] = "C:\\WINDOWS";
constexpr char kSystemDirectory[] = "C:\\WINDOWS\\SYSTEM32";
constexpr char kTempDirectory[] = "C:\\WINDOWS\\TEMP\\";

// Win32's rule for calls that fill a caller's buffer: the length without the
// null when it fits, else the size needed with the null, buffer untouched.
UINT CopyOut(const std::string& text, LPSTR buffer, size_t size) {
  if (buffer == nullptr || size < text.size() + 1) return static_cast<UINT>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<UINT>(text.size());
}

DWORD StatError(const std::string& host) { return errno == ENOENT ? MissingFileError(host) : ErrnoToWin32(errno); }

}  // namespace
}  // namespace platform::detail

using namespace platform::detail;

UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) { return CopyOut(kSystemDirectory, lpBuffer, uSize); }

UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) { return CopyOut(kWindowsDirectory, lpBuffer, uSize); }

DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  PLATFORM_MAYBE_FAIL(GetTempPathA, 0);
  return CopyOut(kTempDirectory, lpBuffer, nBufferLength);
}

DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName) {
  if (lpFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  const std::string host = HostPathOf(lpFileName);
  struct stat st;
  if (host.empty() || ::stat(host.c_str(), &st) != 0) {
    SetLastError(host.empty() ? ERROR_PATH_NOT_FOUND : StatError(host));
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  // Files carry the archive bit, as Windows sets it on every new or changed file.
  DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
  if (IsReadOnlyMode(st.st_mode)) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes) {
  PLATFORM_MAYBE_FAIL(SetFileAttributesA, FALSE);
  if (lpFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string host = HostPathOf(lpFileName);
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) {
    SetLastError(StatError(host));
    return FALSE;
  }
  // Only the read-only bit of a file is kept (as its host write bits); the
  // others have no host equivalent and are accepted without effect.
  if (S_ISDIR(st.st_mode)) return TRUE;
  mode_t mode = st.st_mode & 07777;
  if (dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
    mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
  } else if (IsReadOnlyMode(st.st_mode)) {
    mode |= S_IWUSR;
  }
  if (::chmod(host.c_str(), mode) != 0) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  PLATFORM_MAYBE_FAIL(CreateDirectoryA, FALSE);
  if (lpPathName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string host = HostPathOf(lpPathName);
  if (::mkdir(host.c_str(), 0777) != 0) {
    DWORD error = errno == EEXIST ? ERROR_ALREADY_EXISTS : errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrnoToWin32(errno);
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName) {
  PLATFORM_MAYBE_FAIL(RemoveDirectoryA, FALSE);
  if (lpPathName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string host = HostPathOf(lpPathName);
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) {
    SetLastError(StatError(host));
    return FALSE;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  if (::rmdir(host.c_str()) != 0) {
    SetLastError(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrnoToWin32(errno));
    return FALSE;
  }
  return TRUE;
}

UINT WINAPI GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName) {
  PLATFORM_MAYBE_FAIL(GetTempFileNameA, 0);
  if (lpPathName == nullptr || lpTempFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // <path>\<up to three prefix characters><hex number>.TMP
  std::string base = lpPathName;
  if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
  if (lpPrefixString != nullptr) base.append(lpPrefixString, strnlen(lpPrefixString, 3));
  if (base.size() + 4 + 4 + 1 > MAX_PATH) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  auto name_for = [&](UINT n) {
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%X.TMP", n);
    return base + digits;
  };
  if (uUnique != 0) {
    // The caller's number: only the name is made, no file.
    UINT n = uUnique & 0xFFFF;
    std::string name = name_for(n);
    std::memcpy(lpTempFileName, name.c_str(), name.size() + 1);
    return n;
  }
  struct stat st;
  std::string host_dir = HostPathOf(lpPathName);
  if (::stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  // Numbers start from the clock and run upwards until a file can be created.
  auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  UINT start = static_cast<UINT>((static_cast<uint64_t>(ticks) ^ (static_cast<uint64_t>(::getpid()) << 8)) & 0xFFFF);
  for (UINT i = 0; i < 0xFFFF; ++i) {
    UINT n = (start + i) % 0xFFFF + 1;  // 1..0xFFFF
    std::string name = name_for(n);
    HANDLE h = OpenFileHandle(name.c_str(), GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      std::memcpy(lpTempFileName, name.c_str(), name.size() + 1);
      SetLastError(ERROR_SUCCESS);
      return n;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_SHARING_VIOLATION) return 0;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}
