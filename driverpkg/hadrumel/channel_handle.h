// Inside the library: what the job and printer queries need of a printer
// channel handle.
#pragma once

#include <string>

#include "platform/win32.h"

namespace hadrumel {

// The printer the channel was opened for; null, with ERROR_INVALID_HANDLE,
// for anything that is not an open channel.
const std::string* ChannelPrinterName(HANDLE channel);

}  // namespace hadrumel
