// Clean-up that goes on after a failure: every step is made whatever fails,
// and what the caller hears is the first failure with the status it left.
#pragma once

#include <exception>

#include "status.h"

namespace tessaril {

// Runs clean-up steps one after another whatever fails, and keeps the first
// failure and the status it left, so that what is reported at the end is
// the cause and not a later consequence of it.
class FirstFailure {
 public:
  template <class Step>
  void Run(Step&& step) noexcept {
    const int before = GetThreadStatus();
    try {
      step();
    } catch (...) {
      if (!failure_) {
        failure_ = std::current_exception();
        status_ = GetThreadStatus();
      } else {
        SetThreadStatus(before);
      }
    }
  }
  bool failed() const { return failure_ != nullptr; }
  // Rethrows the first failure with its status, if there was one.
  void Rethrow() {
    if (!failure_) return;
    SetThreadStatus(status_);
    std::rethrow_exception(failure_);
  }

 private:
  std::exception_ptr failure_;
  int status_ = 0;
};

// Runs a clean-up step whose failure is not to be reported: the status on
// the thread (that of an earlier failure) stays what it was.
template <class Step>
void Swallow(Step&& step) noexcept {
  const int before = GetThreadStatus();
  try {
    step();
  } catch (...) {
    SetThreadStatus(before);
  }
}

}  // namespace tessaril
