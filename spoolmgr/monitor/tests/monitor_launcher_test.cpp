// The status monitor's start for a job: whether one is wanted (monitor mode
// and the job's setting), the command file it is given, the program started
// by its own path with its arguments kept apart, and the failures that stop
// the job.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "monitor/tests/monitor_fixture.h"
#include "monitor/monitor_launcher.h"
#include "monitor_setup.h"
#include "platform/testing.h"
#include "sorvenic_store.h"

namespace varnokel::testing {
namespace {

class MonitorLauncherTest : public SpoolFixture {
 protected:
  void SetUp() override {
    SpoolFixture::SetUp();
    install_ = std::make_unique<MonitorInstall>(root_);
  }
  void TearDown() override {
    install_.reset();
    SpoolFixture::TearDown();
  }

  static MonitorTarget Target(int setting, DWORD job_id = 7) {
    MonitorTarget t;
    t.printer = kPrinter;
    t.output = "LPT1:";
    t.job_id = job_id;
    t.setting = setting;
    return t;
  }

  // Starts job 7's monitor as installed: its program gets the two words of
  // its command line, and it ends when the launcher goes.
  static void StartAndSeeTheProgramRun() {
    {
      MonitorLauncher launcher(Target(0));
      ASSERT_EQ(launcher.failure(), 0u);
      ASSERT_TRUE(MonitorInstall::WaitLog("connected\n"));
      const std::string log = MonitorInstall::Log();
      EXPECT_EQ(log.substr(0, log.find('\n')), "start [/F] [" + launcher.command_file() + "]");
    }
    ASSERT_TRUE(MonitorInstall::WaitLog("end\n"));
    MonitorInstall::RemoveLog();
  }

