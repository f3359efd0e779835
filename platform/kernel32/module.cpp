// Modules: a module "X.DLL" is the shared object "X.so". Loading goes through
// dlopen (local binding, everything resolved at once); the exports are only
// what the module's generated export table lists, so binding by name and by
// ordinal behaves as the .def file says and never reaches a hidden symbol.
//
// An HMODULE is the address of the module's record below; the program itself
// has a record of its own, which never goes away.
#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel_object.h"
#include "module_internal.h"
#include "platform/module_exports.h"
#include "platform/windows_tree.h"

namespace platform::detail {
namespace {

typedef BOOL(WINAPI* DllMainProc)(HINSTANCE, DWORD, LPVOID);

struct Module {
  std::string host_path;  // as found
  std::string canonical;  // identity: the real path
  std::string file_name;  // last component of host_path
  void* dl = nullptr;     // null for data files and the program
  const PlatformExportTable* table = nullptr;
  bool data_file = false;
  bool program = false;
  unsigned refs = 0;
};

struct Registry {
  // Recursive: a DllMain may load or free other modules, as on Windows where
  // it runs under the loader lock.
  std::recursive_mutex lock;
  std::vector<std::unique_ptr<Module>> modules;
  std::unique_ptr<Module> program;
};

Registry& Modules() {
  static Registry* registry = new Registry;  // usable from any static destructor
  return *registry;
}

HMODULE ToHandle(Module* m) { return reinterpret_cast<HMODULE>(m); }

std::string ProgramPath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<size_t>(n));
}

