// Ternary raster operations: the truth table of a code, once. Bit k of the
// operation index is the result for k = 4 x P + 2 x S + D, bit by bit.
#pragma once

#include <cstdint>

namespace raster {

// The operation index of a 32-bit ROP3 code; bits 0-15 are not used.
constexpr uint8_t Rop3Index(uint32_t code) { return static_cast<uint8_t>((code >> 16) & 0xFF); }

constexpr bool UsesPattern(uint8_t index) { return (index >> 4) != (index & 0x0F); }
constexpr bool UsesSource(uint8_t index) { return ((index >> 2) & 0x33) != (index & 0x33); }
constexpr bool UsesDest(uint8_t index) { return ((index >> 1) & 0x55) != (index & 0x55); }

// The OR of the minterms whose index bits are set, on every bit of the
// operands. With a constant index the compiler folds it to a few operations.
constexpr uint32_t EvalRop3(uint8_t index, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t result = 0;
  for (int k = 0; k < 8; ++k) {
    if ((index >> k) & 1) {
      const uint32_t pm = (k & 4) ? p : ~p;
      const uint32_t sm = (k & 2) ? s : ~s;
      const uint32_t dm = (k & 1) ? d : ~d;
      result |= pm & sm & dm;
    }
  }
  return result;
}

// Applied to the truth-table operands every code yields its own index.
constexpr bool SelfTableHolds() {
  for (int i = 0; i < 256; ++i)
    if ((EvalRop3(static_cast<uint8_t>(i), 0xF0, 0xCC, 0xAA) & 0xFF) != static_cast<uint32_t>(i)) return false;
  return true;
}
static_assert(SelfTableHolds());
static_assert(EvalRop3(0xCC, 0x12345678, 0x00ABCDEF, 0x0F0F0F0F) == 0x00ABCDEF);  // SRCCOPY is S
static_assert(UsesSource(0xCC) && !UsesPattern(0xCC) && !UsesDest(0xCC));
static_assert(UsesPattern(0xF0) && !UsesSource(0xF0) && UsesDest(0x5A));

}  // namespace raster
