// Replaces the test program's global allocation functions (new and delete
// together, so that every pair stays matched) with malloc-based ones that
// can be told to fail on the calling thread.
#include "fail_new.h"

#include <cstdlib>
#include <new>

namespace {

// Counts down the allocations on this thread up to the one that fails; 0 means disarmed.
thread_local unsigned t_countdown = 0;
thread_local bool t_fired = false;

// The test for 0 comes first, so a disarmed counter is not decremented and cannot wrap round.
// Armed with 3, two calls lower it to 2 and 1 and pass; the third reaches 0, records the hit and
// fails. The counter then rests at 0, so later allocations succeed again.
bool ShouldFail() noexcept {
  if (t_countdown == 0 || --t_countdown != 0) return false;
  t_fired = true;
  return true;
}

void* Allocate(std::size_t n) noexcept {
  if (ShouldFail()) return nullptr;
  // malloc(0) may return null, which the callers would take for a failure, so an empty request
  // asks for one byte.
  return std::malloc(n ? n : 1);
}

void* AllocateAligned(std::size_t n, std::align_val_t align) noexcept {
  if (ShouldFail()) return nullptr;
  std::size_t a = static_cast<std::size_t>(align);
  // posix_memalign refuses alignments smaller than a pointer.
  if (a < sizeof(void*)) a = sizeof(void*);
  void* p = nullptr;
  // Failure is told by the return value, not by p. The memory may be released with free, so the
  // aligned deletes need no special path.
  return ::posix_memalign(&p, a, n ? n : 1) == 0 ? p : nullptr;
}

}  // namespace

namespace colour_test {

// The state belongs to the thread, not to the object: a second instance on the same thread
// replaces the first one's count, and 0 arms nothing.
ScopedFailNew::ScopedFailNew(unsigned nth) {
  t_countdown = nth;
  t_fired = false;
}
ScopedFailNew::~ScopedFailNew() { t_countdown = 0; }
bool ScopedFailNew::fired() const { return t_fired; }

}  // namespace colour_test

void* operator new(std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
// The nothrow forms use up the same countdown, but report the failure as null.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) {
  if (void* p = AllocateAligned(n, a)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
  if (void* p = AllocateAligned(n, a)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return AllocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateAligned(n, a);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
