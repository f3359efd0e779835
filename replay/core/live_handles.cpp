/*
 * Counts the calls running on each object and puts off its deletion until the last of them is
 * done. Enter adds a pin and Leave takes one away; Retire refuses new pins, and whichever of Leave
 * and Retire finds a retired entry without pins erases it and destroys the object.
 */
#include "live_handles.h"

namespace tessaril {

LiveHandles& Live() {
  static LiveHandles* handles = new LiveHandles;  // outlives every static object that holds a handle
  return *handles;
}

void LiveHandles::Add(void* object, Destroy destroy) {
  std::lock_guard<std::mutex> guard(lock_);
  entries_[object] = Entry{destroy};
}

// Erasing an absent entry does nothing, so a destructor run by Leave or Retire may call this too.
void LiveHandles::Remove(void* object) noexcept {
  std::lock_guard<std::mutex> guard(lock_);
  entries_.erase(object);
}

bool LiveHandles::Enter(void* object) noexcept {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = entries_.find(object);
  if (it == entries_.end() || it->second.retired) return false;
  ++it->second.pins;
  return true;
}

void LiveHandles::Leave(void* object) noexcept {
  Destroy destroy = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = entries_.find(object);
    if (it == entries_.end()) return;
    if (--it->second.pins == 0 && it->second.retired) {
      destroy = it->second.destroy;
      entries_.erase(it);
    }
  }
  // Outside the lock: a destructor may take other locks and release handles.
  if (destroy) destroy(object);
}

bool LiveHandles::Retire(void* object) noexcept {
  Destroy destroy = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = entries_.find(object);
    if (it == entries_.end() || it->second.retired) return false;
    it->second.retired = true;
    // With two calls still running nothing is destroyed here; the second Leave does it.
    if (it->second.pins == 0) {
      destroy = it->second.destroy;
      entries_.erase(it);
    }
  }
  if (destroy) destroy(object);
  return true;
}

}  // namespace tessaril
