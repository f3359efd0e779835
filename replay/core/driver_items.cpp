/*
 * Loads the driver-items library, binds four of its calls by ordinal and opens one handle for a
 * printer, which the two getters then query. The constructor either finishes with all of this in
 * place or throws with nothing held.
 */
#include "driver_items.h"

#include "dll_binder.h"
#include "platform/win32.h"
#include "replay_exception.h"

namespace tessaril {
namespace {

template <class Proc>
Proc Bind(HMODULE module, WORD ordinal) {
  return ProcAs<Proc>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
}

}  // namespace

DriverItems::DriverItems(const char* printer) {
  // The library is part of the driver's installation and is linked rather
  // than chosen: it is found by the system's search order.
  library_ = LoadLibraryA(kDriverItemsLibrary);
  if (!library_) throw ReplayException::DovError();
  auto open = Bind<DriverItemsOpenProc>(library_, kOrdinalDriverItemsOpen);
  get_string_ = Bind<DriverItemsGetStringProc>(library_, kOrdinalDriverItemsGetString);
  get_list_ = Bind<DriverItemsGetListProc>(library_, kOrdinalDriverItemsGetList);
  close_ = Bind<DriverItemsCloseProc>(library_, kOrdinalDriverItemsClose);
  // Tested left to right, so open runs only once every ordinal is bound. A constructor that throws
  // gets no destructor call, hence the library is freed here.
  if (!open || !get_string_ || !get_list_ || !close_ || open(&handle_, printer, nullptr) != 0) {
    handle_ = nullptr;
    FreeLibrary(library_);
    throw ReplayException::DovError();
  }
}

DriverItems::~DriverItems() {
  // The handle goes first, as close_ is code inside the library.
  if (handle_) close_(handle_);
  FreeLibrary(library_);
}

const char* DriverItems::GetString(int id) const {
  const char* value = get_string_(handle_, id);
  if (!value) throw ReplayException::DovError();
  return value;
}

const char* DriverItems::GetList(int id, int& count) const {
  int n = 0;
  const char* list = get_list_(handle_, id, &n);
  if (!list) throw ReplayException::DovError();
  // A negative count becomes 0; when the call throws, the caller's count is untouched.
  count = n < 0 ? 0 : n;
  return list;
}

}  // namespace tessaril
