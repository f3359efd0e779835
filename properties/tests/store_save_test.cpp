// Saves of the user's files (.ucf, .wat): a failed step leaves the old file
// and no temporary file behind, and savers in several threads and processes
// racing a reader never let it see a mix of two versions or no file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "device_data.h"
#include "fixture.h"
#include "platform/testing.h"
#include "user_file.h"
#include "watermark_file.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace quillent::testing {
namespace {

// Temporary files a saver left in the Windows directory.
int LeftoverTemporaries() {
  return static_cast<int>(platform::testing::FindWindowsFiles("C:\\WINDOWS\\qlf*.tmp").size());
}

class StoreSave : public DeviceDataTest {
 protected:
  void SetUp() override {
    DeviceDataTest::SetUp();
    InstallBlobs(SmallSettingsBlob(), SmallTablesBlob());
  }
};

TEST_F(StoreSave, AFailedStepLeavesTheOldFileAndNoTemporary) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "needs fault injection";
  std::vector<Bytes> marks;
  for (int i = 0; i < 3; ++i) marks.push_back(WatermarkRecord(("Mark " + std::to_string(i)).c_str(), 5));
  WriteFile(WatermarkFilePath(), modeldata::WatermarkFile(1024, 1, 2, 4, marks));
  DeviceData dd(kPrinter, kModel, 0);
  ASSERT_EQ(dd.StoreLoaded(2), 1);
  ASSERT_EQ(dd.StoreLoaded(3), 1);
  ASSERT_EQ(dd.SaveStore(0), 1);
  const Bytes ucf = ReadFile(UserFilePath()), wat = ReadFile(WatermarkFilePath());
  ASSERT_FALSE(ucf.empty());
  ASSERT_FALSE(wat.empty());
  dd.SetUserItem(13, "Changed", 0);
  devdata::PutI16(dd.watermarks()->Record(0), devdata::wat::kOn, 0);
  struct Case {
    const char* call;
    unsigned after;  // successful calls before the failing one
  };
  // The lock, the temporary name, its opening, the first and the last write
  // (the user file writes three parts, the watermark file two), the flush,
  // the replacing move.
  const Case cases[] = {{"CreateMutexA", 0}, {"GetTempFileNameA", 0}, {"CreateFileA", 0}, {"WriteFile", 0},
                        {"WriteFile", 1},    {"FlushFileBuffers", 0}, {"MoveFileExA", 0}};
  for (int store : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(store ? "wat " : "ucf ") + c.call + " after " + std::to_string(c.after));
      platform::testing::FailCall(c.call, ERROR_DISK_FULL, c.after);
      EXPECT_EQ(dd.SaveStore(store), 0);
      platform::testing::ClearFailures();
      EXPECT_EQ(ReadFile(UserFilePath()), ucf);
      EXPECT_EQ(ReadFile(WatermarkFilePath()), wat);
      EXPECT_EQ(LeftoverTemporaries(), 0);
    }
  }
  EXPECT_EQ(dd.SaveStore(0), 1);
  EXPECT_EQ(dd.SaveStore(1), 1);
  EXPECT_NE(ReadFile(UserFilePath()), ucf);
  EXPECT_NE(ReadFile(WatermarkFilePath()), wat);
  EXPECT_EQ(LeftoverTemporaries(), 0);
}

// Each saver fills every record byte with its own version number, so a read
// that sees one whole version finds a single value throughout.
constexpr char kRaceUserFile[] = "C:\\WINDOWS\\QLRACE.ucf";
constexpr char kRaceWatermarkFile[] = "C:\\WINDOWS\\QLRACE.wat";
constexpr int kSettings = 3, kPapers = 5, kFixed = 2, kRoom = 3;
constexpr int kSavesPerWriter = 40;

bool SaveUserVersions(int first, int second) {
  UserFile file;
  file.Open(kRaceUserFile, kSettings, kPapers);
  if (!file.loaded()) return false;
  for (int n = 0; n < kSavesPerWriter; ++n) {
    const uint8_t v = static_cast<uint8_t>(n % 2 ? second : first);
    Bytes s(86, v), p(88, v);
    for (int i = 0; i < kSettings; ++i) file.Set(0, s.data(), i);
    for (int j = 0; j < kPapers; ++j) file.Set(11, p.data(), j);
    if (file.Save() != 1) return false;
  }
  return true;
}

