// Where the spool channel stand-in keeps what each printer's bidirectional
// channel answers, and a writer for tests and set-up scripts:
//   HKEY_LOCAL_MACHINE\SOFTWARE\ORVIK\BidiChannels\<printer>
//     "Channels"  REG_BINARY  the channel list: 8 bytes per channel,
//                             u32 type then u32 flags, little-endian
//     "Reply"     REG_BINARY  the reply text the printer gives (no NUL)
//     "Fail<n>"   REG_DWORD   call n (201, 204, 205 or 207) fails with this
//                             code (a negative error code; any other value
//                             is no failure)
//     "Short<n>"  REG_DWORD   call 204 writes at most this many entries,
//                             call 207 at most this many bytes
// A printer without a key has no bidirectional channel (-2 on opening). A
// backslash in a printer name is written as '/'.
#pragma once

#include <string>
#include <vector>

#include "hadrumel_bidi.h"

namespace hadrumel {

inline constexpr char kBidiStoreKey[] = "SOFTWARE\\ORVIK\\BidiChannels";

std::string BidiKey(const std::string& printer);

LONG SetChannels(const std::string& printer, const std::vector<BidiChannelInfo>& channels);
LONG SetReply(const std::string& printer, const std::string& reply);
// `code` 0 removes the failure.
LONG SetFailure(const std::string& printer, int call, int code);
// `limit` < 0 removes the limit.
LONG SetShort(const std::string& printer, int call, int limit);
LONG RemovePrinter(const std::string& printer);

// What the library reads; false when the printer has no key.
struct BidiPrinter {
  std::vector<BidiChannelInfo> channels;
  std::string reply;
  int fail[8] = {};   // by call - 200
  int shorten[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};
bool ReadPrinter(const std::string& printer, BidiPrinter* out);

}  // namespace hadrumel
