// The spool manager's two small containers: an owned, growable,
// zero-terminated text with its capacity, and a growable array of untyped
// pointers. Neither owns what the pointers point to. Allocation failures
// surface as std::bad_alloc, which the callers turn into their own status.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

namespace varnokel {

class TextBuffer {
 public:
  TextBuffer();                                // capacity 64, empty
  explicit TextBuffer(const char* text);       // capacity length + 16
  TextBuffer(HMODULE module, UINT id);         // capacity 256; the string resource, cut to 255 bytes
  TextBuffer(const TextBuffer& other);
  TextBuffer& operator=(const TextBuffer& other);
  ~TextBuffer();

  // Grows to exactly 256 when smaller and loads the string (null module: the
  // program's own); returns the loader's length.
  int LoadString(HMODULE module, UINT id);
  // Null gives the empty text. The source may overlap the buffer.
  void Assign(const char* text);
  void AssignFrom(const TextBuffer& other) { Assign(other.c_str()); }
  // Grows to exactly the size needed when the text does not fit.
  void Append(const char* text);
  bool Equals(const char* text) const;
  bool Differs(const char* text) const { return !Equals(text); }

  const char* c_str() const { return bytes_; }
  size_t length() const;
  uint32_t capacity() const { return capacity_; }
  bool empty() const { return bytes_[0] == '\0'; }

 private:
  void Reserve(uint32_t capacity);  // drops the old contents

  char* bytes_;
  uint32_t capacity_;
};

class PointerArray {
 public:
  PointerArray() { Init(); }
  ~PointerArray() { FreeStorage(); }
  PointerArray(const PointerArray&) = delete;
  PointerArray& operator=(const PointerArray&) = delete;

  void Init();  // capacity 64, count 0
  int Push(void* item);
  // Slots beyond the old count are null, so that nobody frees a stale pointer.
  // A count whose storage (n + 64 slots) would not fit the 32-bit capacity is
  // refused as an allocation failure (std::bad_alloc), the array unchanged.
  void SetCount(uint32_t n);
  void FreeStorage();  // the storage only, never the items

  uint32_t count() const { return count_; }
  uint32_t capacity() const { return capacity_; }
  void* operator[](uint32_t i) const { return items_[i]; }
  void*& operator[](uint32_t i) { return items_[i]; }

 private:
  void Grow(uint32_t capacity);

  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
  void** items_ = nullptr;
};

}  // namespace varnokel
