/*
 * Looks up the spool manager's progress callback once, at construction, and turns its zero answer
 * into an exception on each report.
 */
#include "progress_binding.h"

#include "dll_binder.h"
#include "replay_exception.h"

namespace tessaril {

ProgressBinding::ProgressBinding(HMODULE module, void* context)
    : module_(module),
      context_(context),
      proc_(ProcAs<SpoolerSetReplayProgressProc>(
          GetProcAddress(module, MAKEINTRESOURCEA(kOrdinalSpoolerSetReplayProgress)))) {
  // Throwing here means Report never meets a null proc_.
  if (!proc_) throw ReplayException::InvalidPtr();
}

void ProgressBinding::Report(const int (&sheet)[2], const int (&band)[2], int bytes) const {
  if (proc_(context_, sheet, band, bytes) == 0) throw ReplayException::ZulError();
}

}  // namespace tessaril
