// Tessaril as a module: loaded by file name and driven by ordinal from
// another module, as the spool manager drives it.
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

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

// Threads that arrive and leave while the library is loaded, over two loads:
// each reads 0 at first and then its own failure's status, and the records
// made and deleted as they come and go (and the slot given back at the
// unload) leave the next load working.
TEST_F(Module, ThreadsComingAndGoingEachReadTheirOwnStatus) {
  for (int load = 0; load < 2; ++load) {
    HMODULE tessaril = LoadLibraryA("TESSARIL.DLL");
    ASSERT_NE(tessaril, nullptr);
    auto release = Bind<ReplayReleaseProc>(tessaril, kOrdinalReplayRelease);
    auto status = Bind<ReplayGetLastStatusProc>(tessaril, kOrdinalReplayGetLastStatus);
    ASSERT_NE(release, nullptr);
    ASSERT_NE(status, nullptr);
    for (int round = 0; round < 8; ++round) {
      constexpr int kThreads = 8;
      int first[kThreads], after[kThreads];
      std::vector<std::thread> threads;
      for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
          first[i] = status(nullptr);
          release(nullptr);
          after[i] = status(nullptr);
        });
      }
      for (std::thread& t : threads) t.join();
      for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(first[i], 0) << "load " << load << ", round " << round << ", thread " << i;
        EXPECT_EQ(after[i], 5) << "load " << load << ", round " << round << ", thread " << i;
      }
    }
    EXPECT_EQ(FreeLibrary(tessaril), TRUE);
  }
}

}  // namespace
}  // namespace tessaril::testing