bool SaveWatermarkVersions(int first, int second) {
  WatermarkFile file;
  file.Open(kRaceWatermarkFile, "", 0);
  if (!file.loaded() || file.total() != kFixed + kRoom) return false;
  for (int n = 0; n < kSavesPerWriter; ++n) {
    const uint8_t v = static_cast<uint8_t>(n % 2 ? second : first);
    for (int i = 0; i < kFixed + kRoom; ++i) std::memset(file.Record(i), v, 816);
    if (file.Save() != 1) return false;
  }
  return true;
}

// One load through the library: "" when it saw one whole version, else what
// was wrong.
std::string CheckUserLoad() {
  UserFile file;
  file.Open(kRaceUserFile, kSettings, kPapers);
  if (!file.loaded()) return "not loaded";
  int16_t id = 0;
  file.Query(3, &id, 0);
  if (id == 768) return "no file (a new one in memory)";
  const uint8_t v = file.settings().At(0)[0];
  for (int i = 0; i < kSettings; ++i)
    for (int k = 0; k < 86; ++k)
      if (file.settings().At(i)[k] != v) return "settings mixed";
  for (int j = 0; j < kPapers; ++j)
    for (int k = 0; k < 88; ++k)
      if (file.papers().At(j)[k] != v) return "papers mixed";
  return "";
}

std::string CheckWatermarkLoad() {
  WatermarkFile file;
  file.Open(kRaceWatermarkFile, "", 0);
  if (!file.loaded()) return "not loaded";
  if (file.total() != kFixed + kRoom) return "counts " + std::to_string(file.total());
  const uint8_t v = file.Record(0)[0];
  for (int i = 0; i < kFixed + kRoom; ++i)
    for (int k = 0; k < 816; ++k)
      if (file.Record(i)[k] != v) return "records mixed";
  return "";
}

struct RaceSubject {
  const char* name;
  std::function<bool(int, int)> save;
  std::function<std::string()> check;
};

class SaveRace : public StoreSave, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    StoreSave::SetUp();
    // The first version of both files, so that every load finds one.
    UserFile user;
    user.Open(kRaceUserFile, kSettings, kPapers);
    Bytes s(86, 9), p(88, 9);
    for (int i = 0; i < kSettings; ++i) user.Set(0, s.data(), i);
    for (int j = 0; j < kPapers; ++j) user.Set(11, p.data(), j);
    ASSERT_EQ(user.Save(), 1);
    std::vector<Bytes> marks(kFixed + kRoom, Bytes(816, 0));
    WriteFile(kRaceWatermarkFile, modeldata::WatermarkFile(1024, kFixed, kRoom, kRoom, marks));
  }
  void TearDown() override {
    DeleteFileA(kRaceUserFile);
    DeleteFileA(kRaceWatermarkFile);
  }
  static RaceSubject Subject(int which) {
    if (which == 0) return {"user file", SaveUserVersions, CheckUserLoad};
    return {"watermark file", SaveWatermarkVersions, CheckWatermarkLoad};
  }
};

TEST_P(SaveRace, EveryLoadSeesOneWholeVersion) {
  const RaceSubject subject = Subject(GetParam());
  SCOPED_TRACE(subject.name);
  std::vector<int> children;
#ifndef _WIN32
  // Two more savers in processes of their own (forked before any thread).
  for (int k = 0; k < 2; ++k) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(subject.save(5 + 2 * k, 6 + 2 * k) ? 0 : 1);
    children.push_back(pid);
  }
#endif
  std::atomic<bool> done{false};
  std::atomic<int> loads{0};
  std::string first_fault;
  std::thread reader([&] {
    while (!done.load()) {
      const std::string fault = subject.check();
      if (!fault.empty() && first_fault.empty()) first_fault = fault;
      ++loads;
    }
  });
  std::atomic<int> thread_failures{0};
  std::vector<std::thread> writers;
  for (int k = 0; k < 2; ++k)
    writers.emplace_back([&, k] {
      if (!subject.save(1 + 2 * k, 2 + 2 * k)) ++thread_failures;
    });
  for (auto& t : writers) t.join();
#ifndef _WIN32
  for (int pid : children) {
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a saving process failed";
  }
#endif
  done = true;
  reader.join();
  EXPECT_EQ(thread_failures.load(), 0);
  EXPECT_EQ(first_fault, "");
  EXPECT_GT(loads.load(), 0);
  EXPECT_EQ(subject.check(), "");
#ifndef _WIN32
  EXPECT_EQ(LeftoverTemporaries(), 0);
#endif
}

INSTANTIATE_TEST_SUITE_P(Stores, SaveRace, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 0 ? "UserFile" : "WatermarkFile");
                         });

}  // namespace
}  // namespace quillent::testing
