/*
 * Loads modules by name, looks up their functions by ordinal and searches the resource modules for
 * tables. The base class owns the handle array, and its constructor either fills every entry or
 * frees everything and raises a failure, so a finished set has no gaps. The colour and engine
 * binders load one module through that base and then bind its functions before their constructor
 * ends.
 */
#include "module_binders.h"

#include <cstdio>
#include <cstring>

#include "helpers.h"
#include "raster_failure.h"

namespace brostain {

bool ModuleSet::ModulePath(const char* name, char (&path)[261]) {
  if (!name) return false;
  if (std::strchr(name, ':')) {
    const size_t n = std::strlen(name);
    // n leaves out the terminator, so the longest name that fits is 260 characters.
    if (n >= sizeof(path)) return false;
    std::memcpy(path, name, n + 1);
    return true;
  }
  char system[261];
  const UINT n = GetSystemDirectoryA(system, sizeof(system));
  // GetSystemDirectoryA gives 0 on failure and the needed size when the buffer is too small; both
  // are refused.
  if (n == 0 || n >= sizeof(system)) return false;
  const int written = std::snprintf(path, sizeof(path), "%s\\%s", system, name);
  // snprintf returns the length the whole path would have had, so a cut path shows up as 261 or
  // more.
  return written > 0 && static_cast<size_t>(written) < sizeof(path);
}

ModuleSet::ModuleSet(const char* const* names, int count) {
  if (count < 0 || (count > 0 && !names)) Fail(kIllegalParameterFailure);
  if (count == 0) return;
  handles_ = static_cast<HMODULE*>(Allocate(sizeof(HMODULE) * static_cast<size_t>(count)));
  if (!handles_) Fail(kMemoryAllocationFailure);
  count_ = count;
  for (int i = 0; i < count; ++i) {
    char path[261];
    HMODULE module = ModulePath(names[i], path) ? LoadLibraryA(path) : nullptr;
    if (!module) {
      // The destructor does not run for an object whose own constructor throws, so the modules
      // loaded so far are freed here. Entries not reached are still null from the zero-filled
      // allocation and FreeAll skips them.
      FreeAll();
      Fail(kLoadLibraryFailure);
    }
    handles_[i] = module;
  }
}

void ModuleSet::FreeAll() {
  for (int i = 0; i < count_; ++i) {
    if (handles_[i]) FreeLibrary(handles_[i]);
  }
  Release(handles_);
  handles_ = nullptr;
  count_ = 0;
}

ModuleSet::~ModuleSet() { FreeAll(); }

HMODULE ModuleSet::Module(int i) const {
  if (i < 1 || i > count_) return nullptr;
  return handles_[i - 1];
}

namespace {

// Binds ordinals first..last of the module into procs; false when one is
// missing.
bool BindRange(HMODULE module, int first, int last, FARPROC* procs) {
  for (int ordinal = first; ordinal <= last; ++ordinal) {
    // Slots count from the first ordinal, so with first = 501 ordinal 503 lands in procs[2]. The
    // loop stops at the first missing one and leaves later slots unset, so procs may be read only
    // after true.
    procs[ordinal - first] = module ? GetProcAddress(module, MAKEINTRESOURCEA(ordinal)) : nullptr;
    if (!procs[ordinal - first]) return false;
  }
  return true;
}

}  // namespace

ColourBinding::ColourBinding(const char* name) : ModuleSet(&name, 1) {
  FARPROC procs[8];
  // A throw here runs the base destructor, which frees the module.
  if (!BindRange(Module(1), 1, 8, procs)) Fail(kGetProcAddressFailure);
  cm_new = BoundAs<CmNewFn>(procs[0]);
  cm_set_resource = BoundAs<CmSetResourceFn>(procs[1]);
  cm_delete = BoundAs<CmDeleteFn>(procs[2]);
  cm_get_lut = BoundAs<CmGetLutFn>(procs[3]);
  halftone_new = BoundAs<HalftoneNewFn>(procs[4]);
  halftone_set_resource = BoundAs<HalftoneSetResourceFn>(procs[5]);
  halftone = BoundAs<HalftoneFn>(procs[6]);
  halftone_delete = BoundAs<HalftoneDeleteFn>(procs[7]);
}

EngineBinding::EngineBinding(const char* name) : ModuleSet(&name, 1) {
  FARPROC procs[engine_ordinal::kLast - engine_ordinal::kFirst + 1];
  if (!BindRange(Module(1), engine_ordinal::kFirst, engine_ordinal::kLast, procs)) Fail(kGetProcAddressFailure);
  open = BoundAs<EngineOpenFn>(procs[engine_ordinal::kOpen - engine_ordinal::kFirst]);
  close = BoundAs<EngineCloseFn>(procs[engine_ordinal::kClose - engine_ordinal::kFirst]);
  lines = BoundAs<EngineLinesFn>(procs[engine_ordinal::kLines - engine_ordinal::kFirst]);
}

ResourceBytes ResourceModules::Find(int id, int type) const {
  for (int i = 1; i <= count(); ++i) {
    HMODULE module = Module(i);
    if (!module) break;
    HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(type));
    // A module that lacks the resource or cannot load it is passed over, which lets a later module
    // in the list supply it.
    if (!info) continue;
    HGLOBAL handle = LoadResource(module, info);
    if (!handle) continue;
    const void* data = LockResource(handle);
    if (!data) continue;
    ResourceBytes bytes;
    bytes.data = static_cast<const uint8_t*>(data);
    bytes.size = SizeofResource(module, info);
    bytes.handle = handle;
    return bytes;
  }
  return ResourceBytes{};
}

void ResourceModules::Release(const ResourceBytes& bytes) const {
  if (bytes.handle) FreeResource(bytes.handle);
}

}  // namespace brostain
