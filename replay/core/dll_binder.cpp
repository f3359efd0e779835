/*
 * Loads a module from its system path and binds its ordinals when Proc is first called, taking the
 * name and the ordinal list from virtual methods.
 */
#include "dll_binder.h"

#include "replay_exception.h"
#include "system_path.h"

namespace tessaril {

std::string DllBinder::ModuleName() { return std::string(); }

const uint16_t* DllBinder::OrdinalList(size_t& count) {
  static constexpr uint16_t kNone[] = {0};
  count = 1;
  return kNone;
}

void DllBinder::Load() {
  if (module_) return;
  const std::string name = ModuleName();
  char path[MAX_PATH];
  if (!SystemModulePath(name.c_str(), path)) throw ReplayException::InvalidHandle();
  size_t count = 0;
  const uint16_t* ordinals = OrdinalList(count);
  std::unique_ptr<FARPROC[]> procs(new FARPROC[count]());
  HMODULE module = LoadLibraryA(path);
  if (!module) throw ReplayException::InvalidHandle();
  // The members are set before the loop so that Unload can release the module if an ordinal is
  // missing. The table is allocated before LoadLibraryA, so a failed allocation leaves no module
  // loaded.
  module_ = module;
  procs_ = std::move(procs);
  count_ = count;
  for (size_t i = 0; i < count; ++i) {
    procs_[i] = GetProcAddress(module_, MAKEINTRESOURCEA(ordinals[i]));
    if (!procs_[i]) {
      Unload();
      throw ReplayException::InvalidPtr();
    }
  }
}

// Can be called repeatedly.
void DllBinder::Unload() noexcept {
  procs_.reset();
  count_ = 0;
  if (module_) {
    FreeLibrary(module_);
    module_ = nullptr;
  }
}

FARPROC DllBinder::Proc(size_t index) {
  if (!module_) Load();
  if (index >= count_) throw ReplayException::OutOfRange();
  return procs_[index];
}

DllBinder::~DllBinder() { Unload(); }

}  // namespace tessaril
