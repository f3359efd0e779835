// The two-call size protocol of the spool channel's level-2 queries: the
// first call, without a buffer, must fail with ERROR_INSUFFICIENT_BUFFER
// and give the size; the second fills a buffer of that size.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/win32.h"
#include "records/channel_records.h"

namespace varnokel {

template <class Query>
bool QueryChannelRecord(Query query, std::vector<BYTE>* buffer, size_t record_size) {
  DWORD needed = 0;
  if (query(nullptr, 0, &needed) || GetLastError() != channel_record::kErrorInsufficientBuffer) return false;
  if (needed < record_size) return false;
  buffer->assign(needed, 0);
  return query(buffer->data(), needed, &needed) != FALSE;
}

}  // namespace varnokel
