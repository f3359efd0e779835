// A library loaded at run time from the system directory by file name, with
// its functions bound by ordinal. One missing ordinal makes the whole library
// unusable: the binder unloads it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/win32.h"

namespace tessaril {

// A bound address as the function type it has (through void(*)(), the type
// that stands for any function).
template <class Proc>
Proc ProcAs(FARPROC proc) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(proc));
}

class DllBinder {
 public:
  DllBinder() = default;
  DllBinder(const DllBinder&) = delete;
  DllBinder& operator=(const DllBinder&) = delete;

  // The file name to load, without extension.
  virtual std::string ModuleName();
  // The ordinals to bind, in index order.
  virtual const uint16_t* OrdinalList(size_t& count);
  // Loads the library and binds every ordinal: InvalidHandle when it cannot be
  // loaded (or its path does not fit), InvalidPtr when an ordinal is missing.
  virtual void Load();
  virtual void Unload() noexcept;
  // The function of list entry `index`, loading the library on first use.
  virtual FARPROC Proc(size_t index);
  virtual ~DllBinder();

  bool loaded() const { return module_ != nullptr; }

 private:
  HMODULE module_ = nullptr;
  std::unique_ptr<FARPROC[]> procs_;
  size_t count_ = 0;
};

}  // namespace tessaril
