// Inside the library: what the job and printer queries need of a printer
// channel handle.
#pragma once

#include <string>

#include "channel_store.h"

#include "platform/win32.h"

namespace hadrumel {

// The printer the channel was opened for; null, with ERROR_INVALID_HANDLE,
// for anything that is not an open channel.
const std::string* ChannelPrinterName(HANDLE channel);
// True, with the store's last error, when the store makes call `ordinal` of
// the channel fail now; otherwise the call counts as a success.
bool ChannelCallFails(HANDLE channel, int ordinal);
// The document the channel has open now, when its id is `id` (its bytes
// counted as written).
bool ChannelOpenDocument(HANDLE channel, DWORD id, ChannelDocument* out);

}  // namespace hadrumel
