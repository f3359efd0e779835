// The spool fixture with the tests' replay engine installed as the printer's
// driver item 31, a replay engine binding over it and the engine's record of
// calls, cleared for each test.
#pragma once

#include <memory>

#include "base/bindings.h"
#include "tests/modules/fake_replay.h"
#include "tests/spool_fixture.h"

namespace varnokel::testing {

class ReplayFixture : public SpoolFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A job of the engine, as job start would make it.
  HREPLAYJOB NewReplayJob();
  // The property file "name" with the given text, as the test properties
  // library reads it.
  void WriteProperties(const std::string& name, const std::string& text) { Write(name, text); }

  std::unique_ptr<ReplayEngineBinding> engine_;
  std::unique_ptr<PropertiesBinding> properties_;
  FakeReplayCalls* calls_ = nullptr;
  HMODULE fake_ = nullptr;
  HMODULE host_ = nullptr;
};

}  // namespace varnokel::testing
