/*
 * Puts a zeroed property block beside the sample model, so that option tests can store values
 * through the accessor and read them back through the option code. SetUp links the block to new
 * driver items and to the base fixture's device data. The first belong to the block and the second
 * is only borrowed, so TearDown frees the items and the block before the base fixture goes.
 */
#include "block_fixture.h"

#include <cstring>
#include <filesystem>

#include "driver_items_link.h"
#include "replay_options.h"

namespace quillent::testing {

void BlockTest::SetUp() {
  SampleModelTest::SetUp();
  block_ = std::make_unique<PropertyBlock>();
  std::memset(block_.get(), 0, sizeof(PropertyBlock));
  block_->driver_items = new DriverItemsLink(model_.printer.c_str(), model_.model.c_str());
  block_->device_data = dd_.get();
}

void BlockTest::TearDown() {
  if (block_) {
    delete block_->driver_items;
    block_.reset();
  }
  SampleModelTest::TearDown();
}

std::string BlockTest::WritePropertyFile(const std::string& name, const Bytes& devmode,
                                         const propfile::Header& header) const {
  const std::string dir = root_.host_root() + "/spool";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/" + name;
  EXPECT_TRUE(propfile::WriteBytes(path, propfile::PropertyFileBytes(devmode, header)));
  return path;
}

int BlockTest::GetReplayOptionFor(int option, int kind, void* out, int size) {
  return GetReplayOption(*block_, acc(), option, kind, out, size);
}

int32_t BlockTest::GetInt(int option, int kind) {
  // The 0x5A5A5A5A fill makes a value the option code never wrote stand out in the caller's
  // comparison.
  int32_t v = 0x5A5A5A5A;
  EXPECT_EQ(GetReplayOptionFor(option, kind, &v, 4), 4) << "option " << option;
  return v;
}

void BlockTest::SetPage(int16_t xr, int16_t yr, int32_t w, int32_t h, int32_t l, int32_t t, int32_t r, int32_t b) {
  acc().StoreResolutionX(xr);
  acc().StoreResolutionY(yr);
  acc().StorePaperWidthDots(w);
  acc().StorePaperHeightDots(h);
  const int32_t m[4] = {l, t, r, b};
  acc().StoreMargins(m);
  const int32_t none[4] = {};
  acc().StoreBindingAdd(none);
}

}  // namespace quillent::testing
