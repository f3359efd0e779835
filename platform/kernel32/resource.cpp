// Resources on Linux: the resource pack in the module file's ".rsrc"
// section (see resource_pack.h), read from the file on first use, for a
// module loaded normally or as a data file alike. Packs stay in memory until
// the process ends, so resource pointers stay valid however modules come and
// go; a module file that changes on disk is read again.
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "kernel_object.h"
#include "module_internal.h"
#include "platform/testing.h"
#include "resource_pack.h"

namespace {

namespace res = platform::resources;

struct LoadedPack {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  bool valid = false;  // false: no resource section or a malformed one
  res::Pack pack;
};

struct ResourceCache {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<LoadedPack>> by_path;
  std::vector<std::shared_ptr<LoadedPack>> retired;  // replaced packs stay readable
  std::unordered_set<const res::PackEntry*> entries;  // every HRSRC handed out
};

ResourceCache& Cache() {
  static ResourceCache* c = new ResourceCache;
  return *c;
}

std::string ModulePath(HMODULE module) {
  if (module == nullptr) return "/proc/self/exe";  // the program itself
  return platform::detail::ModuleHostPath(module);  // empty, ERROR_INVALID_HANDLE, when unknown
}

// The pack of a module file, read now if it is new or changed.
std::shared_ptr<LoadedPack> PackOf(ResourceCache& c, const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  auto& slot = c.by_path[path];
  if (slot && slot->dev == st.st_dev && slot->ino == st.st_ino && slot->size == st.st_size &&
      slot->mtime.tv_sec == st.st_mtim.tv_sec && slot->mtime.tv_nsec == st.st_mtim.tv_nsec)
    return slot;
  auto fresh = std::make_shared<LoadedPack>();
  fresh->dev = st.st_dev;
  fresh->ino = st.st_ino;
  fresh->size = st.st_size;
  fresh->mtime = st.st_mtim;
  std::vector<uint8_t> bytes;
  bool found = false;
  std::string error;
  if (!res::ReadElfSection(path, res::kSectionName, &bytes, &found, &error)) {
    std::fprintf(stderr, "resources: %s\n", error.c_str());
  } else if (found) {
    fresh->valid = res::ParsePack(std::move(bytes), &fresh->pack, &error);
    if (!fresh->valid) std::fprintf(stderr, "resources: %s: %s\n", path.c_str(), error.c_str());
  }
  if (slot) c.retired.push_back(slot);
  slot = fresh;
  return slot;
}

bool IdFromArgument(LPCSTR arg, res::ResourceId* id) {
  if (arg == nullptr) return false;
  if (IS_INTRESOURCE(arg)) {
    WORD n = LOWORD(reinterpret_cast<ULONG_PTR>(arg));
    if (n == 0) return false;
    *id = res::ResourceId::Number(n);
    return true;
  }
  if (*arg == '\0') return false;
  *id = res::ResourceId::Name(arg);
  return true;
}

const res::PackEntry* Validate(HRSRC h) {
  const auto* entry = reinterpret_cast<const res::PackEntry*>(h);
  ResourceCache& c = Cache();
  std::lock_guard<std::mutex> guard(c.lock);
  if (entry == nullptr || c.entries.count(entry) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return entry;
}

// The pack that holds an entry (entries point into their pack's vector).
const uint8_t* DataOf(const res::PackEntry* entry) {
  ResourceCache& c = Cache();
  std::lock_guard<std::mutex> guard(c.lock);
  auto holds = [&](const std::shared_ptr<LoadedPack>& p) {
    const auto& v = p->pack.entries;
    return !v.empty() && entry >= v.data() && entry < v.data() + v.size();
  };
  for (const auto& [path, p] : c.by_path) {
    if (p && holds(p)) return p->pack.bytes.data() + entry->offset;
  }
  for (const auto& p : c.retired) {
    if (holds(p)) return p->pack.bytes.data() + entry->offset;
  }
  return nullptr;
}

}  // namespace

HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
  PLATFORM_MAYBE_FAIL(FindResourceA, nullptr);
  res::ResourceId type, name;
  if (!IdFromArgument(lpType, &type)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  if (!IdFromArgument(lpName, &name)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  std::string path = ModulePath(hModule);
  if (path.empty()) {
    // Win32 looks for the resource section of whatever the handle points
    // at: a handle that is no module has none.
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  ResourceCache& c = Cache();
  std::lock_guard<std::mutex> guard(c.lock);
  auto pack = PackOf(c, path);
  if (!pack) return nullptr;
  if (!pack->valid) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  bool type_seen = false;
  for (const auto& e : pack->pack.entries) {
    if (!(e.type == type)) continue;
    type_seen = true;
    if (e.name == name) {
      c.entries.insert(&e);
      return reinterpret_cast<HRSRC>(const_cast<res::PackEntry*>(&e));
    }
  }
  SetLastError(type_seen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC hResInfo) {
  PLATFORM_MAYBE_FAIL(LoadResource, nullptr);
  const res::PackEntry* entry = Validate(hResInfo);
  if (entry == nullptr) return nullptr;
  const uint8_t* data = DataOf(entry);
  if (data == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return const_cast<uint8_t*>(data);  // the data itself, as on Win32
}

LPVOID WINAPI LockResource(HGLOBAL hResData) { return hResData; }

DWORD WINAPI SizeofResource(HMODULE, HRSRC hResInfo) {
  const res::PackEntry* entry = Validate(hResInfo);
  return entry != nullptr ? entry->size : 0;
}

// Obsolete on Win32, where it does nothing and answers FALSE.
BOOL WINAPI FreeResource(HGLOBAL) { return FALSE; }

namespace platform::testing {

void DropResourcePacks() {
  ResourceCache& c = Cache();
  std::lock_guard<std::mutex> guard(c.lock);
  c.by_path.clear();
  c.retired.clear();
  c.entries.clear();
}

}  // namespace platform::testing
