// Starting programs. A process object is signalled when its program ends; a
// thread of ours waits for the child (so it never lingers as a zombie) and
// keeps its exit code. The command line reaches the program split by the
// Windows C runtime's rules, so that a program sees the arguments it would
// see on Windows.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "file_internal.h"
#include "kernel_object.h"

extern char** environ;

namespace platform::detail {
namespace {

class Process final : public Waitable {
 public:
  explicit Process(pid_t pid) : Waitable(ObjectKind::Process), pid_(pid) {}

  bool IsSignaled(DWORD) const override { return ended_; }

  void Reap() {
    int status = 0;
    pid_t got;
    do {
      got = ::waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    DWORD code = 0;
    if (got == pid_ && WIFEXITED(status)) {
      code = static_cast<DWORD>(WEXITSTATUS(status));
    } else if (got == pid_ && WIFSIGNALED(status)) {
      code = 128u + static_cast<DWORD>(WTERMSIG(status));
    }
    {
      std::lock_guard<std::mutex> guard(WaitLock());
      exit_code_ = code;
      ended_ = true;
    }
    NotifyWaiters();
  }

  DWORD ExitCode() {
    std::lock_guard<std::mutex> guard(WaitLock());
    return ended_ ? exit_code_ : static_cast<DWORD>(STILL_ACTIVE);
  }

 private:
  const pid_t pid_;
  // Guarded by WaitLock().
  bool ended_ = false;
  DWORD exit_code_ = 0;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The host file a program name names, as Win32 takes it: the name as it is,
// no extension assumed.
std::string LocateProgram(const std::string& name, DWORD* error) {
  std::string host = HostPathOf(name.c_str());
  if (IsRegularFile(host)) return host;
  *error = MissingFileError(host);
  return std::string();
}

// The Windows C runtime's split of a command line: the program name first
// (quotes group, backslashes are plain), then the arguments (blanks separate;
// quotes group; 2n backslashes before a quote give n and the quote groups,
// 2n + 1 give n and a plain quote; "" inside quotes is a plain quote).
std::vector<std::string> SplitCommandLine(const char* line) {
  std::vector<std::string> args;
  const char* p = line;
  std::string arg;
  bool quoted = false;
  while (*p && (quoted || !IsBlank(*p))) {
    if (*p == '"') {
      quoted = !quoted;
    } else {
      arg += *p;
    }
    ++p;
  }
  args.push_back(arg);
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (*p == '\0') break;
    arg.clear();
    quoted = false;
    while (*p && (quoted || !IsBlank(*p))) {
      if (*p == '\\') {
        size_t slashes = 0;
        while (*p == '\\') {
          ++slashes;
          ++p;
        }
        if (*p == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2) {
            arg += '"';
            ++p;
          }
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (*p == '"') {
        if (quoted && p[1] == '"') {
          arg += '"';
          p += 2;
          continue;
        }
        quoted = !quoted;
        ++p;
        continue;
      }
      arg += *p++;
    }
    args.push_back(arg);
  }
  return args;
}

bool NamesFile(const std::string& path) { return IsRegularFile(HostPathOf(path.c_str())); }

std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  if (last == '\\' || last == '/') return folder + name;
  return folder + (folder[0] == '/' ? "/" : "\\") + name;
}

std::string HostFolderOfProgram() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return std::string();
  const std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.find_last_of('/'));
}

// The folders a search without its own path looks in, in Win32's order:
// the program's, the current one, the system directory, the 16-bit system
// directory, the Windows directory, then those of PATH.
std::vector<std::string> SearchFolders() {
  std::vector<std::string> folders;
  folders.push_back(HostFolderOfProgram());
  char here[PATH_MAX];
  if (::getcwd(here, sizeof(here))) folders.push_back(here);
  char system[MAX_PATH] = {}, windows[MAX_PATH] = {};
  GetSystemDirectoryA(system, sizeof(system));
  GetWindowsDirectoryA(windows, sizeof(windows));
  folders.push_back(system);
  folders.push_back(std::string(windows) + "\\SYSTEM");
  folders.push_back(windows);
  const DWORD size = GetEnvironmentVariableA("PATH", nullptr, 0);
  if (size > 0) {
    std::string path(size, '\0');
    const DWORD got = GetEnvironmentVariableA("PATH", path.data(), size);
    path.resize(got < size ? got : 0);
    for (size_t at = 0; at <= path.size();) {
      size_t end = path.find(';', at);
      if (end == std::string::npos) end = path.size();
      if (end > at) folders.push_back(path.substr(at, end - at));
      at = end + 1;
    }
  }
  return folders;
}

}  // namespace
}  // namespace platform::detail

