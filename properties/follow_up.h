// Counts the nesting of the accessor's follow-ups for the time one runs; a
// follow-up nested beyond the accessor's limit is skipped (see
// property_accessor.h for why no input gets there).
#pragma once

#include "property_accessor.h"

namespace quillent {

class FollowUp {
 public:
  explicit FollowUp(PropertyAccessor* a) : a_(a), entered_(a->Enter()) {}
  ~FollowUp() {
    if (entered_) a_->Leave();
  }
  FollowUp(const FollowUp&) = delete;
  FollowUp& operator=(const FollowUp&) = delete;
  explicit operator bool() const { return entered_; }

 private:
  PropertyAccessor* a_;
  bool entered_;
};

}  // namespace quillent
