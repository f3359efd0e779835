// Tessaril as a module: loaded by file name and driven by ordinal from
// another module, as the spool manager drives it.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "engine_fixture.h"

namespace tessaril::testing {
namespace {

template <class Proc>
Proc Bind(HMODULE module, WORD ordinal) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
}

using Module = EngineFixture;

TEST_F(Module, DrivenByOrdinalFromAnotherModule) {
  typedef int(WINAPI * DriveProc)(const char*, const char*, int*);
  auto drive = Bind<DriveProc>(host_, 200);
  ASSERT_NE(drive, nullptr);
  int results[9] = {};
  ASSERT_EQ(drive(kPrinter, params_.object_path, results), 1) << "Tessaril could not be loaded";
  EXPECT_EQ(results[0], 16) << "every ordinal of the .def file resolves";
  EXPECT_EQ(results[1], 1);
  EXPECT_EQ(results[2], 1);
  EXPECT_EQ(results[3], 0);
  EXPECT_EQ(results[4], 0) << "state 2 is refused";
  EXPECT_EQ(results[5], 404);
  EXPECT_EQ(results[6], 1);
  EXPECT_EQ(results[7], 1);
  EXPECT_EQ(results[8], 0);
}

TEST_F(Module, AThreadFromBeforeTheLoadReadsZero) {
  std::promise<void> loaded;
  std::promise<int> read;
  std::thread early([&] {
    loaded.get_future().wait();
    HMODULE tessaril = GetModuleHandleA("TESSARIL.DLL");
    auto status = Bind<ReplayGetLastStatusProc>(tessaril, kOrdinalReplayGetLastStatus);
    read.set_value(status ? status(nullptr) : -1);
  });
  HMODULE tessaril = LoadLibraryA("TESSARIL.DLL");
  ASSERT_NE(tessaril, nullptr);
  auto release = Bind<ReplayReleaseProc>(tessaril, kOrdinalReplayRelease);
  auto status = Bind<ReplayGetLastStatusProc>(tessaril, kOrdinalReplayGetLastStatus);
  SetLastError(0);
  EXPECT_NE(release(nullptr), 0u);
  EXPECT_EQ(status(nullptr), 5) << "this thread's failure";
  loaded.set_value();
  EXPECT_EQ(read.get_future().get(), 0);
  early.join();
  FreeLibrary(tessaril);
}

}  // namespace
}  // namespace tessaril::testing
