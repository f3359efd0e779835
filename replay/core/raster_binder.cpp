/*
 * Forwards job, page and band calls to the raster-output library and turns each non-zero result
 * into TolkaError. Which library that is depends on the print properties, so finding its name
 * first goes through the property binder. The job handle that InitJob or ResetJob deals with by
 * address is then passed by value to the page, band and destroy calls.
 */
#include "raster_binder.h"

#include "driver_items.h"
#include "property_binder.h"
#include "replay_exception.h"

namespace tessaril {
namespace {

typedef int(WINAPI* InitJobProc)(void** job, const JobRecord* record, const ::LibrarySet* libraries);
typedef int(WINAPI* InitPageProc)(void* job, const PageRecord* record);
typedef int(WINAPI* BandOutProc)(void* job, const RECT* inked, const BandPlane* plane1, const BandPlane* plane2,
                                 const RECT* band, int reserved);
typedef int(WINAPI* DestroyJobProc)(void* job);
typedef int(WINAPI* ResetJobProc)(void** job, const JobRecord* record, const ::LibrarySet* libraries);
typedef int(WINAPI* TerminatePageExProc)(void* job, const PageEndRecord* end);

// TerminatePage (13) is not used.
constexpr uint16_t kOrdinals[] = {10, 11, 12, 14, 15, 16};
// Positions in kOrdinals, in the same order. Because 13 is left out, kDestroyJob is 3 and selects
// ordinal 14, and kTerminatePageEx is 5 and selects 16.
enum : size_t { kInitJob, kInitPage, kBandOut, kDestroyJob, kResetJob, kTerminatePageEx };

void Check(int result) {
  if (result != 0) throw ReplayException::TolkaError();
}

}  // namespace

std::string RasterLibraryBinder::ModuleName() {
  // The option is read when the name is asked for, not in the constructor, so the properties
  // handle and the property binder must still be valid then. Every choice but 1, including the 0
  // of an unreadable option, gives the default item.
  const int id = property_binder_.RasterLibraryChoice(properties_) == 1 ? kItemRasterOutputAlt : kItemRasterOutput;
  return items_.GetString(id);
}

const uint16_t* RasterLibraryBinder::OrdinalList(size_t& count) {
  count = sizeof(kOrdinals) / sizeof(kOrdinals[0]);
  return kOrdinals;
}

void RasterLibraryBinder::InitJob(void** job, const JobRecord* record, const ::LibrarySet* libraries) {
  Check(ProcAs<InitJobProc>(Proc(kInitJob))(job, record, libraries));
}

void RasterLibraryBinder::ResetJob(void** job, const JobRecord* record, const ::LibrarySet* libraries) {
  Check(ProcAs<ResetJobProc>(Proc(kResetJob))(job, record, libraries));
}

void RasterLibraryBinder::InitPage(void* job, const PageRecord* record) {
  Check(ProcAs<InitPageProc>(Proc(kInitPage))(job, record));
}

void RasterLibraryBinder::BandOut(void* job, const RECT* inked, const BandPlane* plane1, const BandPlane* plane2,
                                  const RECT* band) {
  Check(ProcAs<BandOutProc>(Proc(kBandOut))(job, inked, plane1, plane2, band, 0));
}

void RasterLibraryBinder::TerminatePageEx(void* job, const PageEndRecord* end) {
  Check(ProcAs<TerminatePageExProc>(Proc(kTerminatePageEx))(job, end));
}

void RasterLibraryBinder::DestroyJob(void* job) {
  Check(ProcAs<DestroyJobProc>(Proc(kDestroyJob))(job));
}

}  // namespace tessaril
