// The bidirectional channel of the spool channel library, bound by ordinal:
// a list of a printer's channels, one channel opened on it, and the reply
// the printer gives on that channel. Results are 0 or a count on success
// and one of the negative codes below on failure.
#pragma once

#include <cstdint>

#include "platform/win32.h"

typedef void* HBIDILIST;

// One entry of ListBidiChannels.
struct BidiChannelInfo {
  uint32_t type;
  uint32_t flags;
};
static_assert(sizeof(BidiChannelInfo) == 8);

inline constexpr uint32_t kBidiFlagUsable = 0x4;  // flag bit 2: the channel can be read

// 0 = opened; otherwise an error code.
typedef int(WINAPI* OpenBidiChannelsProc)(const char* printer, int reserved, HBIDILIST* out);
typedef void(WINAPI* CloseBidiChannelsProc)(HBIDILIST list);
// The library's interface version (1).
typedef int(WINAPI* GetBidiVersionProc)(void);
// With a null buffer: -4 and the bytes needed in *size. With a buffer of
// *size bytes: the number of entries written.
typedef int(WINAPI* ListBidiChannelsProc)(HBIDILIST list, int how, const char* printer, BidiChannelInfo* buffer,
                                          DWORD* size);
// A channel handle (> 0), or an error code.
typedef int(WINAPI* OpenBidiChannelProc)(HBIDILIST list, int how, const char* printer, uint32_t type);
typedef void(WINAPI* CloseBidiChannelProc)(HBIDILIST list, int channel);
// With a null buffer: -4 and the reply's length in *length. With a buffer of
// *length bytes: the bytes read (>= 0), or an error code.
typedef int(WINAPI* ReadBidiReplyProc)(HBIDILIST list, int channel, char* buffer, DWORD* length);

inline constexpr WORD kOrdinalOpenBidiChannels = 201;
inline constexpr WORD kOrdinalCloseBidiChannels = 202;
inline constexpr WORD kOrdinalGetBidiVersion = 203;
inline constexpr WORD kOrdinalListBidiChannels = 204;
inline constexpr WORD kOrdinalOpenBidiChannel = 205;
inline constexpr WORD kOrdinalCloseBidiChannel = 206;
inline constexpr WORD kOrdinalReadBidiReply = 207;

inline constexpr char kSpoolChannelLibrary[] = "Hadrumel.DLL";

// Error codes.
enum BidiError : int {
  kBidiPort = -1,
  kBidiPrinter = -2,
  kBidiNotFound = -3,
  kBidiBufferSize = -4,
  kBidiNotSupported = -5,
  kBidiChannelNotSupported = -6,
  kBidiHandle = -7,
  kBidiBufferFull = -8,
  kBidiTimeout = -9,
  kBidiUserCancel = -10,
  kBidiNotBlock = -11,
  kBidiInvalidOptionData = -12,
  kBidiInitialize = -13,
  kBidiOption = -14,
  kBidiParameter = -15,
  kBidiCommunication = -16,
  kBidiBusy = -17,
  kBidiInvalidDevice = -18,
};
