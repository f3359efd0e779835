// Version, disk space and computer name.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "kernel_object.h"
#include "platform/testing.h"
#include "profile_internal.h"

namespace {

// Answers Win32 queries for the Windows version, disk space, computer name and environment
// variables on a Linux host. Both disk calls go through QueryDisk, which asks statvfs unless a
// ScopedDiskSpace has put counts into the shared DiskOverride. The version comes from
// CurrentVersion, which version.ini can alter, and the family chosen there also caps what
// GetDiskFreeSpaceA reports. Environment variables live in a table of their own, empty at first
// and separate from the Linux environment. That table and the disk overrides each have a mutex,
// held while their entries are read or changed.
struct DiskCounts {
  ULONGLONG free_to_caller, total, total_free;
};

struct DiskOverride {
  std::mutex lock;
  std::optional<DiskCounts> every;
  std::map<char, DiskCounts> drives;  // by upper-case letter
};

// Allocated on first use and never freed, so it stays usable while static objects are being
// destroyed.
DiskOverride& Disk() {
  static DiskOverride* d = new DiskOverride;
  return *d;
}

struct DiskBytes {
  ULONGLONG free_to_caller, total, total_free;
  ULONGLONG block;  // the file system's fragment size
};

// Bytes of the disk holding `path` (NULL: the current drive, C:).
bool QueryDisk(LPCSTR path, DiskBytes* out) {
  std::string host = platform::ToHostPath(path != nullptr && *path != '\0' ? path : "C:\\");
  struct stat st;
  // The directory must exist on the host even when an override would supply the numbers: a missing
  // one gives ERROR_PATH_NOT_FOUND either way.
  if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  {
    DiskOverride& d = Disk();
    std::lock_guard<std::mutex> guard(d.lock);
    // "d:\data" looks up 'D'; a path without a colon in second place counts as C.
    const char letter = path != nullptr && path[0] != '\0' && path[1] == ':'
                            ? static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])))
                            : 'C';
    auto drive = d.drives.find(letter);
    // An override for the drive wins over the one for every drive. Overrides carry no block size,
    // so 4096 is used.
    if (drive != d.drives.end() || d.every) {
      const DiskCounts& c = drive != d.drives.end() ? drive->second : *d.every;
      *out = DiskBytes{c.free_to_caller, c.total, c.total_free, 4096};
      return true;
    }
  }
  struct statvfs vfs;
  if (::statvfs(host.c_str(), &vfs) != 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // statvfs counts blocks in units of f_frsize; f_bsize is the fallback when that is 0. f_bavail
  // leaves out blocks reserved for privileged users, which f_bfree includes, so the caller's share
  // can be smaller than the total free.
  ULONGLONG frag = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  *out = DiskBytes{static_cast<ULONGLONG>(vfs.f_bavail) * frag, static_cast<ULONGLONG>(vfs.f_blocks) * frag,
                   static_cast<ULONGLONG>(vfs.f_bfree) * frag, frag};
  return true;
}

struct Version {
  DWORD major, minor, build, platform;
  std::string csd;
};

