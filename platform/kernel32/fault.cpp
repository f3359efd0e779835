// Fault injection for tests: a named call fails after a number of successes.
#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "kernel_object.h"
#include "platform/testing.h"

namespace {

struct PendingFailure {
  DWORD error;
  unsigned after;
  // At least 1 while stored, since Arm drops 0: MaybeFail decrements before it tests, and 0 would
  // wrap.
  unsigned times;
  DWORD thread;  // the only thread whose calls count and fail; 0: every thread
};

struct PendingShortWrite {
  bool armed = false;
  unsigned bytes = 0;
  DWORD error = 0;
  unsigned after = 0;
};

// The lock guards everything here except any, which is read without it but written only while it
// is held.
struct FaultState {
  std::mutex lock;
  std::map<std::string, PendingFailure> calls;
  PendingShortWrite short_write;
  unsigned allocation_countdown = 0;  // 0 = none pending
  std::atomic<bool> any{false};  // lets the common path skip the lock
};

FaultState& State() {
  static FaultState* state = new FaultState;  // lives until exit, usable from any destructor
  return *state;
}

}  // namespace

namespace platform::detail {

// With after 1 and times 2, the first matching call passes, the second and third fail, and the
// entry is then erased, so the fourth passes.
bool MaybeFail(const char* call) {
  FaultState& s = State();
  if (!s.any.load(std::memory_order_relaxed)) return false;
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.calls.find(call);
  if (it == s.calls.end()) return false;
  PendingFailure& f = it->second;
  if (f.thread != 0 && f.thread != GetCurrentThreadId()) return false;
  if (f.after > 0) {
    --f.after;
    return false;
  }
  // Copied before the erase, which would leave f dangling.
  DWORD error = f.error;
  if (--f.times == 0) s.calls.erase(it);
  s.any = !s.calls.empty() || s.allocation_countdown != 0 || s.short_write.armed;
  SetLastError(error);
  return true;
}

// The cut length and its error go back through the pointers; the last error is not set here.
bool MaybeShortenWrite(DWORD* length, DWORD* error) {
  FaultState& s = State();
  if (!s.any.load(std::memory_order_relaxed)) return false;
  std::lock_guard<std::mutex> guard(s.lock);
  PendingShortWrite& w = s.short_write;
  if (!w.armed) return false;
  if (w.after > 0) {
    --w.after;
    return false;
  }
  // Spent even when the write is short enough to pass whole: with bytes 10, a write of 100 is cut
  // to 10, while one of 8 goes through and nothing stays armed.
  w.armed = false;
  s.any = !s.calls.empty() || s.allocation_countdown != 0;
  if (w.bytes >= *length) return false;
  *length = w.bytes;
  *error = w.error;
  return true;
}

// Counts checks from every thread together: a countdown of 3 lets two pass, fails the third and is
// then back at 0.
bool MaybeFailAllocation() {
  FaultState& s = State();
  if (!s.any.load(std::memory_order_relaxed)) return false;
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.allocation_countdown == 0) return false;
  if (--s.allocation_countdown != 0) return false;
  s.any = !s.calls.empty() || s.short_write.armed;
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return true;
}

}  // namespace platform::detail

namespace platform::testing {

namespace {

void Arm(const char* call, DWORD error, unsigned after, unsigned times, DWORD thread) {
  FaultState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (times == 0) return;
  // Replaces whatever was pending for this call, counts included.
  s.calls[call] = PendingFailure{error, after, times, thread};
  s.any = true;
}

}  // namespace

void FailCall(const char* call, DWORD error, unsigned after, unsigned times) { Arm(call, error, after, times, 0); }

// Must run on the thread whose calls are to fail, as its id is taken here.
void FailCallOnThisThread(const char* call, DWORD error, unsigned after, unsigned times) {
  Arm(call, error, after, times, GetCurrentThreadId());
}

void ShortenWrite(unsigned bytes, DWORD error, unsigned after) {
  FaultState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.short_write = PendingShortWrite{true, bytes, error, after};
  s.any = true;
}

void FailAllocation(unsigned nth) {
  FaultState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  // 0 cancels a pending failure; any may then stay true, which costs only the lock at the next
  // check.
  s.allocation_countdown = nth;
  if (nth != 0) s.any = true;
}

void ClearFailures() {
  FaultState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.calls.clear();
  s.short_write = PendingShortWrite();
  s.allocation_countdown = 0;
  s.any = false;
}

}  // namespace platform::testing
