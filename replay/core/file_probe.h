// Tells the replay engine's three kinds of input file apart by their first
// eight bytes. Callers compare the result with the one value they accept.
#pragma once

#include <cstdint>

namespace tessaril {

inline constexpr int32_t kProbeDrawObjectFile = 0x10001;   // "OO", 12, 0x0300, 0x0500
inline constexpr int32_t kProbeDrawCommandFile = 0x20002;  // "DO", 12, 0x0310, 0x0500
inline constexpr int32_t kProbeBitmapFile = 0x40000;       // "BM", at least 8 bytes
inline constexpr int32_t kProbeUnknown = 0;

// A null path throws InvalidArg; a file that cannot be opened InvalidHandle.
int32_t FileProbe(const char* path);

}  // namespace tessaril
