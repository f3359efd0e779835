// The modules the library loads at run time by the file names of the
// LibrarySet: the colour library, the outside raster engine and the model's
// resource modules. Every ordinal is bound when the binder is made; one that
// is missing makes the binder fail and leaves nothing loaded.
#pragma once

#include <cstdint>

#include "mordavin.h"
#include "platform/win32.h"
#include "records/raster_engine.h"

namespace brostain {

// A list of modules loaded in order and freed together.
class ModuleSet {
 public:
  // Loads every name: "LoadLibrary Exception" when one cannot be loaded (the
  // ones loaded before it are freed first).
  ModuleSet(const char* const* names, int count);
  virtual ~ModuleSet();
  ModuleSet(const ModuleSet&) = delete;
  ModuleSet& operator=(const ModuleSet&) = delete;

  // The i-th module, counted from 1; null beyond the count.
  HMODULE Module(int i) const;
  int count() const { return count_; }

  // The path a name is loaded from: a name holding a colon as it stands,
  // otherwise the system directory, a backslash and the name. False when the
  // system directory cannot be read or the path does not fit.
  static bool ModulePath(const char* name, char (&path)[261]);

 private:
  void FreeAll();
  int count_ = 0;
  HMODULE* handles_ = nullptr;
};

// A function bound from a module, typed.
template <class Fn>
Fn BoundAs(FARPROC proc) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

// The colour library: ordinals 1 to 8.
class ColourBinding : public ModuleSet {
 public:
  explicit ColourBinding(const char* name);

  CmNewFn cm_new = nullptr;
  CmSetResourceFn cm_set_resource = nullptr;
  CmDeleteFn cm_delete = nullptr;
  CmGetLutFn cm_get_lut = nullptr;
  HalftoneNewFn halftone_new = nullptr;
  HalftoneSetResourceFn halftone_set_resource = nullptr;
  HalftoneFn halftone = nullptr;
  HalftoneDeleteFn halftone_delete = nullptr;
};

// The outside raster engine: ordinals 501 to 509, all required, three called.
class EngineBinding : public ModuleSet {
 public:
  explicit EngineBinding(const char* name);

  EngineOpenFn open = nullptr;
  EngineCloseFn close = nullptr;
  EngineLinesFn lines = nullptr;
};

// Bytes of one resource as found: the data, its real size and what
// FreeResource takes back.
struct ResourceBytes {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  HGLOBAL handle = nullptr;
  explicit operator bool() const { return data != nullptr; }
};

// Where the model tables and colour resources come from (the resource modules,
// or a test's tables).
class ResourceSource {
 public:
  virtual ~ResourceSource() = default;
  virtual ResourceBytes Find(int id, int type) const = 0;
  virtual void Release(const ResourceBytes& bytes) const = 0;
};

// A found resource, released on destruction.
class HeldResource {
 public:
  HeldResource(const ResourceSource& source, int id, int type) : source_(source), bytes_(source.Find(id, type)) {}
  ~HeldResource() {
    if (bytes_) source_.Release(bytes_);
  }
  HeldResource(const HeldResource&) = delete;
  HeldResource& operator=(const HeldResource&) = delete;
  const ResourceBytes& bytes() const { return bytes_; }
  explicit operator bool() const { return static_cast<bool>(bytes_); }

 private:
  const ResourceSource& source_;
  ResourceBytes bytes_;
};

// The model's resource modules, searched in list order.
class ResourceModules : public ModuleSet, public ResourceSource {
 public:
  ResourceModules(const char* const* names, int count) : ModuleSet(names, count) {}
  // The first module (up to the first one missing) that holds the resource
  // wins; empty when none does.
  ResourceBytes Find(int id, int type) const override;
  void Release(const ResourceBytes& bytes) const override;
};

}  // namespace brostain
