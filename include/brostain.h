// Exports of the raster-output library Brostain. The replay engine loads it by
// file name and binds these by ordinal; everything the library produces
// leaves through the spool-out callback of the LibrarySet.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "records/raster_job.h"

struct JobRecord;
struct PageRecord;

extern "C" {

struct RasterJob;  // opaque job handle

// Result of every export, also kept as the job's last status.
enum RasterStatus : int32_t {
  kRasterOk = 0,
  kRasterOutOfOrder = -2,    // job built twice, page already open, no page open, job not built
  kRasterNoMemory = -4,      // the job object could not be made (InitJob only)
  kRasterNullJob = -5,       // the job handle is null
  kRasterPartFailed = -10,   // a module, resource, model table, colour set-up or the raster engine failed
  kRasterWriteFailed = -15,  // printer commands could not be written
};

int32_t WINAPI InitJob(RasterJob** out, const JobRecord* record, const LibrarySet* libraries);
int32_t WINAPI InitPage(RasterJob* job, const PageRecord* page);
int32_t WINAPI BandOut(RasterJob* job, const RECT* inked, const BandPlane* colour, const BandPlane* tags,
                       const RECT* band, int reserved);
int32_t WINAPI TerminatePage(RasterJob* job);
int32_t WINAPI DestroyJob(RasterJob* job);
int32_t WINAPI ResetJob(RasterJob** job, const JobRecord* record, const LibrarySet* libraries);
int32_t WINAPI TerminatePageEx(RasterJob* job, const PageEndRecord* end);

typedef int32_t(WINAPI* InitJobFn)(RasterJob**, const JobRecord*, const LibrarySet*);
typedef int32_t(WINAPI* InitPageFn)(RasterJob*, const PageRecord*);
typedef int32_t(WINAPI* BandOutFn)(RasterJob*, const RECT*, const BandPlane*, const BandPlane*, const RECT*, int);
typedef int32_t(WINAPI* TerminatePageFn)(RasterJob*);
typedef int32_t(WINAPI* DestroyJobFn)(RasterJob*);
typedef int32_t(WINAPI* ResetJobFn)(RasterJob**, const JobRecord*, const LibrarySet*);
typedef int32_t(WINAPI* TerminatePageExFn)(RasterJob*, const PageEndRecord*);

}  // extern "C"

namespace brostain_ordinal {
constexpr int kInitJob = 10;
constexpr int kInitPage = 11;
constexpr int kBandOut = 12;
constexpr int kTerminatePage = 13;
constexpr int kDestroyJob = 14;
constexpr int kResetJob = 15;
constexpr int kTerminatePageEx = 16;
}  // namespace brostain_ordinal

// Resource types of the model's resource modules.
namespace brostain_resource {
constexpr int kColourType = 2000;  // colour set-up words (2001) and the colour library's resources (n + 100)
constexpr int kModelType = 3000;   // model tables 10001-10013
constexpr int kSetupWords = 2001;
}  // namespace brostain_resource
