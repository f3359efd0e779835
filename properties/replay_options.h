// Replay options: the values derived from a sheet's print properties that the
// replay engine and the spool manager ask for by number, and the few they set,
// with the derived codes other parts of the library use too (page-turn code,
// half-turn flag, resolution scale).
//
// Sizes: every option answers its value's size whatever buffer it is given;
// the value is written only when the buffer is given and holds that size (or,
// for the sized forms, the part that the size holds, as each option states).
// No option writes past `size`.
#pragma once

#include <cstdint>

namespace quillent {

class PropertyAccessor;
struct PropertyBlock;

inline constexpr int kOptionNotServed = -1;

// Printable size in dots (paper less margins), as stored.
struct DotPair {
  int32_t x = 0, y = 0;
};
DotPair PrintableSize(const PropertyAccessor& a);

bool BackSideTurn(const PropertyBlock& b, const PropertyAccessor& a);
bool HalfTurnFlag(const PropertyBlock& b, const PropertyAccessor& a);
int PageTurnCode(const PropertyBlock& b, const PropertyAccessor& a);
bool IsQuarterTurn(int page_turn_code);
// The pair at the device's output resolution, by setResolutionMode.
DotPair ResolutionScale(int mode, DotPair p);

// Option 3: pages per sheet (negative for a poster's tile count).
int32_t PagesPerSheetOption(const PropertyAccessor& a);

// The kind an option is served in (the capability query), 0 when it is not
// in the table.
int32_t OptionKind(int option);

int GetReplayOption(PropertyBlock& b, PropertyAccessor& a, int option, int kind, void* out, int size);
int SetReplayOption(PropertyBlock& b, PropertyAccessor& a, int option, const void* in);

}  // namespace quillent