// The NT family by default; <root>/version.ini can ask for the 9x family.
Version CurrentVersion() {
  Version nt{5, 1, 2600, VER_PLATFORM_WIN32_NT, "Service Pack 3"};
  Version w9x{4, 10, 0x040A08AE, VER_PLATFORM_WIN32_WINDOWS, " A "};  // Windows 98 SE, build 2222
  platform::detail::IniFile ini;
  if (!platform::detail::LoadIni(platform::WindowsRoot() + "/version.ini", &ini)) return nt;
  const platform::detail::IniSection* s = ini.Find("version");
  if (s == nullptr) return nt;
  auto get = [&](const char* key) -> std::optional<std::string> {
    const platform::detail::IniEntry* e = s->Find(key);
    if (e == nullptr) return std::nullopt;
    return platform::detail::Unquote(e->value);
  };
  // The family is applied before the single numbers, because choosing 9x replaces the whole
  // record: family=9x with minor=0 gives 4.0 with the 9x build, while in the other order the 0
  // would be lost. An unknown family keeps NT.
  Version v = nt;
  if (auto family = get("family")) {
    std::string f = *family;
    for (char& c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (f == "9x" || f == "windows" || f == "win9x") v = w9x;
  }
  auto number = [&](const char* key, DWORD* field) {
    // Base 0 takes decimal, hex and octal: "0x0A" is 10, "010" is 8. Text that starts with no
    // number sets the field to 0; a missing key leaves it alone.
    if (auto text = get(key)) *field = static_cast<DWORD>(std::strtoul(text->c_str(), nullptr, 0));
  };
  number("major", &v.major);
  number("minor", &v.minor);
  number("build", &v.build);
  if (auto csd = get("csd")) v.csd = csd->substr(0, 127);
  return v;
}

// Depends on the family key alone; major, minor and build do not touch the platform field.
bool Is9x() { return CurrentVersion().platform == VER_PLATFORM_WIN32_WINDOWS; }

}  // namespace

namespace platform::testing {

ScopedDiskSpace::ScopedDiskSpace(ULONGLONG free_to_caller, ULONGLONG total, ULONGLONG total_free) {
  DiskOverride& d = Disk();
  std::lock_guard<std::mutex> guard(d.lock);
  d.every = DiskCounts{free_to_caller, total, total_free};
}

ScopedDiskSpace::ScopedDiskSpace(char drive, ULONGLONG free_to_caller, ULONGLONG total, ULONGLONG total_free)
    : drive_(static_cast<char>(std::toupper(static_cast<unsigned char>(drive)))) {
  DiskOverride& d = Disk();
  std::lock_guard<std::mutex> guard(d.lock);
  d.drives[drive_] = DiskCounts{free_to_caller, total, total_free};
}

// Removes the override instead of restoring an earlier one, so scopes for the same drive, or two
// for every drive, must not overlap. A zero drive_ marks the scope that covers every drive.
ScopedDiskSpace::~ScopedDiskSpace() {
  DiskOverride& d = Disk();
  std::lock_guard<std::mutex> guard(d.lock);
  if (drive_)
    d.drives.erase(drive_);
  else
    d.every.reset();
}

}  // namespace platform::testing

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
  PLATFORM_MAYBE_FAIL(GetVersionExA, FALSE);
  // The size must match exactly; a larger structure is refused too.
  if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  Version v = CurrentVersion();
  info->dwMajorVersion = v.major;
  info->dwMinorVersion = v.minor;
  info->dwBuildNumber = v.build;
  info->dwPlatformId = v.platform;
  // Clearing the whole field first and copying at most 127 bytes keeps the text NUL-terminated.
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  std::memcpy(info->szCSDVersion, v.csd.data(), v.csd.size() < 127 ? v.csd.size() : 127);
  return TRUE;
}

BOOL WINAPI GetDiskFreeSpaceA(LPCSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                              LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters) {
  PLATFORM_MAYBE_FAIL(GetDiskFreeSpaceA, FALSE);
  DiskBytes disk;
  if (!QueryDisk(lpRootPathName, &disk)) return FALSE;
  const DWORD bytes_per_sector = 512;
  // A 4096-byte block gives 8 sectors of 512; a block below 512 would give 0 and make the cluster
  // size 0, a divisor below, hence the minimum of 1.
  DWORD sectors_per_cluster = static_cast<DWORD>(disk.block / bytes_per_sector);
  if (sectors_per_cluster == 0) sectors_per_cluster = 1;
  const ULONGLONG cluster = static_cast<ULONGLONG>(sectors_per_cluster) * bytes_per_sector;
  // Cluster counts are 32-bit; the 9x family reports at most 2 GB here.
  const ULONGLONG limit = Is9x() ? 0x80000000ULL / cluster : 0xFFFFFFFFULL;
  // Rounds down to whole clusters, then caps. With 4096-byte clusters 10 GB is 2621440 clusters;
  // the 9x limit cuts that to 524288, which is 2 GB.
  auto clusters = [&](ULONGLONG bytes) { return static_cast<DWORD>(bytes / cluster < limit ? bytes / cluster : limit); };
  if (lpSectorsPerCluster != nullptr) *lpSectorsPerCluster = sectors_per_cluster;
  if (lpBytesPerSector != nullptr) *lpBytesPerSector = bytes_per_sector;
  if (lpNumberOfFreeClusters != nullptr) *lpNumberOfFreeClusters = clusters(disk.free_to_caller);
  if (lpTotalNumberOfClusters != nullptr) *lpTotalNumberOfClusters = clusters(disk.total);
  return TRUE;
}

