// What the layer's threads do with their windows when they end: a thread
// made by CreateThread ends its windows before its thread object is
// signalled, as on Windows, so that a thread that waited for it finds them
// gone. Other threads end theirs when their thread-local storage goes.
#pragma once

namespace platform::detail {

void EndThreadWindows();

}  // namespace platform::detail
