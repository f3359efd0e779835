// The sheet's N-up and poster placements, read from the print properties.
// Kind 1 entries are 84 bytes; kind 2 entries are 244 bytes and add eight
// guide marks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/win32.h"

namespace tessaril {

class PropertyLibraryBinder;

class PlacementList {
 public:
  static constexpr size_t kEntrySize1 = 84;
  static constexpr size_t kEntrySize2 = 244;

  // OutOfRange for an empty list or a kind the library reports as 0.
  PlacementList(HGLOBAL properties, PropertyLibraryBinder& binder);

  size_t count() const { return count_; }
  int kind() const { return kind_; }
  size_t entry_size() const { return entry_size_; }

  // Pointers into entry i (OutOfRange past the end).
  const POINT* Origin(size_t i) const { return At<POINT>(i, 4); }
  const RECT* Clip(size_t i) const { return At<RECT>(i, 12); }
  const RECT* Frame(size_t i) const { return At<RECT>(i, 28); }
  const int32_t* EdgeFlags(size_t i) const { return At<int32_t>(i, 44); }
  const RECT* Watermark(size_t i) const { return At<RECT>(i, 60); }
  const SIZE* PageSize(size_t i) const { return At<SIZE>(i, 76); }
  // Kind 2 only; null for kind 1.
  const int32_t* GuideMarks(size_t i) const { return kind_ == 2 ? At<int32_t>(i, 84) : nullptr; }

 private:
  template <class T>
  const T* At(size_t i, size_t offset) const {
    return reinterpret_cast<const T*>(Entry(i) + offset);
  }
  const uint8_t* Entry(size_t i) const;

  size_t count_ = 0;
  int kind_ = 1;
  size_t entry_size_ = kEntrySize1;
  // Words, so the fields of every entry are aligned as the records expect.
  std::unique_ptr<int32_t[]> words_;
};

}  // namespace tessaril
