// The raster-output library, loaded by the name of driver item 21, or of item
// 32 when replay option 28 is 1. A non-zero result of any call is TolkaError.
#pragma once

#include "dll_binder.h"
#include "records/raster_job.h"

struct JobRecord;
struct PageRecord;

namespace tessaril {

class DriverItems;
class PropertyLibraryBinder;

class RasterLibraryBinder : public DllBinder {
 public:
  RasterLibraryBinder(const DriverItems& items, HGLOBAL properties, PropertyLibraryBinder& property_binder)
      : items_(items), properties_(properties), property_binder_(property_binder) {}

  std::string ModuleName() override;
  const uint16_t* OrdinalList(size_t& count) override;

  void InitJob(void** job, const JobRecord* record, const ::LibrarySet* libraries);
  void ResetJob(void** job, const JobRecord* record, const ::LibrarySet* libraries);
  void InitPage(void* job, const PageRecord* record);
  void BandOut(void* job, const RECT* inked, const BandPlane* plane1, const BandPlane* plane2, const RECT* band);
  void TerminatePageEx(void* job, const PageEndRecord* end);
  void DestroyJob(void* job);

 private:
  const DriverItems& items_;
  HGLOBAL properties_;
  PropertyLibraryBinder& property_binder_;
};

}  // namespace tessaril
