// Network connections: which network resource a local device (a printer
// port, a drive) is redirected to.
#pragma once

#include "platform/detail/types.h"

#ifndef ERROR_BAD_DEVICE
#define ERROR_BAD_DEVICE 1200L
#endif
#ifndef ERROR_CONNECTION_UNAVAIL
#define ERROR_CONNECTION_UNAVAIL 1201L
#endif
#ifndef ERROR_EXTENDED_ERROR
#define ERROR_EXTENDED_ERROR 1208L
#endif
#ifndef ERROR_NO_NETWORK
#define ERROR_NO_NETWORK 1222L
#endif
#ifndef ERROR_NOT_CONNECTED
#define ERROR_NOT_CONNECTED 2250L
#endif
#ifndef NO_ERROR
#define NO_ERROR 0L
#endif

// The connections are a table of the registry (this layer's stand-in for the
// network's own bookkeeping):
//   HKEY_CURRENT_USER\Network                 Error       REG_DWORD  every call answers this (no network)
//   HKEY_CURRENT_USER\Network\<device>        RemotePath  REG_SZ     the device is redirected there
//                                             Error       REG_DWORD  the call answers this for the device
// A device is named with or without its trailing colon ("LPT1", "LPT1:",
// "Z:"). A device that is not listed answers ERROR_NOT_CONNECTED when it is a
// drive, printer port or serial port name, else ERROR_BAD_DEVICE.
PLATFORM_API DWORD WINAPI WNetGetConnectionA(LPCSTR lpLocalName, LPSTR lpRemoteName, LPDWORD lpnLength);

#define WNetGetConnection WNetGetConnectionA
