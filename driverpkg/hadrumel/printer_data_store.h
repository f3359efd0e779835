// Where the spool channel keeps a printer's printer data: the values of the
// printer's "PrinterDriverData" key in the spooler's registry, which the
// spooler's own SetPrinterData writes too:
//   HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Printers\<printer>\PrinterDriverData
// A backslash of the printer's name (a printer connection) is a comma in
// the key's name, as the spooler writes it.
#pragma once

#include <string>

namespace hadrumel {

std::string PrinterDataKey(const std::string& printer);

}  // namespace hadrumel
