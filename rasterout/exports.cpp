// The library's exports: stdcall functions over the job handle. No failure
// escapes them; each answers a RasterStatus.
#include <cstring>
#include <new>

#include "brostain.h"
#include "raster_job.h"

using brostain::JobBytes;

extern "C" {

int32_t WINAPI InitJob(RasterJob** out, const JobRecord* record, const LibrarySet* libraries) {
  if (!out) return kRasterNullJob;
  if (!record || !libraries) {
    *out = nullptr;
    return kRasterPartFailed;
  }
  const JobBytes copy = JobBytes::Copy(record);
  RasterJob* job = new (std::nothrow) RasterJob;
  if (!job) return kRasterNoMemory;
  int32_t r;
  try {
    // An exception and a failing status from Build meet in the same cleanup below, so a built job
    // reaches the caller only together with kRasterOk.
    r = job->Build(copy, *libraries);
  } catch (...) {
    r = kRasterPartFailed;
  }
  if (r != kRasterOk) {
    delete job;
    *out = nullptr;
    return r;
  }
  *out = job;
  return kRasterOk;
}

int32_t WINAPI ResetJob(RasterJob** job, const JobRecord* record, const LibrarySet* libraries) {
  if (!job || !*job) return kRasterNullJob;
  // Unlike InitJob, a failed reset keeps the job: the status is recorded in it and the caller
  // still has to pass the handle to DestroyJob.
  if (!record || !libraries) return (*job)->status = kRasterPartFailed;
  const JobBytes copy = JobBytes::Copy(record);
  try {
    return (*job)->Reset(copy, *libraries);
  } catch (...) {
    return (*job)->status = kRasterPartFailed;
  }
}

int32_t WINAPI InitPage(RasterJob* job, const PageRecord* page) {
  if (!job) return kRasterNullJob;
  if (!page) return job->status = kRasterPartFailed;
  try {
    return job->OpenPage(*page);
  } catch (...) {
    return job->status = kRasterPartFailed;
  }
}

int32_t WINAPI BandOut(RasterJob* job, const RECT* inked, const BandPlane* colour, const BandPlane* tags,
                       const RECT* band, int) {
  if (!job) return kRasterNullJob;
  try {
    return job->Band(inked, colour, tags, band);
  } catch (...) {
    return job->status = kRasterPartFailed;
  }
}

int32_t WINAPI TerminatePage(RasterJob* job) {
  if (!job) return kRasterNullJob;
  try {
    return job->EndPage();
  } catch (...) {
    return job->status = kRasterPartFailed;
  }
}

int32_t WINAPI TerminatePageEx(RasterJob* job, const PageEndRecord* end) {
  if (!job) return kRasterNullJob;
  if (!end) return job->status = kRasterPartFailed;
  // The record is copied into the job before the page is ended, so it is in place when EndPage
  // runs. A plain TerminatePage leaves job->end as it was.
  std::memcpy(&job->end, end, sizeof(PageEndRecord));
  return TerminatePage(job);
}

int32_t WINAPI DestroyJob(RasterJob* job) {
  if (!job) return kRasterNullJob;
  int32_t r;
  try {
    r = job->EndJob();
  } catch (...) {
    r = kRasterPartFailed;
  }
  // The job is deleted whatever EndJob answers or throws, so the handle is dead after this call
  // even when a failure is returned. The result is held in a local because the job can no longer
  // be read.
  delete job;
  return r;
}

}  // extern "C"
