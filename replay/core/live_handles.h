// The engines and jobs that are alive, so that a handle released on one
// thread while another thread calls with it never reaches freed memory.
//
// A call pins its handle for as long as it runs; releasing a handle retires
// it: later calls find it no longer alive, and the object is deleted by
// whoever lets go of it last (the releasing call, or the last call still
// running on it).
#pragma once

#include <mutex>
#include <unordered_map>

namespace tessaril {

class LiveHandles {
 public:
  using Destroy = void (*)(void* object) noexcept;

  // An object that handles may name from now on (its constructor's end).
  void Add(void* object, Destroy destroy);
  // From the object's destructor: it is gone whatever pins it had.
  void Remove(void* object) noexcept;
  // Pins a live object; false for one that was never added or is retired.
  bool Enter(void* object) noexcept;
  // Lets go of a pin; deletes a retired object when it was the last.
  void Leave(void* object) noexcept;
  // No longer alive for new calls; deleted now, or when the last pin goes.
  // False when the object is not alive.
  bool Retire(void* object) noexcept;

 private:
  struct Entry {
    Destroy destroy;
    int pins = 0;
    bool retired = false;
  };
  std::mutex lock_;
  std::unordered_map<void*, Entry> entries_;
};

LiveHandles& Live();

// A pin held for the scope of one call.
class Pin {
 public:
  Pin() = default;
  explicit Pin(void* object) : object_(object) {}
  Pin(Pin&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  Pin& operator=(Pin&& other) noexcept {
    if (this != &other) {
      if (object_) Live().Leave(object_);
      object_ = other.object_;
      other.object_ = nullptr;
    }
    return *this;
  }
  Pin(const Pin&) = delete;
  ~Pin() {
    if (object_) Live().Leave(object_);
  }

 private:
  void* object_ = nullptr;
};

}  // namespace tessaril
