// Makes operator new fail on demand on the calling thread, so tests can show
// how a failed allocation inside the library reaches the export boundary.
#pragma once

namespace tessaril::testing {

class ScopedFailNew {
 public:
  // The nth allocation by operator new on this thread from now (1 = the
  // next) fails; later ones succeed again.
  explicit ScopedFailNew(unsigned nth);
  ~ScopedFailNew();
  ScopedFailNew(const ScopedFailNew&) = delete;
  ScopedFailNew& operator=(const ScopedFailNew&) = delete;
  // Whether the failure has happened.
  bool fired() const;
};

}  // namespace tessaril::testing
