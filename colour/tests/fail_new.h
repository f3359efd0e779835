// Global allocation that a test can make fail: the n-th operator new on the
// calling thread after a ScopedFailNew throws std::bad_alloc.
#pragma once

namespace colour_test {

class ScopedFailNew {
 public:
  explicit ScopedFailNew(unsigned nth);
  ~ScopedFailNew();
  ScopedFailNew(const ScopedFailNew&) = delete;
  ScopedFailNew& operator=(const ScopedFailNew&) = delete;
  bool fired() const;
};

}  // namespace colour_test
