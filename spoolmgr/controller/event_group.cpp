#include "controller/event_group.h"

namespace varnokel {

EventGroup::EventGroup() {
  InitializeCriticalSection(&lock_);
  for (int s = 0; s < kSlots; ++s) {
    busy_[s] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    go_[s] = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  }
}

EventGroup::~EventGroup() {
  for (int s = 0; s < kSlots; ++s) {
    if (busy_[s]) CloseHandle(busy_[s]);
    if (go_[s]) CloseHandle(go_[s]);
  }
  DeleteCriticalSection(&lock_);
}

bool EventGroup::valid() const {
  for (int s = 0; s < kSlots; ++s) {
    if (!busy_[s] || !go_[s]) return false;
  }
  return true;
}

void EventGroup::Reset() {
  EnterCriticalSection(&lock_);
  for (int s = 0; s < kSlots; ++s) {
    ResetEvent(busy_[s]);
    SetEvent(go_[s]);
    begun_[s] = 0;
  }
  LeaveCriticalSection(&lock_);
}

void EventGroup::BeginUnit(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  EnterCriticalSection(&lock_);
  ++begun_[slot];
  SetEvent(busy_[slot]);
  ResetEvent(go_[slot]);
  LeaveCriticalSection(&lock_);
}

void EventGroup::EndUnit(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  ResetEvent(busy_[slot]);
}

uint32_t EventGroup::Begun(int slot) {
  if (slot < 0 || slot >= kSlots) return 0;
  EnterCriticalSection(&lock_);
  const uint32_t n = begun_[slot];
  LeaveCriticalSection(&lock_);
  return n;
}

bool EventGroup::Busy(int slot) { return slot >= 0 && slot < kSlots && Signalled(busy_[slot]); }

int EventGroup::MayStart(int slot) {
  if (slot < 0 || slot >= kSlots) return 0;
  if (Signalled(go_[slot])) return 1;
  EnterCriticalSection(&lock_);
  // Open the next unit only when every side has ended the same number of
  // units: idle alone also holds for a side that has not begun the current
  // unit yet, and opening then would let the other side run ahead.
  bool any_busy = false;
  bool in_step = true;
  for (int s = 0; s < kSlots; ++s) {
    any_busy = any_busy || Signalled(busy_[s]);
    in_step = in_step && begun_[s] == begun_[0];
  }
  if (!any_busy && in_step) {
    for (int s = 0; s < kSlots; ++s) SetEvent(go_[s]);
  }
  LeaveCriticalSection(&lock_);
  return Signalled(go_[slot]) ? 1 : 0;
}

}  // namespace varnokel
