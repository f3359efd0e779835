// The job's driver items: a handle of the driver-items library opened for the
// printer. The library is bound by ordinal while any handle is open; every
// failure is DovError.
#pragma once

#include "sorvenic.h"

namespace tessaril {

class DriverItems {
 public:
  // Opens the printer's items with no model name.
  explicit DriverItems(const char* printer);
  ~DriverItems();
  DriverItems(const DriverItems&) = delete;
  DriverItems& operator=(const DriverItems&) = delete;

  // Owned by the handle, valid until it is closed. A missing item is DovError.
  const char* GetString(int id) const;
  // `count` strings laid end to end.
  const char* GetList(int id, int& count) const;

 private:
  HMODULE library_ = nullptr;
  DriverItemsGetStringProc get_string_ = nullptr;
  DriverItemsGetListProc get_list_ = nullptr;
  DriverItemsCloseProc close_ = nullptr;
  HDRIVERITEMS handle_ = nullptr;
};

}  // namespace tessaril
