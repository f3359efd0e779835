/*
 * Fills the record handed to the raster-output library with pointers into the driver items and
 * into copies held by this object, so both must outlive the use of the record.
 */
#include "library_set.h"

#include <cstring>

#include "driver_items.h"
#include "tessaril.h"
#include "replay_exception.h"

namespace tessaril {

LibrarySet::LibrarySet(const DriverItems* items, void* port) {
  if (!items || !port) throw ReplayException::InvalidArg();
  record_.colour_library = items->GetString(kItemColourLibrary);
  record_.raster_engine = items->GetString(kItemRasterEngine);
  int count = 0;
  const char* list = items->GetList(kItemResourceModules, count);
  if (count > 0) {
    // Copies made so far are freed by their owners when one fails.
    names_.reset(new std::unique_ptr<char[]>[count]);
    array_.reset(new const char*[count]);
    for (int i = 0; i < count; ++i) {
      const size_t length = std::strlen(list);
      names_[i].reset(new char[length + 1]);
      std::memcpy(names_[i].get(), list, length + 1);
      array_[i] = names_[i].get();
      // The names lie end to end, each with its own terminating zero: "ab" followed by "c" puts
      // the second name 3 bytes on.
      list += length + 1;
    }
    record_.resource_modules = array_.get();
  }
  record_.resource_count = count;
  record_.spool_out = &ReplaySpoolOutCallback;
  record_.spool_out_context = port;
}

}  // namespace tessaril
