/*
 * Turns a printer's name into the path of its data key, relative to HKEY_LOCAL_MACHINE.
 */
#include "printer_data_store.h"

namespace hadrumel {

std::string PrinterDataKey(const std::string& printer) {
  std::string key = "System\\CurrentControlSet\\Control\\Print\\Printers\\";
  for (char c : printer) key += c == '\\' ? ',' : c;
  return key + "\\PrinterDriverData";
}

}  // namespace hadrumel
