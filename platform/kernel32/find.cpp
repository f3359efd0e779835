// Finding files: "*" and "?" wildcards over one folder, ignoring case, with
// Windows' rule that a pattern ending in ".*" also matches names without a
// dot ("*.*" matches every name). The folder is read once, at FindFirstFileA.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "file_internal.h"
#include "kernel_object.h"
#include "platform/windows_tree.h"

namespace platform::detail {
namespace {

// Lists one folder as a snapshot. FindFirstFileA splits its argument into folder and pattern,
// reads the host folder to the end, keeps the names that pass Matches, turns each into a
// WIN32_FIND_DATAA, sorts them and stores them in a Find object behind a handle. FindNextFileA
// then just steps an index through that list, so files created or deleted later do not change a
// running search. The handle must be closed with FindClose to release the list.
class Find final : public KernelObject {
 public:
  Find() : KernelObject(ObjectKind::Find) {}
  std::mutex lock;
  std::vector<WIN32_FIND_DATAA> entries;
  // Index of the entry the next FindNextFileA returns, guarded by lock because threads may share
  // the handle.
  size_t next = 0;
};

// The cast to unsigned char matters: toupper is undefined for negative values, which a signed char
// gives for bytes above 127.
char Fold(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// With "a*c" and "abcc", the star first stands for nothing, then for "b", then for "bc", where the
// final "c" meets the end of both strings.
bool Wild(const char* p, const char* n) {
  // Iterative match with one backtrack point for the last '*'.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*n != '\0') {
    if (*p == '*') {
      star = p++;
      resume = n;
    } else if (*p == '?' || (*p != '\0' && Fold(*p) == Fold(*n))) {
      ++p;
      ++n;
    } else if (star != nullptr) {
      // Mismatch after a star: let the star swallow one more character and retry the rest of the
      // pattern. resume moves forward each time, so the loop ends.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0';
}

// "*.*" finds "readme" by being retried as "*". "a.b.*" does not find "a.b", because that name has
// a dot and the second rule is skipped.
bool Matches(const std::string& pattern, const std::string& name) {
  if (Wild(pattern.c_str(), name.c_str())) return true;
  // "name.*" also stands for "name" without any extension.
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 && name.find('.') == std::string::npos) {
    return Wild(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
  }
  return false;
}

FILETIME ToFileTime(const struct timespec& ts) {
  // 100-ns intervals since 1601-01-01.
  const uint64_t kEpochDifference = 11644473600ULL;
  // The epoch shift comes before scaling. The Unix epoch itself gives 116444736000000000, split
  // into high 0x019DB1DE and low 0xD53E8000.
  uint64_t t =
      (static_cast<uint64_t>(ts.tv_sec) + kEpochDifference) * 10000000ULL + static_cast<uint64_t>(ts.tv_nsec) / 100;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(t & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
  return ft;
}

WIN32_FIND_DATAA Describe(const std::string& name, const struct stat& st) {
  WIN32_FIND_DATAA d;
  std::memset(&d, 0, sizeof(d));
  if (S_ISDIR(st.st_mode)) {
    d.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
  } else {
    d.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    if (IsReadOnlyMode(st.st_mode)) d.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    uint64_t size = static_cast<uint64_t>(st.st_size);
    d.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    d.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  }
  d.ftCreationTime = ToFileTime(st.st_ctim);
  d.ftLastAccessTime = ToFileTime(st.st_atim);
  d.ftLastWriteTime = ToFileTime(st.st_mtim);
  // Longer names are cut to leave room for the terminator, which the memset above has already put
  // in place.
  size_t n = std::min(name.size(), sizeof(d.cFileName) - 1);
  std::memcpy(d.cFileName, name.data(), n);
  return d;
}

// True when the host folder is the top of a drive, which lists no "." or "..".
bool IsDriveTop(const std::string& host_dir) {
  const std::string root = platform::WindowsRoot();
  if (host_dir.size() < root.size() + 2 || host_dir.compare(0, root.size(), root) != 0) return false;
  std::string rest = host_dir.substr(root.size());
  while (rest.size() > 2 && rest.back() == '/') rest.pop_back();
  // What remains after the root must be a slash and one letter: with root "/r", "/r/c" is a drive
  // top and "/r/c/windows" is not.
  return rest.size() == 2 && rest[0] == '/' && std::isalpha(static_cast<unsigned char>(rest[1]));
}

}  // namespace
}  // namespace platform::detail

using namespace platform::detail;

HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
  PLATFORM_MAYBE_FAIL(FindFirstFileA, INVALID_HANDLE_VALUE);
  if (lpFileName == nullptr || lpFindFileData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string spec = lpFileName;
  // Either slash separates. "C:\dir\*.txt" becomes folder "C:\dir\" and pattern "*.txt".
  const size_t cut = spec.find_last_of("\\/");
  std::string folder = cut == std::string::npos ? std::string() : spec.substr(0, cut + 1);
  std::string pattern = cut == std::string::npos ? spec : spec.substr(cut + 1);
  if (folder.empty() && pattern.size() >= 2 && pattern[1] == ':') {  // "C:name": the drive's top
    folder = pattern.substr(0, 2) + "\\";
    pattern = pattern.substr(2);
  }
  // Wildcards are accepted in the last component only.
  if (folder.find_first_of("*?") != std::string::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  // Reached when the argument ends in a separator or is a bare "C:".
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string host_dir = folder.empty() ? "." : HostPathOf(folder.c_str());
  while (host_dir.size() > 1 && host_dir.back() == '/') host_dir.pop_back();

  DIR* dir = ::opendir(host_dir.c_str());
  if (dir == nullptr) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrnoToWin32(errno));
    return INVALID_HANDLE_VALUE;
  }
  const bool drive_top = IsDriveTop(host_dir);
  std::vector<WIN32_FIND_DATAA> found;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    const bool dots = name == "." || name == "..";
    if (dots && drive_top) continue;
    if (!Matches(pattern, name)) continue;
    struct stat st;
    if (::stat((host_dir + "/" + name).c_str(), &st) != 0) continue;  // vanished, or a dangling link
    found.push_back(Describe(name, st));
  }
  ::closedir(dir);
  // A Find is therefore never built without entries, so entries[0] below exists.
  if (found.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // "." and ".." first, then names in case-insensitive order.
  std::sort(found.begin(), found.end(), [](const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) {
    auto rank = [](const char* n) { return std::strcmp(n, ".") == 0 ? 0 : std::strcmp(n, "..") == 0 ? 1 : 2; };
    int ra = rank(a.cFileName), rb = rank(b.cFileName);
    if (ra != rb) return ra < rb;
    int c = ::strcasecmp(a.cFileName, b.cFileName);
    // The host may hold both "A" and "a"; the exact comparison gives such pairs a fixed order.
    return c != 0 ? c < 0 : std::strcmp(a.cFileName, b.cFileName) < 0;
  });
  auto find = std::make_shared<Find>();
  find->entries = std::move(found);
  *lpFindFileData = find->entries[0];
  // Entry 0 has already been handed to the caller.
  find->next = 1;
  return AddHandle(std::move(find));
}

BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
  auto find = LookupHandleAs<Find>(hFindFile, ObjectKind::Find);
  if (!find) return FALSE;
  if (lpFindFileData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(find->lock);
  // The index stays at the end, so further calls keep failing the same way and leave the caller's
  // buffer untouched.
  if (find->next >= find->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *lpFindFileData = find->entries[find->next++];
  return TRUE;
}

BOOL WINAPI FindClose(HANDLE hFindFile) {
  // Checks the kind first, because RemoveHandle would close a handle to any kind of object.
  if (!LookupHandleAs<Find>(hFindFile, ObjectKind::Find)) return FALSE;
  return RemoveHandle(hFindFile) ? TRUE : FALSE;
}
