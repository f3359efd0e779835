// The 16-bit-style file calls. An HFILE is the value of a Win32 file handle
// (handles are small numbers here), so the calls are thin layers over
// CreateFileA and friends and take part in the same share modes and locks.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "file_internal.h"
#include "kernel_object.h"

namespace platform::detail {
namespace {

HANDLE ToHandle(HFILE file) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(file)); }

HFILE ToHfile(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? HFILE_ERROR : static_cast<HFILE>(reinterpret_cast<intptr_t>(handle));
}

DWORD AccessOf(UINT mode) {
  switch (mode & 0x3) {
    case OF_WRITE:
      return GENERIC_WRITE;
    case OF_READWRITE:
      return GENERIC_READ | GENERIC_WRITE;
    default:
      return GENERIC_READ;
  }
}

// Compatibility mode shares everything, as on the Windows NT family.
DWORD ShareOf(UINT mode) {
  switch (mode & 0x70) {
    case OF_SHARE_EXCLUSIVE:
      return 0;
    case OF_SHARE_DENY_WRITE:
      return FILE_SHARE_READ;
    case OF_SHARE_DENY_READ:
      return FILE_SHARE_WRITE;
    default:
      return FILE_SHARE_READ | FILE_SHARE_WRITE;
  }
}

bool HasFolder(const std::string& name) {
  return name.find_first_of("\\/") != std::string::npos || (name.size() >= 2 && name[1] == ':');
}

bool Exists(const std::string& name) { return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string CurrentFolder() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof(buf)) != nullptr ? std::string(buf) : std::string(".");
}

std::string ProgramFolder() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return std::string();
  std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.find_last_of('/'));
}

// The full name OpenFile reports; a bare name is searched for in the
// program's folder, the current folder, the system and Windows directories.
std::string FullName(const std::string& name, bool search) {
  if (HasFolder(name)) {
    if (name[0] == '/' || (name.size() >= 2 && name[1] == ':')) return name;
    return CurrentFolder() + "/" + name;
  }
  if (search) {
    char system[MAX_PATH];
    char windows[MAX_PATH];
    GetSystemDirectoryA(system, sizeof(system));
    GetWindowsDirectoryA(windows, sizeof(windows));
    const std::string candidates[] = {ProgramFolder() + "/" + name, CurrentFolder() + "/" + name,
                                      std::string(system) + "\\" + name, std::string(windows) + "\\" + name};
    for (const auto& c : candidates) {
      if (Exists(c)) return c;
    }
  }
  return CurrentFolder() + "/" + name;
}

// Whether the last part of a Windows path is the null device's name.
bool NamesNullDevice(const std::string& path) {
  const size_t cut = path.find_last_of("\\/:");
  const std::string last = cut == std::string::npos ? path : path.substr(cut + 1);
  return last.size() == 3 && std::toupper(static_cast<unsigned char>(last[0])) == 'N' &&
         std::toupper(static_cast<unsigned char>(last[1])) == 'U' &&
         std::toupper(static_cast<unsigned char>(last[2])) == 'L';
}

}  // namespace
}  // namespace platform::detail

using namespace platform::detail;

HFILE WINAPI _lopen(LPCSTR lpPathName, int iReadWrite) {
  PLATFORM_MAYBE_FAIL(_lopen, HFILE_ERROR);
  UINT mode = static_cast<UINT>(iReadWrite);
  return ToHfile(OpenFileHandle(lpPathName, AccessOf(mode), ShareOf(mode), OPEN_EXISTING, 0));
}

HFILE WINAPI _lcreat(LPCSTR lpPathName, int iAttribute) {
  PLATFORM_MAYBE_FAIL(_lcreat, HFILE_ERROR);
  // 1 read-only, 2 hidden, 4 system: the Win32 attribute bits.
  DWORD attributes =
      static_cast<DWORD>(iAttribute) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  return ToHfile(OpenFileHandle(lpPathName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                CREATE_ALWAYS, attributes));
}

UINT WINAPI _lread(HFILE hFile, LPVOID lpBuffer, UINT uBytes) {
  DWORD got = 0;
  if (!ReadFile(ToHandle(hFile), lpBuffer, uBytes, &got, nullptr)) return static_cast<UINT>(HFILE_ERROR);
  return got;
}

UINT WINAPI _lwrite(HFILE hFile, LPCSTR lpBuffer, UINT uBytes) {
  DWORD written = 0;
  if (!WriteFile(ToHandle(hFile), lpBuffer, uBytes, &written, nullptr)) return static_cast<UINT>(HFILE_ERROR);
  return written;
}

LONG WINAPI _llseek(HFILE hFile, LONG lOffset, int iOrigin) {
  DWORD pos = SetFilePointer(ToHandle(hFile), lOffset, nullptr, static_cast<DWORD>(iOrigin));
  if (pos == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return HFILE_ERROR;
  return static_cast<LONG>(pos);
}

HFILE WINAPI _lclose(HFILE hFile) { return CloseHandle(ToHandle(hFile)) ? 0 : HFILE_ERROR; }

HFILE WINAPI OpenFile(LPCSTR lpFileName, LPOFSTRUCT lpReOpenBuff, UINT uStyle) {
  PLATFORM_MAYBE_FAIL(OpenFile, HFILE_ERROR);
  if (lpReOpenBuff == nullptr || (lpFileName == nullptr && !(uStyle & OF_REOPEN))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return HFILE_ERROR;
  }
  std::string name;
  if (uStyle & OF_REOPEN) {
    name.assign(lpReOpenBuff->szPathName, strnlen(lpReOpenBuff->szPathName, OFS_MAXPATHNAME));
  } else {
    name = lpFileName;
  }
  lpReOpenBuff->cBytes = sizeof(OFSTRUCT);
  lpReOpenBuff->fFixedDisk = 1;
  lpReOpenBuff->nErrCode = 0;

  const std::string full = FullName(name, !(uStyle & OF_CREATE));
  if (full.size() >= OFS_MAXPATHNAME) {
    lpReOpenBuff->nErrCode = ERROR_FILENAME_EXCED_RANGE;
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return HFILE_ERROR;
  }
  std::memcpy(lpReOpenBuff->szPathName, full.c_str(), full.size() + 1);
  if (uStyle & OF_PARSE) return 0;

  auto failed = [&]() {
    lpReOpenBuff->nErrCode = static_cast<WORD>(GetLastError());
    return HFILE_ERROR;
  };
  if (uStyle & OF_DELETE) {
    if (!DeleteFileA(full.c_str())) return failed();
    return 1;
  }
  if ((uStyle & OF_EXIST) && NamesNullDevice(full)) {
    // "NUL" names the null device in every folder: it exists when the folder does.
    const std::string folder = HostPathOf(full.c_str());
    const size_t slash = folder.find_last_of('/');
    struct stat st;
    if (slash == std::string::npos || ::stat(folder.substr(0, slash ? slash : 1).c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return failed();
    }
    return 1;
  }
  DWORD access = AccessOf(uStyle);
  DWORD disposition = OPEN_EXISTING;
  if (uStyle & OF_CREATE) {
    disposition = CREATE_ALWAYS;
    access |= GENERIC_WRITE;  // a created file is always writable
  }
  HANDLE h = OpenFileHandle(full.c_str(), access, ShareOf(uStyle), disposition, 0);
  if (h == INVALID_HANDLE_VALUE) return failed();
  if (uStyle & OF_EXIST) {
    // Opened only to learn that it can be: closed again at once.
    CloseHandle(h);
    return 1;
  }
  SetLastError(ERROR_SUCCESS);
  return ToHfile(h);
}
