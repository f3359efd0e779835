// The registry over one REGEDIT4 text file, <root>/registry.reg.
//
// The file is read at first use and again whenever it changes on disk. Every
// change runs under an exclusive flock on <root>/registry.reg.lock: the file
// is re-read, the change applied, and the whole file written to a temporary
// name and renamed over the old one. Readers therefore always see a complete
// file, and two processes that change values never lose one another's.
//
// Open keys are remembered by path, so a handle whose key another process
// deleted reports ERROR_KEY_DELETED.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "../kernel32/kernel_object.h"
#include "platform/testing.h"
#include "registry_store.h"

namespace {

using platform::registry::Key;
using platform::registry::kRootCount;
using platform::registry::Tree;
using platform::registry::Value;

// Holds a path instead of a Key pointer because Refresh replaces the whole tree; a stored pointer
// would dangle, so Walk looks the key up again on each call.
struct OpenKey {
  int root;
  std::vector<std::string> path;
  // The rights asked for at open, stored as given; Enter tests them when a call needs some.
  REGSAM access;
};

// Tells whether the file is still the one last read. A rename over it brings another inode, and
// ctime shows a rewrite even if size and mtime were put back.
struct FileIdentity {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  bool operator==(const FileIdentity& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

// The state of the whole process. `lock` guards the other members, and Key pointers into `tree`
// may be used only while it is held.
struct Registry {
  std::mutex lock;
  bool loaded = false;
  // The last parse failed. Together with `loaded` it lets Refresh answer ERROR_BADDB for an
  // unchanged bad file without parsing it again.
  bool corrupt = false;
  std::string file;
  FileIdentity identity;
  Tree tree;
  std::unordered_map<uintptr_t, OpenKey> handles;
  // Counts up by 4 and is not wound back on close, so a stale handle is reported as invalid
  // instead of reaching a newer key.
  uintptr_t next_handle = 0x40;
};

Registry& State() {
  static Registry* r = new Registry;  // usable from static destructors of other modules
  return *r;
}

std::string RegistryFile() { return platform::WindowsRoot() + "/registry.reg"; }

FileIdentity Identify(const std::string& path) {
  FileIdentity id;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return id;
  id.exists = true;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtime = st.st_mtim;
  id.ctime = st.st_ctim;
  return id;
}

// A file that does not exist counts as success and leaves `*out` as it was, which covers a file
// that vanishes between stat and open.
bool ReadWholeFile(const std::string& path, std::string* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return errno == ENOENT;
  out->clear();
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  // fread returns 0 both at end of file and on an error; only ferror tells them apart.
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Brings the tree up to date with the file. `force` re-reads even an
// unchanged-looking file (a writer must see every earlier change).
LONG Refresh(Registry& r, bool force) {
  std::string file = RegistryFile();
  // Taken before the file is read. If the file is replaced in between, the older identity is
  // recorded and the next Refresh reads again; the other order could pair old text with the new
  // identity and miss the change.
  FileIdentity id = Identify(file);
  if (!force && r.loaded && r.file == file && r.identity == id) return r.corrupt ? ERROR_BADDB : ERROR_SUCCESS;
  // Parsing goes into a separate tree, so a failed parse leaves `r.tree` untouched. With no file
  // it stays empty, and the registry is then simply empty.
  Tree fresh;
  if (id.exists) {
    std::string text, error;
    if (!ReadWholeFile(file, &text)) return ERROR_CANTREAD;
    if (!platform::registry::Parse(text, &fresh, &error)) {
      // Printed when the file turns bad, not again on every call while it stays bad.
      if (!r.corrupt || r.file != file) std::fprintf(stderr, "registry file %s: %s\n", file.c_str(), error.c_str());
      r.loaded = true;
      r.corrupt = true;
      r.file = file;
      // Recorded on failure too, so that only a changed file, or a forced refresh, is parsed
      // again.
      r.identity = id;
      return ERROR_BADDB;
    }
  }
  // Destroys the old keys, so no Key pointer may be kept across a Refresh.
  r.tree = std::move(fresh);
  r.loaded = true;
  r.corrupt = false;
  r.file = file;
  r.identity = id;
  return ERROR_SUCCESS;
}

// The cross-process writer lock.
class WriterLock {
 public:
  // Blocks until the lock is free. The lock sits on a file of its own because Save renames a new
  // file over the registry, and a flock on the old one would stay with the replaced inode. Writers
  // take it before Enter locks the mutex; mixing the two orders could deadlock two threads.
  explicit WriterLock(const std::string& registry_file) {
    fd_ = ::open((registry_file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      // A signal only interrupts the wait, so it is retried; any other error leaves held() false,
      // which callers must check before changing anything.
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~WriterLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the flock
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Needs the WriterLock and the state mutex held. The temporary file lies beside the registry file,
// so the rename stays within one directory and swaps the file in one step. The process id is
// enough to name it because only one writer runs at a time.
LONG Save(Registry& r) {
  std::string text = platform::registry::Format(r.tree);
  std::string temp = r.file + ".tmp." + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // write may take only part of the text, so the loop continues from `done`; a return of 0
    // counts as failure, or the loop might never end.
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // close can report a delayed write error, so its result is checked before the rename puts the
  // file in place.
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), r.file.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temp.c_str());
    r.loaded = false;  // memory may hold a change the file lacks: re-read next time
    return ERROR_CANTWRITE;
  }
  // Records our own write, so the next Refresh does not read back what memory already holds.
  r.identity = Identify(r.file);
  return ERROR_SUCCESS;
}

// Gives the index into Tree::roots, or -1 for any other handle, which Resolve then looks up in the
// handle table.
int PredefinedRoot(HKEY h) {
  if (h == HKEY_LOCAL_MACHINE) return 0;
  if (h == HKEY_CURRENT_USER) return 1;
  if (h == HKEY_USERS) return 2;
  if (h == HKEY_DYN_DATA) return 3;
  return -1;
}

// Predefined roots need no table entry: they get an empty path and full access. The result is a
// copy, so it does not depend on the table afterwards.
LONG Resolve(Registry& r, HKEY h, OpenKey* out) {
  int root = PredefinedRoot(h);
  if (root >= 0) {
    *out = OpenKey{root, {}, KEY_ALL_ACCESS};
    return ERROR_SUCCESS;
  }
  auto it = r.handles.find(reinterpret_cast<uintptr_t>(h));
  if (it == r.handles.end()) return ERROR_INVALID_HANDLE;
  *out = it->second;
  return ERROR_SUCCESS;
}

// An empty path gives the root itself; null means some part of the path no longer exists.
Key* Walk(Registry& r, const OpenKey& k) {
  Key* key = &r.tree.roots[k.root];
  for (const auto& part : k.path) {
    key = key->Find(part);
    if (key == nullptr) return nullptr;
  }
  return key;
}

// Splits a subkey path; a leading backslash is refused as Win32 does.
LONG SplitPath(LPCSTR sub, std::vector<std::string>* parts) {
  parts->clear();
  if (sub == nullptr) return ERROR_SUCCESS;
  if (*sub == '\\') return ERROR_BAD_PATHNAME;
  std::string cur;
  for (const char* p = sub;; ++p) {
    if (*p == '\\' || *p == '\0') {
      // Empty parts are dropped, so doubled and trailing backslashes do no harm: "A\\B\" with two
      // backslashes in the middle gives {"A", "B"}. A null or empty path gives no parts, which
      // means the key itself.
      if (!cur.empty()) parts->push_back(cur);
      cur.clear();
      if (*p == '\0') break;
    } else {
      cur += *p;
    }
  }
  return ERROR_SUCCESS;
}

// The caller must hold the state mutex.
HKEY NewHandle(Registry& r, OpenKey key) {
  uintptr_t value = r.next_handle;
  r.next_handle += 4;
  r.handles.emplace(value, std::move(key));
  return reinterpret_cast<HKEY>(value);
}

// Everything a call on an open key needs: the state locked and up to date,
// the handle resolved to a live key with the access the call requires.
struct KeyAccess {
  // Held until the KeyAccess goes out of scope, on failure too, which keeps `key` valid for the
  // rest of the call.
  std::unique_lock<std::mutex> guard;
  OpenKey open;
  Key* key = nullptr;
  LONG status = ERROR_SUCCESS;
};

// Writers pass `force_refresh` and already hold the WriterLock, so their change is applied to the
// newest file. `key` is set only when `status` is ERROR_SUCCESS.
void Enter(KeyAccess* a, HKEY h, REGSAM needed, bool force_refresh) {
  Registry& r = State();
  a->guard = std::unique_lock<std::mutex>(r.lock);
  a->status = Refresh(r, force_refresh);
  if (a->status != ERROR_SUCCESS) return;
  a->status = Resolve(r, h, &a->open);
  if (a->status != ERROR_SUCCESS) return;
  // Every needed bit must be present. A handle opened with only KEY_QUERY_VALUE (1) and asked for
  // KEY_SET_VALUE (2) gives 1 & 2 = 0, which is not 2, so it is refused; `needed` 0 always passes.
  if ((a->open.access & needed) != needed) {
    a->status = ERROR_ACCESS_DENIED;
    return;
  }
  a->key = Walk(r, a->open);
  if (a->key == nullptr) a->status = ERROR_KEY_DELETED;
}

// `capacity` counts the NUL: a 5-character name needs 6. On ERROR_MORE_DATA the buffer is
// untouched.
LONG CopyName(const std::string& name, LPSTR buffer, DWORD capacity) {
  if (name.size() + 1 > capacity) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return ERROR_SUCCESS;
}

// For 1 s and 500 ns after the Unix epoch the result is 11644473601 * 10000000 + 5 =
// 116444736010000005, split into low and high halves.
FILETIME FileTimeOf(const timespec& t) {
  // 100-ns intervals since 1601-01-01; the Unix epoch is 11644473600 s later.
  ULONGLONG v = (static_cast<ULONGLONG>(t.tv_sec) + 11644473600ULL) * 10000000ULL +
                static_cast<ULONGLONG>(t.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

}  // namespace

// Lets a test make the named call fail: when MaybeFail says so, the enclosing function returns the
// last error. It stands before any lock is taken or state changed.
#define REG_MAYBE_FAIL(call)                                                      \
  do {                                                                            \
    if (::platform::detail::MaybeFail(#call)) return static_cast<LONG>(GetLastError()); \
  } while (0)

// Does not check `samDesired` against the parent handle; the rights are only stored with the new
// handle. A missing subkey gives ERROR_FILE_NOT_FOUND and is never created here.
LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  REG_MAYBE_FAIL(RegOpenKeyExA);
  std::vector<std::string> parts;
  if (LONG s = SplitPath(lpSubKey, &parts); s != ERROR_SUCCESS) return s;
  KeyAccess a;
  Enter(&a, hKey, 0, false);
  if (a.status != ERROR_SUCCESS) return a.status;
  Key* key = a.key;
  for (const auto& p : parts) {
    key = key->Find(p);
    if (key == nullptr) return ERROR_FILE_NOT_FOUND;
  }
  OpenKey opened{a.open.root, a.open.path, samDesired};
  // The new path is the parent's plus the parts: a handle on {"A"} opening "B\C" stores {"A", "B",
  // "C"}. The mutex is still held through `a` when the handle is added.
  opened.path.insert(opened.path.end(), parts.begin(), parts.end());
  *phkResult = NewHandle(State(), std::move(opened));
  return ERROR_SUCCESS;
}

LONG WINAPI RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  if (lpSubKey == nullptr || *lpSubKey == '\0') {
    // Documented: the same handle comes back.
    OpenKey ignored;
    // Checks only that the handle is known, not that its key still exists. Since no new handle is
    // made, closing the result closes the caller's own one.
    std::lock_guard<std::mutex> guard(State().lock);
    LONG s = Resolve(State(), hKey, &ignored);
    *phkResult = s == ERROR_SUCCESS ? hKey : nullptr;
    return s;
  }
  return RegOpenKeyExA(hKey, lpSubKey, 0, KEY_ALL_ACCESS, phkResult);
}

LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD dwOptions, REGSAM samDesired,
                            LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  // Volatile keys and the other options are not offered.
  if (dwOptions != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;
  REG_MAYBE_FAIL(RegCreateKeyExA);
  std::vector<std::string> parts;
  if (LONG s = SplitPath(lpSubKey, &parts); s != ERROR_SUCCESS) return s;
  Registry& r = State();
  // Held from before the re-read until after Save, so no other writer can slip in between the
  // lookup and the write.
  WriterLock writer(RegistryFile());
  if (!writer.held()) return ERROR_CANTWRITE;
  KeyAccess a;
  Enter(&a, hKey, 0, true);
  if (a.status != ERROR_SUCCESS) return a.status;
  Key* key = a.key;
  bool created = false;
  size_t i = 0;
  // Follows the part of the path that exists. For "A\B\C" with only A present it stops at i = 1
  // with `key` on A, and the loop below adds B and C.
  for (; i < parts.size(); ++i) {
    Key* child = key->Find(parts[i]);
    if (child == nullptr) break;
    key = child;
  }
  if (i < parts.size()) {
    // The right is tested only when something must be added; opening an existing path needs
    // neither it nor a write.
    if ((a.open.access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
    for (; i < parts.size(); ++i) key = key->FindOrAdd(parts[i], &created);
    if (LONG s = Save(r); s != ERROR_SUCCESS) return s;
  }
  OpenKey opened{a.open.root, a.open.path, samDesired};
  opened.path.insert(opened.path.end(), parts.begin(), parts.end());
  *phkResult = NewHandle(r, std::move(opened));
  if (lpdwDisposition != nullptr) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG WINAPI RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  if (lpSubKey == nullptr || *lpSubKey == '\0') return RegOpenKeyA(hKey, nullptr, phkResult);
  return RegCreateKeyExA(hKey, lpSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, phkResult,
                         nullptr);
}

LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                             LPDWORD lpcbData) {
  if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr)) return ERROR_INVALID_PARAMETER;
  REG_MAYBE_FAIL(RegQueryValueExA);
  KeyAccess a;
  Enter(&a, hKey, KEY_QUERY_VALUE, false);
  if (a.status != ERROR_SUCCESS) return a.status;
  // A null name means the unnamed default value, stored under "".
  Value* v = a.key->FindValue(lpValueName != nullptr ? lpValueName : "");
  if (v == nullptr) return ERROR_FILE_NOT_FOUND;
  // Set before the size check, so a caller told ERROR_MORE_DATA still learns the type.
  if (lpType != nullptr) *lpType = v->type;
  DWORD size = static_cast<DWORD>(v->data.size());
  if (lpcbData == nullptr) return ERROR_SUCCESS;
  if (lpData == nullptr) {
    *lpcbData = size;
    return ERROR_SUCCESS;
  }
  // A 10-byte value with a 4-byte buffer gives ERROR_MORE_DATA and a size of 10, and copies
  // nothing.
  if (*lpcbData < size) {
    *lpcbData = size;
    return ERROR_MORE_DATA;
  }
  // The data of an empty value may be a null pointer, which memcpy must not be given.
  if (size != 0) std::memcpy(lpData, v->data.data(), size);
  *lpcbData = size;
  return ERROR_SUCCESS;
}

LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  if (lpData == nullptr && cbData != 0) return ERROR_NOACCESS;
  REG_MAYBE_FAIL(RegSetValueExA);
  WriterLock writer(RegistryFile());
  if (!writer.held()) return ERROR_CANTWRITE;
  KeyAccess a;
  Enter(&a, hKey, KEY_SET_VALUE, true);
  if (a.status != ERROR_SUCCESS) return a.status;
  std::string name = lpValueName != nullptr ? lpValueName : "";
  Value* v = a.key->FindValue(name);
  if (v == nullptr) v = a.key->AddValue(name);
  v->type = dwType;
  // Stores the bytes as they come and adds no NUL, so `cbData` must count a string's terminator if
  // it is to be kept.
  v->data.assign(lpData, lpData + cbData);
  return Save(State());
}

LONG WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD, LPSTR lpClass,
                          LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  if (lpName == nullptr || lpcchName == nullptr) return ERROR_INVALID_PARAMETER;
  REG_MAYBE_FAIL(RegEnumKeyExA);
  KeyAccess a;
  Enter(&a, hKey, KEY_ENUMERATE_SUB_KEYS, false);
  if (a.status != ERROR_SUCCESS) return a.status;
  if (dwIndex >= a.key->subkeys.size()) return ERROR_NO_MORE_ITEMS;
  auto it = a.key->subkeys.begin();
  std::advance(it, dwIndex);
  // The name comes from the key, which keeps its spelling; the container files its entries under
  // the lower-case name.
  const std::string& name = it->second->name;
  if (LONG s = CopyName(name, lpName, *lpcchName); s != ERROR_SUCCESS) return s;
  *lpcchName = static_cast<DWORD>(name.size());
  if (lpClass != nullptr) {
    if (lpcchClass == nullptr || *lpcchClass < 1) return ERROR_MORE_DATA;
    *lpClass = '\0';
  }
  if (lpcchClass != nullptr) *lpcchClass = 0;
  // Single keys carry no time of their own, so each reports the modification time of the registry
  // file.
  if (lpftLastWriteTime != nullptr) *lpftLastWriteTime = FileTimeOf(State().identity.mtime);
  return ERROR_SUCCESS;
}

LONG WINAPI RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName) {
  // The A form takes the capacity by value, so the returned length goes into this local and is
  // dropped.
  DWORD cch = cchName;
  return RegEnumKeyExA(hKey, dwIndex, lpName, &cch, nullptr, nullptr, nullptr, nullptr);
}

LONG WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                          LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (lpValueName == nullptr || lpcchValueName == nullptr || lpReserved != nullptr ||
      (lpData != nullptr && lpcbData == nullptr))
    return ERROR_INVALID_PARAMETER;
  REG_MAYBE_FAIL(RegEnumValueA);
  KeyAccess a;
  Enter(&a, hKey, KEY_QUERY_VALUE, false);
  if (a.status != ERROR_SUCCESS) return a.status;
  if (dwIndex >= a.key->values.size()) return ERROR_NO_MORE_ITEMS;
  // The index is a position in the list; deleting a value moves the later ones down by one, so an
  // enumeration that deletes must allow for it.
  const Value& v = a.key->values[dwIndex];
  if (LONG s = CopyName(v.name, lpValueName, *lpcchValueName); s != ERROR_SUCCESS) return s;
  *lpcchValueName = static_cast<DWORD>(v.name.size());
  if (lpType != nullptr) *lpType = v.type;
  DWORD size = static_cast<DWORD>(v.data.size());
  if (lpcbData != nullptr) {
    if (lpData != nullptr) {
      // The name, its length and the type are already written when this reports that the data does
      // not fit.
      if (*lpcbData < size) {
        *lpcbData = size;
        return ERROR_MORE_DATA;
      }
      if (size != 0) std::memcpy(lpData, v.data.data(), size);
    }
    *lpcbData = size;
  }
  return ERROR_SUCCESS;
}

LONG WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  REG_MAYBE_FAIL(RegDeleteValueA);
  WriterLock writer(RegistryFile());
  if (!writer.held()) return ERROR_CANTWRITE;
  KeyAccess a;
  Enter(&a, hKey, KEY_SET_VALUE, true);
  if (a.status != ERROR_SUCCESS) return a.status;
  std::string lower = platform::registry::Lower(lpValueName != nullptr ? lpValueName : "");
  auto& values = a.key->values;
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (platform::registry::Lower(it->name) == lower) {
      // Erasing invalidates the iterator, so the function returns at once.
      values.erase(it);
      return Save(State());
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

LONG WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  if (lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
  REG_MAYBE_FAIL(RegDeleteKeyA);
  std::vector<std::string> parts;
  if (LONG s = SplitPath(lpSubKey, &parts); s != ERROR_SUCCESS) return s;
  WriterLock writer(RegistryFile());
  if (!writer.held()) return ERROR_CANTWRITE;
  KeyAccess a;
  Enter(&a, hKey, 0, true);
  if (a.status != ERROR_SUCCESS) return a.status;
  // The key to delete and its parent; "" names the open key itself.
  std::vector<std::string> full = a.open.path;
  full.insert(full.end(), parts.begin(), parts.end());
  if (full.empty()) return ERROR_ACCESS_DENIED;  // a root cannot be deleted
  Key* parent = &State().tree.roots[a.open.root];
  // Stops one part short to reach the parent: a handle on {"A"} with "B\C" gives {"A", "B", "C"},
  // so `parent` ends on B and `victim` is C.
  for (size_t i = 0; i + 1 < full.size(); ++i) {
    parent = parent->Find(full[i]);
    if (parent == nullptr) return ERROR_FILE_NOT_FOUND;
  }
  Key* victim = parent->Find(full.back());
  if (victim == nullptr) return ERROR_FILE_NOT_FOUND;
  if (!victim->subkeys.empty()) return ERROR_ACCESS_DENIED;  // NT deletes only leaf keys
  // Handles open on the key stay in the table; their next use fails in Walk unless the path has
  // been created again.
  parent->subkeys.erase(platform::registry::Lower(full.back()));
  return Save(State());
}

// Closing a predefined root does nothing and succeeds. The file is not consulted, so handles can
// be closed even while it is unreadable.
LONG WINAPI RegCloseKey(HKEY hKey) {
  if (PredefinedRoot(hKey) >= 0) return ERROR_SUCCESS;
  Registry& r = State();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.handles.erase(reinterpret_cast<uintptr_t>(hKey)) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

namespace platform::testing {

// Forces the next call to read the file again. The handle table is kept, so open handles go on
// working by path.
void DropRegistryCache() {
  Registry& r = State();
  std::lock_guard<std::mutex> guard(r.lock);
  r.loaded = false;
  r.corrupt = false;
  r.tree = Tree();
}

}  // namespace platform::testing
