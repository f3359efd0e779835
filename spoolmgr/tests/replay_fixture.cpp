/*
 * Loads the fake engine and the progress host on top of the base spool setup, then binds the
 * engine and properties libraries for the test printer. Teardown drops the bindings first and runs
 * the base part last. Jobs go through engine_, so they need a completed SetUp.
 */
#include "tests/replay_fixture.h"

#include <cstring>

#include "sorvenic_store.h"

namespace varnokel::testing {

void ReplayFixture::SetUp() {
  SpoolFixture::SetUp();
  root_.InstallModule("FakeTessaril.so");
  root_.InstallModule("ProgressHost.so");
  ASSERT_EQ(sorvenic::SetItem(kPrinter, kItemReplayEngine, "FakeTessaril"), ERROR_SUCCESS);
  fake_ = LoadLibraryA("FakeTessaril");
  ASSERT_NE(fake_, nullptr);
  auto state = reinterpret_cast<FakeReplayCallsProc>(
      reinterpret_cast<void (*)()>(GetProcAddress(fake_, MAKEINTRESOURCEA(kFakeReplayStateOrdinal))));
  ASSERT_NE(state, nullptr);
  calls_ = state();
  std::memset(calls_, 0, sizeof(*calls_));
  // The engine reports progress through the host's ordinal 100.
  host_ = LoadLibraryA("ProgressHost");
  ASSERT_NE(host_, nullptr);
  const ReplayInitBlock block{8, host_};
  engine_ = std::make_unique<ReplayEngineBinding>(kPrinter, &block);
  ASSERT_TRUE(engine_->loaded());
  properties_ = std::make_unique<PropertiesBinding>(kPrinter);
  ASSERT_TRUE(properties_->loaded());
}

void ReplayFixture::TearDown() {
  // Bindings go before the module references taken in SetUp. A failed ASSERT there returns early,
  // so the handles may still be null here.
  properties_.reset();
  engine_.reset();
  if (fake_) FreeLibrary(fake_);
  if (host_) FreeLibrary(host_);
  SpoolFixture::TearDown();
}

HREPLAYJOB ReplayFixture::NewReplayJob() {
  // params points at this local, so both expire on return.
  const OutputModeRecord mode{kOutputModeVersion, 2};
  const ReplayJobParams params{16, "C:\\SPOOL\\~OV0001.OBJ", &mode, nullptr};
  return engine_->CreateJob(kPrinter, &params);
}

}  // namespace varnokel::testing