BOOL WINAPI GetDiskFreeSpaceExA(LPCSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes) {
  PLATFORM_MAYBE_FAIL(GetDiskFreeSpaceExA, FALSE);
  DiskBytes disk;
  if (!QueryDisk(lpDirectoryName, &disk)) return FALSE;
  if (lpFreeBytesAvailableToCaller != nullptr) lpFreeBytesAvailableToCaller->QuadPart = disk.free_to_caller;
  if (lpTotalNumberOfBytes != nullptr) lpTotalNumberOfBytes->QuadPart = disk.total;
  if (lpTotalNumberOfFreeBytes != nullptr) lpTotalNumberOfFreeBytes->QuadPart = disk.total_free;
  return TRUE;
}

BOOL WINAPI GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize) {
  if (nSize == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The last byte is kept out of gethostname's reach, so the loop below finds a NUL even if the
  // name was cut.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') std::strcpy(host, "localhost");
  // A NetBIOS name: the first label, upper case, at most 15 characters.
  std::string name;
  for (const char* p = host; *p != '\0' && *p != '.' && name.size() < MAX_COMPUTERNAME_LENGTH; ++p)
    name += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  // nSize includes the terminator on failure but not on success: host "build7.local" becomes
  // "BUILD7", so a size of 6 fails and is set to 7, while 7 succeeds and is set to 6.
  if (lpBuffer == nullptr || *nSize < name.size() + 1) {
    *nSize = static_cast<DWORD>(name.size() + 1);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  std::memcpy(lpBuffer, name.c_str(), name.size() + 1);
  *nSize = static_cast<DWORD>(name.size());
  return TRUE;
}

namespace {

struct Environment {
  std::mutex lock;
  std::map<std::string, std::string> values;  // upper-case name -> value
};

Environment& Env() {
  static Environment* e = new Environment;
  return *e;
}

// Names are stored and looked up in upper case, so "Path" and "PATH" are one variable.
std::string EnvKey(LPCSTR name) {
  std::string key;
  for (const char* p = name; *p != '\0'; ++p) key += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return key;
}

}  // namespace

DWORD WINAPI GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize) {
  if (lpName == nullptr || *lpName == '\0') {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  Environment& e = Env();
  // Held until the copy is done, since `v` refers into the map and SetEnvironmentVariableA could
  // change or erase it.
  std::lock_guard<std::mutex> guard(e.lock);
  auto it = e.values.find(EnvKey(lpName));
  if (it == e.values.end()) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const std::string& v = it->second;
  // Too small a buffer: the size it needs, with the terminator.
  if (lpBuffer == nullptr || nSize < v.size() + 1) return static_cast<DWORD>(v.size() + 1);
  std::memcpy(lpBuffer, v.c_str(), v.size() + 1);
  // Without the terminator, unlike the size returned above: "abc" gives 3 when copied and 4 when
  // the buffer is too small.
  return static_cast<DWORD>(v.size());
}

BOOL WINAPI SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue) {
  if (lpName == nullptr || *lpName == '\0' || std::strchr(lpName, '=') != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Environment& e = Env();
  std::lock_guard<std::mutex> guard(e.lock);
  // A null value deletes the variable, and deleting one that does not exist succeeds; an empty
  // string is stored as a value.
  if (lpValue == nullptr)
    e.values.erase(EnvKey(lpName));
  else
    e.values[EnvKey(lpName)] = lpValue;
  return TRUE;
}
