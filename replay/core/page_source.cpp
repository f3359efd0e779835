/*
 * Takes a dying source off its job's list under the parent lock, and gives sources without records
 * empty bounds.
 */
#include "page_source.h"

#include "parent_links.h"
#include "record_stream.h"
#include "replay_job.h"

namespace tessaril {

PageSource::~PageSource() {
  std::lock_guard<std::mutex> guard(ParentLinksLock());
  if (ReplayJob* job = job_.load()) job->ForgetSource(this);
}

void EmptyPageSource::RecordBounds(uint32_t, RecordRect* out) {
  if (out) *out = RecordRect{};
}

}  // namespace tessaril
