// The rule every export follows at its boundary: no exception crosses it; a
// completed call leaves status 0; a failed one returns the failure value with
// the status of its cause (already on the thread for the library's own
// exceptions, 2 for a failed allocation, 404 for anything else) and, as the
// thread's last error, the system's error that caused it (0 when none did).
#pragma once

#include <new>
#include <utility>

#include "platform/win32.h"
#include "replay_exception.h"
#include "status.h"

namespace tessaril {

// Runs `work` and maps what escapes it to a status; the status is left
// alone on success (the spool-out callback's form).
template <class Result, class Work>
bool RunCaught(Work&& work, Result& result) noexcept {
  try {
    result = std::forward<Work>(work)();
    return true;
  } catch (const ReplayException::RepExp&) {
    // the status was recorded when the exception was made
  } catch (const std::bad_alloc&) {
    SetThreadStatus(kStatusNoMemory);
  } catch (...) {
    SetThreadStatus(kStatusFailed);
  }
  return false;
}

// The common form: status 0 on completion.
template <class Result, class Work>
Result ExportBoundary(Result failure, Work&& work) noexcept {
  Result result = failure;
  if (!RunCaught(std::forward<Work>(work), result)) {
    // The system's reason of the failure, or none (never a stale error).
    SetLastError(TakeSystemCause());
    return failure;
  }
  TakeSystemCause();
  SetThreadStatus(kStatusOk);
  return result;
}

}  // namespace tessaril
