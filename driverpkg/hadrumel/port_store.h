// The system's ports as the spool channel stand-in lists them
// (EnumChannelPorts, ordinal 14), and a writer for tests:
//   HKEY_LOCAL_MACHINE\SOFTWARE\ORVIK\SpoolPorts
//     "Ports"   REG_MULTI_SZ  the port names in the order they are listed
//     "Fail<n>" REG_DWORD     the level-n enumeration fails with this error
// Without a "Ports" value the list is a fresh system's: LPT1:, COM1:, FILE:.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

namespace hadrumel {

inline constexpr char kPortStoreKey[] = "SOFTWARE\\ORVIK\\SpoolPorts";

LONG SetPorts(const std::vector<std::string>& ports);
LONG SetPortFailure(DWORD level, DWORD error);
LONG RemovePorts();

struct PortList {
  std::vector<std::string> ports;
  DWORD fail[3] = {};  // by level
};
PortList ReadPorts();

}  // namespace hadrumel
