// Printer handles and printer data. A printer is installed when the
// spooler's key of it exists:
//   HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Printers\<name>
// and its printer data are the values of that key's "PrinterDriverData"
// subkey, where SetPrinterData keeps them (the spool channel stand-in reads
// and writes the same values). A backslash of a printer's name (a printer
// connection, "\\server\queue") is a comma in the key's name.
#include <string>

#include "../kernel32/kernel_object.h"

namespace platform::detail {
namespace {

constexpr char kPrintersKey[] = "System\\CurrentControlSet\\Control\\Print\\Printers\\";

struct Printer final : KernelObject {
  explicit Printer(std::string key) : KernelObject(ObjectKind::Printer), key(std::move(key)) {}
  const std::string key;  // below HKEY_LOCAL_MACHINE
};

std::string PrinterKey(const char* name) {
  std::string key = kPrintersKey;
  for (const char* p = name; *p; ++p) key += *p == '\\' ? ',' : *p;
  return key;
}

}  // namespace
}  // namespace platform::detail

using namespace platform::detail;

BOOL WINAPI OpenPrinterA(LPSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSA) {
  PLATFORM_MAYBE_FAIL(OpenPrinterA, FALSE);
  if (phPrinter == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *phPrinter = nullptr;
  // Without a name Win32 opens the print server, which is not built here.
  if (pPrinterName == nullptr || *pPrinterName == '\0') {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  std::string key = PrinterKey(pPrinterName);
  HKEY printer = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &printer) != ERROR_SUCCESS) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  RegCloseKey(printer);
  *phPrinter = AddHandle(std::make_shared<Printer>(std::move(key)));
  return TRUE;
}

DWORD WINAPI SetPrinterDataA(HANDLE hPrinter, LPSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData) {
  if (MaybeFail("SetPrinterDataA")) return GetLastError();
  auto printer = LookupHandleAs<Printer>(hPrinter, ObjectKind::Printer);
  if (!printer) return ERROR_INVALID_HANDLE;
  if (pValueName == nullptr || (pData == nullptr && cbData != 0)) return ERROR_INVALID_PARAMETER;
  HKEY data = nullptr;
  LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, (printer->key + "\\PrinterDriverData").c_str(), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &data, nullptr);
  if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
  rc = RegSetValueExA(data, pValueName, 0, Type, pData, cbData);
  RegCloseKey(data);
  return static_cast<DWORD>(rc);
}

BOOL WINAPI ClosePrinter(HANDLE hPrinter) {
  if (!LookupHandleAs<Printer>(hPrinter, ObjectKind::Printer)) return FALSE;
  return RemoveHandle(hPrinter) ? TRUE : FALSE;
}
