/*
 * Keeps a zero-terminated text and a list of pointers in heap blocks that are replaced when they
 * run short. Text capacities count the terminator, and bytes_ points to a terminated block between
 * calls, so its length can be measured at any time. Growth in Assign, Append and Grow allocates
 * and copies before the old block is freed, so a failed allocation leaves the object as it was.
 */
#include "base/text_buffer.h"

#include <cstring>
#include <new>

namespace varnokel {

namespace {

char* NewBytes(uint32_t capacity) {
  char* bytes = new char[capacity];
  bytes[0] = '\0';
  return bytes;
}

}  // namespace

TextBuffer::TextBuffer() : bytes_(NewBytes(64)), capacity_(64) {}

TextBuffer::TextBuffer(const char* text) {
  const size_t n = text ? std::strlen(text) : 0;
  capacity_ = static_cast<uint32_t>(n + 16);
  bytes_ = NewBytes(capacity_);
  // An empty or null text needs no copy, as NewBytes() has already written the terminator.
  if (n) std::memcpy(bytes_, text, n + 1);
}

TextBuffer::TextBuffer(HMODULE module, UINT id) : bytes_(NewBytes(256)), capacity_(256) { LoadString(module, id); }

TextBuffer::TextBuffer(const TextBuffer& other) : TextBuffer(other.c_str()) {}

TextBuffer& TextBuffer::operator=(const TextBuffer& other) {
  if (this != &other) Assign(other.c_str());
  return *this;
}

TextBuffer::~TextBuffer() { delete[] bytes_; }

void TextBuffer::Reserve(uint32_t capacity) {
  char* bytes = NewBytes(capacity);
  delete[] bytes_;
  bytes_ = bytes;
  capacity_ = capacity;
}

int TextBuffer::LoadString(HMODULE module, UINT id) {
  if (capacity_ < 256) Reserve(256);
  if (!module) module = GetModuleHandleA(nullptr);
  const int n = ::LoadStringA(module, id, bytes_, static_cast<int>(capacity_));
  // The loader gives 0 when it finds no string; the buffer then reads as empty rather than keeping
  // its earlier text.
  if (n <= 0) bytes_[0] = '\0';
  return n;
}

size_t TextBuffer::length() const { return std::strlen(bytes_); }

void TextBuffer::Assign(const char* text) {
  if (!text) {
    bytes_[0] = '\0';
    return;
  }
  const size_t n = std::strlen(text);
  if (capacity_ < n + 1) {
    // The source may lie inside the old bytes: copy before they go.
    char* bytes = new char[n + 1];
    std::memcpy(bytes, text, n + 1);
    delete[] bytes_;
    bytes_ = bytes;
    capacity_ = static_cast<uint32_t>(n + 1);
    return;
  }
  std::memmove(bytes_, text, n + 1);
}

void TextBuffer::Append(const char* text) {
  if (!text) return;
  const size_t old_length = length();
  const size_t added = std::strlen(text);
  const size_t needed = old_length + added + 1;
  if (needed > capacity_) {
    char* bytes = new char[needed];
    std::memcpy(bytes, bytes_, old_length);
    std::memcpy(bytes + old_length, text, added + 1);
    delete[] bytes_;
    bytes_ = bytes;
    capacity_ = static_cast<uint32_t>(needed);
    return;
  }
  // The text may be this buffer's own: appending "ab" to itself copies 3 bytes from offset 0 to
  // offset 2, over the terminator being read.
  std::memmove(bytes_ + old_length, text, added + 1);
}

bool TextBuffer::Equals(const char* text) const { return std::strcmp(bytes_, text ? text : "") == 0; }

void PointerArray::Init() {
  FreeStorage();
  items_ = new void*[64]();
  capacity_ = 64;
  count_ = 0;
}

void PointerArray::Grow(uint32_t capacity) {
  void** items = new void*[capacity]();
  if (items_ && count_) std::memcpy(items, items_, sizeof(void*) * count_);
  delete[] items_;
  items_ = items;
  capacity_ = capacity;
}

int PointerArray::Push(void* item) {
  // After FreeStorage() both are 0, so the next push starts again with 64 slots.
  if (count_ == capacity_) Grow(capacity_ + 64);
  items_[count_++] = item;
  return 1;
}

void PointerArray::SetCount(uint32_t n) {
  if (capacity_ < n) {
    // n + 64 would wrap to a small capacity and the slots past it be
    // written anyway.
    if (n > UINT32_MAX - 64) throw std::bad_alloc();
    // The largest count accepted is 0xFFFFFFBF, which gives a capacity of 0xFFFFFFFF.
    Grow(n + 64);
  }
  for (uint32_t i = count_; i < n; ++i) items_[i] = nullptr;
  count_ = n;
}

void PointerArray::FreeStorage() {
  delete[] items_;
  items_ = nullptr;
  capacity_ = 0;
  count_ = 0;
}

}  // namespace varnokel