using namespace platform::detail;

DWORD WINAPI SearchPathA(LPCSTR lpPath, LPCSTR lpFileName, LPCSTR lpExtension, DWORD nBufferLength, LPSTR lpBuffer,
                         LPSTR* lpFilePart) {
  if (lpFileName == nullptr || *lpFileName == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string name = lpFileName;
  const size_t cut = name.find_last_of("\\/");
  const std::string file = cut == std::string::npos ? name : name.substr(cut + 1);
  // The extension is added only to a name that has none.
  if (lpExtension && *lpExtension && file.find('.') == std::string::npos) name += lpExtension;
  std::vector<std::string> candidates;
  if (cut != std::string::npos || (name.size() >= 2 && name[1] == ':')) {
    candidates.push_back(name);  // a name with a folder is looked at there only
  } else if (lpPath) {
    const std::string path = lpPath;
    for (size_t at = 0; at <= path.size();) {
      size_t end = path.find(';', at);
      if (end == std::string::npos) end = path.size();
      if (end > at) candidates.push_back(Joined(path.substr(at, end - at), name));
      at = end + 1;
    }
  } else {
    for (const std::string& folder : SearchFolders())
      if (!folder.empty()) candidates.push_back(Joined(folder, name));
  }
  for (const std::string& found : candidates) {
    if (!NamesFile(found)) continue;
    const DWORD length = static_cast<DWORD>(found.size());
    if (lpBuffer == nullptr || nBufferLength < length + 1) return length + 1;
    std::memcpy(lpBuffer, found.c_str(), length + 1);
    if (lpFilePart) *lpFilePart = lpBuffer + (found.find_last_of("\\/") + 1);
    return length;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return 0;
}

BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                           LPSECURITY_ATTRIBUTES, BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment,
                           LPCSTR lpCurrentDirectory, LPSTARTUPINFOA lpStartupInfo,
                           LPPROCESS_INFORMATION lpProcessInformation) {
  if (lpApplicationName == nullptr || *lpApplicationName == '\0' || lpStartupInfo == nullptr ||
      lpProcessInformation == nullptr || bInheritHandles || dwCreationFlags != 0 || lpEnvironment != nullptr ||
      lpCurrentDirectory != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PLATFORM_MAYBE_FAIL(CreateProcessA, FALSE);
  DWORD error = ERROR_FILE_NOT_FOUND;
  const std::string program = LocateProgram(lpApplicationName, &error);
  if (program.empty()) {
    SetLastError(error);
    return FALSE;
  }
  if (::access(program.c_str(), X_OK) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::vector<std::string> args =
      lpCommandLine ? SplitCommandLine(lpCommandLine) : std::vector<std::string>{lpApplicationName};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    SetLastError(rc == ENOEXEC ? static_cast<DWORD>(ERROR_BAD_EXE_FORMAT) : ErrnoToWin32(rc));
    return FALSE;
  }
  auto process = std::make_shared<Process>(pid);
  std::thread([process] { process->Reap(); }).detach();
  lpProcessInformation->hProcess = AddHandle(process);
  lpProcessInformation->hThread = AddHandle(process);
  lpProcessInformation->dwProcessId = static_cast<DWORD>(pid);
  lpProcessInformation->dwThreadId = static_cast<DWORD>(pid);
  return TRUE;
}

BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  auto process = LookupHandleAs<Process>(hProcess, ObjectKind::Process);
  if (!process) return FALSE;
  if (lpExitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpExitCode = process->ExitCode();
  return TRUE;
}
