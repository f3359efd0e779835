/*
 * Walks a counted option list for a tag and wraps a found value as a sized byte view.
 */
#include "setup_option.h"

#include "mem_block.h"

namespace mordavin {

const void* FindSetupOption(int32_t tag, const SetupOptionList* list) {
  const SetupOption* entry = &list->entries[0];
  for (int32_t i = 0; i < list->count; ++i, ++entry) {
    if (entry->tag == tag) return entry->value;
  }
  return nullptr;
}

// Null skips the size query and gives length 0.
ByteView OptionBytes(const void* value) { return ByteView(value, value ? MemBlockSize(value) : 0); }

}  // namespace mordavin
