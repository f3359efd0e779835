/*
 * Copies the sheet's placement entries out of the print properties once, at construction, into one
 * block that the header's accessors then index by byte offset.
 */
#include "placement_list.h"

#include <climits>

#include "property_binder.h"
#include "replay_exception.h"

namespace tessaril {

PlacementList::PlacementList(HGLOBAL properties, PropertyLibraryBinder& binder) {
  const int64_t count = binder.GetIntOption(properties, kOptionPlacementCount);
  count_ = static_cast<size_t>(count < 0 ? -count : count);  // a negative count counts as its size
  if (count_ == 0) throw ReplayException::OutOfRange();
  const int32_t kind = binder.OptionKind(properties, kOptionPlacements);
  if (kind <= 0) throw ReplayException::OutOfRange();
  // Kinds above 2 are requested as kind 2, so the entry size fits the layout asked for.
  kind_ = kind >= 2 ? 2 : 1;
  entry_size_ = kind_ == 2 ? kEntrySize2 : kEntrySize1;
  // The size travels as a 32-bit integer.
  if (count_ > static_cast<size_t>(INT_MAX) / entry_size_) throw ReplayException::OutOfRange();
  const size_t bytes = count_ * entry_size_;
  // Both entry sizes are multiples of four (21 and 61 words), so the division loses nothing.
  words_.reset(new int32_t[bytes / sizeof(int32_t)]());
  binder.GetOption(properties, kOptionPlacements, kind_, words_.get(), static_cast<int>(bytes));
}

const uint8_t* PlacementList::Entry(size_t i) const {
  // Every accessor's bounds check happens here.
  if (i >= count_) throw ReplayException::OutOfRange();
  return reinterpret_cast<const uint8_t*>(words_.get()) + i * entry_size_;
}

}  // namespace tessaril
