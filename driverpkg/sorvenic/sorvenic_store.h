// Where the driver-items stand-in keeps each printer's items, and a writer
// for tests and set-up tools:
//   HKEY_LOCAL_MACHINE\SOFTWARE\ORVIK\DriverItems\<printer>           printer's items
//   HKEY_LOCAL_MACHINE\SOFTWARE\ORVIK\DriverItems\<printer>\Models\<model>  a model's own
// Each item is a value named by its decimal id: REG_SZ for one name,
// REG_MULTI_SZ for a list. A backslash in a printer name (\\server\printer)
// is written as '/', since key names cannot hold it.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

namespace sorvenic {

inline constexpr char kStoreKey[] = "SOFTWARE\\ORVIK\\DriverItems";
inline constexpr char kModelsKey[] = "Models";

// The registry path (below HKEY_LOCAL_MACHINE) of a printer's items, or of a
// model's items when `model` is given.
std::string ItemsKey(const std::string& printer, const std::string& model = std::string());

// Writes one item; ERROR_SUCCESS or the registry's error.
LONG SetItem(const std::string& printer, int id, const std::string& value, const std::string& model = std::string());
LONG SetList(const std::string& printer, int id, const std::vector<std::string>& values,
             const std::string& model = std::string());
LONG RemoveItem(const std::string& printer, int id, const std::string& model = std::string());

}  // namespace sorvenic
