// The sample model with a property block beside the accessor: the block's
// bookkeeping (sheet ints, auto-rotated flag, driver items) for the option
// and record code, and property files written into the Windows tree.
#pragma once

#include <memory>
#include <string>

#include "accessor_fixture.h"
#include "property_block.h"
#include "property_file_writer.h"

namespace quillent::testing {

class BlockTest : public SampleModelTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The block that goes with acc(): no DEVMODE of its own is read by the
  // option code, which works through the accessor.
  PropertyBlock& block() { return *block_; }

  // Writes a property file (host path in the tree) and returns its path.
  std::string WritePropertyFile(const std::string& name, const Bytes& devmode,
                                const propfile::Header& header = propfile::Header()) const;

  int Get(int option, int kind, void* out, int size) { return GetReplayOptionFor(option, kind, out, size); }
  int32_t GetInt(int option, int kind = 1);

  // Sets a page of paper w x h dots with margins (left, top, right, bottom)
  // at the resolution (x, y), as the geometry would have stored it.
  void SetPage(int16_t xr, int16_t yr, int32_t w, int32_t h, int32_t l, int32_t t, int32_t r, int32_t b);

 private:
  int GetReplayOptionFor(int option, int kind, void* out, int size);
  std::unique_ptr<PropertyBlock> block_;
};

}  // namespace quillent::testing
