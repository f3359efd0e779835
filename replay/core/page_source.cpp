#include "page_source.h"

#include "parent_links.h"
#include "replay_job.h"

namespace tessaril {

PageSource::~PageSource() {
  std::lock_guard<std::mutex> guard(ParentLinksLock());
  if (ReplayJob* job = job_.load()) job->ForgetSource(this);
}

}  // namespace tessaril
