// The two-call size protocol of the spool channel's level-2 queries (the
// job and printer records, the printer list): the first call, without a
// buffer, must fail with ERROR_INSUFFICIENT_BUFFER and give the size; the
// second fills a buffer of that size.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/win32.h"
#include "records/channel_records.h"

namespace varnokel {

// `query(buffer, size, &needed)`. False when either call fails, or the size
// is below `record_size`; `size_error`, when given, gets the last error of
// a size query that did not fail with ERROR_INSUFFICIENT_BUFFER (0 when it
// did, or succeeded).
template <class Query>
bool QueryRecord(Query query, std::vector<BYTE>* buffer, size_t record_size, DWORD* size_error = nullptr) {
  DWORD needed = 0;
  if (size_error) *size_error = 0;
  SetLastError(0);
  if (query(nullptr, 0, &needed)) return false;
  const DWORD error = GetLastError();
  if (error != channel_record::kErrorInsufficientBuffer) {
    if (size_error) *size_error = error;
    return false;
  }
  if (needed < record_size) return false;
  buffer->assign(needed, 0);
  return query(buffer->data(), needed, &needed) != FALSE;
}

}  // namespace varnokel
