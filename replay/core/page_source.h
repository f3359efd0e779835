// A page source: the drawing records of one drawing-command file of a sheet,
// opened on a job. The job it belongs to is its parent.
#pragma once

#include <atomic>

#include "tessaril.h"

struct TessarilPageSource {};

namespace tessaril {

class ReplayJob;

class PageSource : public TessarilPageSource {
 public:
  explicit PageSource(ReplayJob* job) : job_(job) {}
  // Leaves its job's list of open sources.
  virtual ~PageSource();
  PageSource(const PageSource&) = delete;
  PageSource& operator=(const PageSource&) = delete;

  virtual void Open() = 0;
  virtual void Close() = 0;

  // Null once the job has been closed before the source.
  ReplayJob* job() const { return job_.load(); }
  void Orphan() { job_ = nullptr; }  // under ParentLinksLock()

 private:
  std::atomic<ReplayJob*> job_;
};

// The source of a missing drawing-command file: a sheet without records.
class EmptyPageSource : public PageSource {
 public:
  using PageSource::PageSource;
  void Open() override {}
  void Close() override {}
};

}  // namespace tessaril
