// The set of library names and the spool-out callback handed to the
// raster-output library's InitJob and ResetJob, filled from the driver items.
#pragma once

#include <memory>

#include "records/raster_job.h"

namespace tessaril {

class DriverItems;

class LibrarySet {
 public:
  // Both must be non-null (InvalidArg). Items 22 and 23 are used as the
  // driver items hold them; the names of list 1 are copied. A missing item
  // is DovError.
  LibrarySet(const DriverItems* items, void* port);
  ~LibrarySet() = default;
  LibrarySet(const LibrarySet&) = delete;
  LibrarySet& operator=(const LibrarySet&) = delete;

  const ::LibrarySet* record() const { return &record_; }

 private:
  std::unique_ptr<std::unique_ptr<char[]>[]> names_;
  std::unique_ptr<const char*[]> array_;
  ::LibrarySet record_{};
};

}  // namespace tessaril