std::string DirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out = real;
  std::free(real);
  return out;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The export table that the object behind `dl` itself defines (not one of its
// dependencies), or null.
const PlatformExportTable* OwnTable(void* dl) {
  void* sym = ::dlsym(dl, "platform_export_table");
  if (sym == nullptr) return nullptr;
  link_map* own = nullptr;
  if (::dlinfo(dl, RTLD_DI_LINKMAP, &own) != 0 || own == nullptr) return nullptr;
  Dl_info info;
  link_map* where = nullptr;
  if (::dladdr1(sym, &info, reinterpret_cast<void**>(&where), RTLD_DL_LINKMAP) == 0) return nullptr;
  if (where != own) return nullptr;
  auto table_of = reinterpret_cast<PlatformExportTableProc>(sym);
  return table_of();
}

Module* Program() {
  Registry& r = Modules();
  if (!r.program) {
    auto m = std::make_unique<Module>();
    m->host_path = ProgramPath();
    m->canonical = RealPath(m->host_path);
    m->file_name = BaseName(m->host_path);
    m->program = true;
    m->refs = 1;
    // Programs built with an export list carry a table of their own.
    if (void* self = ::dlopen(nullptr, RTLD_NOW)) m->table = OwnTable(self);
    r.program = std::move(m);
  }
  return r.program.get();
}

// Null module handles name the program, as on Windows.
Module* Find(HMODULE h) {
  Registry& r = Modules();
  if (h == nullptr) return Program();
  if (r.program && ToHandle(r.program.get()) == h) return r.program.get();
  for (auto& m : r.modules) {
    if (ToHandle(m.get()) == h) return m.get();
  }
  return nullptr;
}

bool EndsWithNoCase(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && ::strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// Windows appends ".DLL" to a name without extension (a trailing dot means
// "no extension, as is"); ".DLL" stands for the host's ".so".
std::string HostFileName(std::string name) {
  if (!name.empty() && name.back() == '.') {
    name.pop_back();
    return name;
  }
  if (EndsWithNoCase(name, ".dll")) return name.substr(0, name.size() - 4) + ".so";
  if (name.find('.') == std::string::npos) return name + ".so";
  return name;
}

// The file `name` in `dir`, matched ignoring case; empty when absent.
std::string FindInDir(const std::string& dir, const std::string& name) {
  std::string exact = dir + "/" + name;
  if (IsRegularFile(exact)) return exact;
  if (DIR* d = ::opendir(dir.c_str())) {
    std::string found;
    while (dirent* e = ::readdir(d)) {
      if (::strcasecmp(e->d_name, name.c_str()) == 0 && IsRegularFile(dir + "/" + e->d_name)) {
        found = dir + "/" + e->d_name;
        break;
      }
    }
    ::closedir(d);
    return found;
  }
  return std::string();
}

bool HasSeparator(const std::string& s) { return s.find_first_of("\\/") != std::string::npos; }

// The host file a LoadLibrary name refers to, or empty.
std::string Locate(const std::string& name) {
  const std::string base = HostFileName(BaseName(name));
  if (HasSeparator(name)) {
    std::string dir_part = name.substr(0, name.find_last_of("\\/") + 1);
    std::string host = platform::ToHostPath(dir_part + base);
    if (IsRegularFile(host)) return host;
    return FindInDir(DirName(host), BaseName(host));
  }
  // The program's folder, the system directory, the Windows directory, the
  // current folder: Windows' search order for a bare name.
  const std::string dirs[] = {DirName(ProgramPath()), platform::ToHostPath("C:\\WINDOWS\\SYSTEM32"),
                              platform::ToHostPath("C:\\WINDOWS"), "."};
  for (const auto& dir : dirs) {
    std::string found = FindInDir(dir, base);
    if (!found.empty()) return found;
  }
  return std::string();
}

// True when the file is an ELF object this process can load.
bool IsLoadableObject(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ElfW(Ehdr) header;
  ssize_t n = ::read(fd, &header, sizeof(header));
  ::close(fd);
  if (n != static_cast<ssize_t>(sizeof(header))) return false;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return false;
#if defined(__LP64__)
  if (header.e_ident[EI_CLASS] != ELFCLASS64) return false;
#else
  if (header.e_ident[EI_CLASS] != ELFCLASS32) return false;
#endif
  return header.e_type == ET_DYN;
}

DllMainProc EntryPoint(const Module* m) {
  if (m->table == nullptr || m->table->dll_main == nullptr) return nullptr;
  return reinterpret_cast<DllMainProc>(m->table->dll_main);
}

void Unlink(Module* m) {
  Registry& r = Modules();
  for (auto it = r.modules.begin(); it != r.modules.end(); ++it) {
    if (it->get() == m) {
      std::unique_ptr<Module> doomed = std::move(*it);
      r.modules.erase(it);
      if (doomed->dl != nullptr) ::dlclose(doomed->dl);
      return;
    }
  }
}

HMODULE Load(LPCSTR file_name, HANDLE file, DWORD flags) {
  if (file_name == nullptr || file != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const DWORD supported = LOAD_LIBRARY_AS_DATAFILE | LOAD_WITH_ALTERED_SEARCH_PATH;
  if ((flags & ~supported) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const bool data_file = (flags & LOAD_LIBRARY_AS_DATAFILE) != 0;
  const std::string name = file_name;

  Registry& r = Modules();
  std::lock_guard<std::recursive_mutex> guard(r.lock);

  // A bare name of a module already loaded is that module, from whichever
  // folder it came (Win32's search looks at the loaded modules first).
  if (!name.empty() && !HasSeparator(name)) {
    const std::string base = HostFileName(name);
    for (auto& m : r.modules) {
      if (::strcasecmp(m->file_name.c_str(), base.c_str()) == 0 && (data_file || !m->data_file)) {
        ++m->refs;
        return ToHandle(m.get());
      }
    }
  }

  std::string path = name.empty() ? std::string() : Locate(name);
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  const std::string canonical = RealPath(path);

  // A module already in the process is shared; a data-file request is served
  // by an image already loaded, as its resources are the same.
  for (auto& m : r.modules) {
    if (m->canonical == canonical && (data_file || !m->data_file)) {
      ++m->refs;
      return ToHandle(m.get());
    }
  }

  auto m = std::make_unique<Module>();
  m->host_path = path;
  m->canonical = canonical;
  m->file_name = BaseName(path);
  m->data_file = data_file;
  m->refs = 1;

  if (data_file) {
    // Only the file's resources are used: nothing is mapped for execution.
    if (::access(path.c_str(), R_OK) != 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    Module* raw = m.get();
    r.modules.push_back(std::move(m));
    return ToHandle(raw);
  }

  if (!IsLoadableObject(path)) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  void* dl = ::dlopen(path.c_str(), RTLD_LOCAL | RTLD_NOW);
  if (dl == nullptr) {
    // A loadable object that will not load lacks one of its dependencies.
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  for (auto& other : r.modules) {
    if (other->dl == dl) {  // the same object under another name (a link)
      ::dlclose(dl);
      ++other->refs;
      return ToHandle(other.get());
    }
  }
  m->dl = dl;
  m->table = OwnTable(dl);
  Module* raw = m.get();
  r.modules.push_back(std::move(m));

  if (DllMainProc entry = EntryPoint(raw)) {
    if (!entry(reinterpret_cast<HINSTANCE>(raw), DLL_PROCESS_ATTACH, nullptr)) {
      // Windows tells the module it is leaving, then unloads it.
      entry(reinterpret_cast<HINSTANCE>(raw), DLL_PROCESS_DETACH, nullptr);
      Unlink(raw);
      SetLastError(ERROR_DLL_INIT_FAILED);
      return nullptr;
    }
  }
  return ToHandle(raw);
}

// Win32 path of a host file inside the Windows tree ("C:\..."), or the host
// path itself.
std::string DisplayPath(const std::string& host) {
  for (const std::string& root : {platform::WindowsRoot(), RealPath(platform::WindowsRoot())}) {
    if (root.empty() || host.size() < root.size() + 3 || host.compare(0, root.size(), root) != 0) continue;
    if (host[root.size()] != '/') continue;
    char drive = host[root.size() + 1];
    if (!((drive >= 'a' && drive <= 'z') || (drive >= 'A' && drive <= 'Z'))) continue;
    if (host.size() > root.size() + 2 && host[root.size() + 2] != '/') continue;
    std::string out(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive))));
    out += ":";
    for (size_t i = root.size() + 2; i < host.size(); ++i) out += host[i] == '/' ? '\\' : host[i];
    if (out.size() == 2) out += '\\';
    return out;
  }
  return host;
}

}  // namespace

std::string ModuleHostPath(HMODULE module) {
  Registry& r = Modules();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  Module* m = Find(module);
  if (m == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return std::string();
  }
  return m->host_path;
}

bool IsDataFileModule(HMODULE module) {
  Registry& r = Modules();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  Module* m = Find(module);
  if (m == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return m->data_file;
}

}  // namespace platform::detail

using namespace platform::detail;

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
  PLATFORM_MAYBE_FAIL(LoadLibraryA, nullptr);
  return Load(lpLibFileName, nullptr, 0);
}

HMODULE WINAPI LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
  PLATFORM_MAYBE_FAIL(LoadLibraryExA, nullptr);
  return Load(lpLibFileName, hFile, dwFlags);
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  Registry& r = Modules();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  Module* m = hLibModule == nullptr ? nullptr : Find(hLibModule);
  if (m == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (m->program) return TRUE;  // the program stays
  if (--m->refs > 0) return TRUE;
  if (DllMainProc entry = EntryPoint(m)) {
    if (!m->data_file) entry(reinterpret_cast<HINSTANCE>(m), DLL_PROCESS_DETACH, nullptr);
  }
  Unlink(m);
  return TRUE;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
  Registry& r = Modules();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  if (lpModuleName == nullptr) return ToHandle(Program());
  const std::string name = lpModuleName;
  if (HasSeparator(name)) {
    std::string dir_part = name.substr(0, name.find_last_of("\\/") + 1);
    const std::string canonical = RealPath(platform::ToHostPath(dir_part + HostFileName(BaseName(name))));
    for (auto& m : r.modules) {
      if (!m->data_file && ::strcasecmp(m->canonical.c_str(), canonical.c_str()) == 0) return ToHandle(m.get());
    }
    if (::strcasecmp(Program()->canonical.c_str(), canonical.c_str()) == 0) return ToHandle(Program());
  } else {
    const std::string base = HostFileName(name);
    for (auto& m : r.modules) {
      if (!m->data_file && ::strcasecmp(m->file_name.c_str(), base.c_str()) == 0) return ToHandle(m.get());
    }
    Module* program = Program();
    if (::strcasecmp(program->file_name.c_str(), name.c_str()) == 0) return ToHandle(program);
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  std::string path;
  {
    Registry& r = Modules();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    Module* m = Find(hModule);
    if (m == nullptr) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    path = DisplayPath(m->host_path);
  }
  if (nSize == 0 || lpFilename == nullptr) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() + 1 > nSize) {
    // Truncated to nSize characters including the terminating null.
    std::memcpy(lpFilename, path.data(), nSize - 1);
    lpFilename[nSize - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::memcpy(lpFilename, path.c_str(), path.size() + 1);
  // Success leaves ERROR_SUCCESS, so that a whole name is told from a cut one.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  Registry& r = Modules();
  std::lock_guard<std::recursive_mutex> guard(r.lock);
  Module* m = Find(hModule);
  if (m == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (m->data_file || m->table == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  const bool by_ordinal = IS_INTRESOURCE(lpProcName);
  const unsigned ordinal = by_ordinal ? LOWORD(lpProcName) : 0;
  for (unsigned i = 0; i < m->table->count; ++i) {
    const PlatformExportEntry& e = m->table->entries[i];
    if (e.address == nullptr) continue;
    bool match = by_ordinal ? (ordinal != 0 && e.ordinal == ordinal)
                            : (e.by_name != 0 && e.name != nullptr && std::strcmp(e.name, lpProcName) == 0);
    if (match) return reinterpret_cast<FARPROC>(e.address);
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}
