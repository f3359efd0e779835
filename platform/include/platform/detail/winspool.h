// The Windows spooler's printer handles and printer data, as far as the
// system uses them: open a printer by name, set one of its printer-data
// values, close it.
#pragma once

#include "platform/detail/types.h"

#ifndef ERROR_INVALID_PRINTER_NAME
#define ERROR_INVALID_PRINTER_NAME 1801L
#endif

#define PRINTER_ACCESS_ADMINISTER 0x00000004
#define PRINTER_ACCESS_USE 0x00000008
#define PRINTER_ALL_ACCESS 0x000F000C

typedef struct _PRINTER_DEFAULTSA {
  LPSTR pDatatype;
  void* pDevMode;
  DWORD DesiredAccess;
} PRINTER_DEFAULTSA, *PPRINTER_DEFAULTSA, *LPPRINTER_DEFAULTSA;

PLATFORM_API BOOL WINAPI OpenPrinterA(LPSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSA pDefault);
PLATFORM_API DWORD WINAPI SetPrinterDataA(HANDLE hPrinter, LPSTR pValueName, DWORD Type, LPBYTE pData,
                                          DWORD cbData);
PLATFORM_API BOOL WINAPI ClosePrinter(HANDLE hPrinter);

#define OpenPrinter OpenPrinterA
#define SetPrinterData SetPrinterDataA
#define PRINTER_DEFAULTS PRINTER_DEFAULTSA
