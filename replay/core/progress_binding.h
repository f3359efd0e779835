// The spool manager's progress callback, bound by ordinal 100 in the module
// the caller gave ReplayInitialize.
#pragma once

#include "platform/win32.h"
#include "tessaril.h"

namespace tessaril {

class ProgressBinding {
 public:
  // InvalidPtr when the module has no ordinal 100.
  ProgressBinding(HMODULE module, void* context);

  // sheet = {sheets done, sheets in the call}, band = {index, count}; a
  // refusal of the callback is ZulError.
  void Report(const int (&sheet)[2], const int (&band)[2], int bytes) const;

 private:
  HMODULE module_;
  void* context_;
  SpoolerSetReplayProgressProc proc_;
};

}  // namespace tessaril