  std::unique_ptr<MonitorInstall> install_;
};

TEST_F(MonitorLauncherTest, CommandFileForEachModeAndNoMonitor) {
  struct Case {
    const char* name;
    DWORD mode;  // 0: the printer has no monitor
    int setting;
    bool started;
    uint32_t failure;
    const char* text;  // the command file of job 7, by hand
  };
  const Case cases[] = {
      {"mode 1 asked for", 1, 2, true, 0, "/P \"ORVIK Test\"\r\n/O \"LPT1:\"\r\n/J \"7\"\r\n"},
      {"mode 2 not asked for", 2, 0, true, 0, "/P \"ORVIK Test\"\r\n/O \"LPT1:\"\r\n/J \"7\"\r\n/OVM \"0\"\r\n"},
      {"mode 2 asked for", 2, 2, true, 0, "/P \"ORVIK Test\"\r\n/O \"LPT1:\"\r\n/J \"7\"\r\n/OVM \"2\"\r\n"},
      {"mode 1 not asked for", 1, 0, false, 0, ""},
      {"no monitor", 0, 2, false, 0, ""},
      {"unknown mode", 3, 2, false, kMonitorStartFailed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.mode) {
      install_->Set(c.mode);
    } else {
      install_->Set(2);
      monitorinfo::RemoveMonitor(kPrinter);
    }
    {
      MonitorLauncher launcher(Target(c.setting));
      EXPECT_EQ(launcher.failure(), c.failure);
      EXPECT_EQ(launcher.link_loaded(), c.started);
      EXPECT_EQ(launcher.connected(), c.started);
      const std::string file = launcher.command_file();
      EXPECT_EQ(file.empty(), !c.started);
      if (c.started) {
        EXPECT_EQ(ReadWholeFile(file), c.text);
        // The program reads it and shows the job's lines.
        EXPECT_TRUE(MonitorInstall::WaitLog("connected\n"));
        EXPECT_NE(MonitorInstall::Log().find("file /O \"LPT1:\"\nfile /J \"7\"\n"), std::string::npos);
        EXPECT_TRUE(MonitorInstall::Store(7).open);
      }
    }
    // The link's end: the command file and the job's store are gone, and the
    // program ends with the connection.
    EXPECT_EQ(MonitorInstall::CommandFilesLeft(), 0);
    // The next case's store has the same name: it can be made only once
    // this one is gone.
    EXPECT_TRUE(MonitorInstall::StoreGone(7));
    if (c.started) {
      EXPECT_TRUE(MonitorInstall::WaitLog("end\n"));
    } else {
      EXPECT_EQ(MonitorInstall::Log(), "");
    }
    // The next case reads a log of its own.
    MonitorInstall::RemoveLog();
  }
}

// The monitor program may be reading its command file when the link ends
// (one that starts slowly reads it late), holding it without sharing its
// deletion, as the monitor stand-in does: the file still goes once the
// reader has let it go.
TEST_F(MonitorLauncherTest, TheCommandFileGoesAlsoWhileTheProgramReadsIt) {
  install_->Set(2);
  std::thread reader;
  {
    MonitorLauncher launcher(Target(2));
    ASSERT_FALSE(launcher.command_file().empty());
    ASSERT_TRUE(MonitorInstall::WaitLog("connected\n"));
    HANDLE held = CreateFileA(launcher.command_file().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    reader = std::thread([held] {
      Sleep(50);
      CloseHandle(held);
    });
  }
  reader.join();
  EXPECT_EQ(MonitorInstall::CommandFilesLeft(), 0);
  EXPECT_TRUE(MonitorInstall::WaitLog("end\n"));
}

TEST_F(MonitorLauncherTest, ProgramThatDoesNotStartFailsAndLeavesNothing) {
  install_->Set(2, "", "C:\\WINDOWS\\SYSTEM32\\NOMONITOR.EXE");
  MonitorLauncher launcher(Target(2));
  EXPECT_EQ(launcher.failure(), kMonitorStartFailed);
  EXPECT_FALSE(launcher.connected());
  EXPECT_TRUE(launcher.command_file().empty());
  EXPECT_EQ(MonitorInstall::CommandFilesLeft(), 0);
  EXPECT_EQ(GetFileAttributesA(MonitorInstall::StorePath(7).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(MonitorLauncherTest, MissingLinkLibraryFails) {
  install_->Set(2);
  DeleteFileA((std::string("C:\\WINDOWS\\SYSTEM32\\") +
#ifdef _WIN32
               "Lumbrade.dll"
#else
               "Lumbrade.so"
#endif
               ).c_str());
  MonitorLauncher launcher(Target(2));
  EXPECT_EQ(launcher.failure(), kMonitorStartFailed);
  EXPECT_FALSE(launcher.link_loaded());
  EXPECT_EQ(MonitorInstall::CommandFilesLeft(), 0);
}

TEST_F(MonitorLauncherTest, NoTemporaryFolderRunsWithoutFileOrProgram) {
  if (!platform::testing::kFaultInjection) GTEST_SKIP() << "real Win32 always has a temporary folder";
  install_->Set(2);
  platform::testing::FailCall("GetTempPathA", ERROR_PATH_NOT_FOUND);
  MonitorLauncher launcher(Target(2));
  platform::testing::ClearFailures();
  EXPECT_EQ(launcher.failure(), 0u);
  EXPECT_TRUE(launcher.connected());
  EXPECT_TRUE(launcher.command_file().empty());
  EXPECT_FALSE(launcher.ProgramRunning());
  EXPECT_EQ(MonitorInstall::Store(7).open, true);
}

// The program's path and the command file's go as two kept-apart words: a
// path with blanks starts that program, and a name with a double quote adds
// no argument. (Windows names cannot hold a quote; a host path of our own
// layer can, and passes through as the program's path.)
TEST_F(MonitorLauncherTest, ProgramStartsByItsOwnPathWithTwoArguments) {
  struct Place {
    std::string folder;   // where the program is put
    std::string program;  // the path the information library gives
  };
  std::vector<Place> places = {{"C:\\ORVIK Status", "C:\\ORVIK Status\\OVSTMON.EXE"}};
#ifndef _WIN32
  const std::string host = root_.host_root() + "/Status\" /X \"1";
  places.push_back({host, host + "/OVSTMON"});
#endif
  for (const Place& place : places) {
    SCOPED_TRACE(place.program);
#ifdef _WIN32
    ASSERT_TRUE(CreateDirectoryA(place.folder.c_str(), nullptr));
    ASSERT_TRUE(CopyFileA((std::string(TEST_MODULE_DIR) + "\\OVSTMON.exe").c_str(), place.program.c_str(), FALSE));
#else
    const std::string folder = platform::ToHostPath(place.folder);
    std::filesystem::create_directories(folder);
    // Under the name the path gives it (with ".EXE" for the Windows path).
    const std::string file = place.program.substr(place.program.find_last_of("\\/") + 1);
    std::filesystem::create_symlink(std::string(TEST_MODULE_DIR) + "/OVSTMON", folder + "/" + file);
#endif
    install_->Set(2, "", place.program);
    ASSERT_NO_FATAL_FAILURE(StartAndSeeTheProgramRun());
#ifdef _WIN32
    DeleteFileA(place.program.c_str());
    RemoveDirectoryA(place.folder.c_str());
#else
    std::filesystem::remove_all(platform::ToHostPath(place.folder));
#endif
  }
}

// A program named without a folder is found as WinExec would find it (here
// in the system directory, where the monitor is installed, with ".exe"
// added to a name without an extension) and started by its full path; one
// found nowhere fails the start.
TEST_F(MonitorLauncherTest, AProgramNamedWithoutAFolderIsSearchedFor) {
  char system[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryA(system, sizeof(system)), 0u);
  for (const char* name : {"OVSTMON.EXE", "OVSTMON"}) {
    SCOPED_TRACE(name);
    install_->Set(2, "", name);
    ASSERT_NO_FATAL_FAILURE(StartAndSeeTheProgramRun());
    EXPECT_TRUE(MonitorInstall::StoreGone(7));
  }
  install_->Set(2, "", "NOMONITOR.EXE");
  MonitorLauncher launcher(Target(0));
  EXPECT_EQ(launcher.failure(), kMonitorStartFailed);
  EXPECT_TRUE(launcher.command_file().empty());
}

TEST(MonitorCommandLineTest, ArgumentsAreQuotedForTheRuntimeToReadBack) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Written out by the rules: quotes around, \" for a quote, the backslashes
  // before a quote or the closing quote doubled, others as they are.
  const Case cases[] = {
      {"a", "\"a\""},
      {"", "\"\""},
      {"C:\\WINDOWS\\TEMP\\OV1A.TMP", "\"C:\\WINDOWS\\TEMP\\OV1A.TMP\""},
      {"a b", "\"a b\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"C:\\x\\", "\"C:\\x\\\\\""},
      {"\" /X \"", "\"\\\" /X \\\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(QuoteArgument(c.in), c.out);
  }
  EXPECT_EQ(MonitorCommandLine("C:\\Program Files\\Mon\"x\\OVSTMON.EXE", "C:\\T\\OV1.TMP"),
            "\"C:\\Program Files\\Monx\\OVSTMON.EXE\" /F \"C:\\T\\OV1.TMP\"");
}

}  // namespace
}  // namespace varnokel::testing
