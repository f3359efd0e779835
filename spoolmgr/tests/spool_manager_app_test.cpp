// The spool manager's start-up and exit: the names of its two mutexes, a
// second spool manager of the port, the leftovers of earlier runs, the
// libraries that must load before the dialog, and the mutexes given up as
// often as they were taken.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "controller/tests/controller_fixture.h"
#include "controller/replay_progress.h"
#include "spool_manager_app.h"
#include "sorvenic_store.h"

namespace varnokel::testing {
namespace {

class RecordingHost : public AppHost {
 public:
  explicit RecordingHost(JobWork& work) : work_(work) {}
  JobWork& Work(SpoolManagerApp&) override { return work_; }
  void RunDialog(SpoolManagerApp& app, JobListDialog&) override {
    ++dialogs;
    if (during) during(app);
  }
  int dialogs = 0;
  std::function<void(SpoolManagerApp&)> during;

 private:
  JobWork& work_;
};

// Whether another thread can take the named mutex now (it gives it back).
bool FreeForAnotherThread(const std::string& name) {
  bool taken = false;
  std::thread other([&] {
    HANDLE m = CreateMutexA(nullptr, FALSE, name.c_str());
    if (!m) return;
    const DWORD w = WaitForSingleObject(m, 0);
    taken = w == WAIT_OBJECT_0 || w == WAIT_ABANDONED;
    if (taken) ReleaseMutex(m);
    CloseHandle(m);
  });
  other.join();
  return taken;
}

// A thread that holds a mutex until told to let it go.
class Holder {
 public:
  explicit Holder(const std::string& name) {
    thread_ = std::thread([this, name] {
      HANDLE m = CreateMutexA(nullptr, TRUE, name.c_str());
      WaitForSingleObject(m, INFINITE);
      held_.Set();
      go_.Wait();
      while (ReleaseMutex(m)) {
      }
      CloseHandle(m);
    });
    held_.Wait();
  }
  ~Holder() { Release(); }
  void Release() {
    go_.Set();
    if (thread_.joinable()) thread_.join();
  }

 private:
  Signal held_, go_;
  std::thread thread_;
};

struct NameCase {
  const char* name;
  std::string version;
  std::vector<std::string> ports;
  std::string instance, port;
};

TEST(MutexNamesTest, ThePortAndTheJournalFormatNameTheMutexes) {
  const NameCase cases[] = {
      {"the current format on LPT1:", "VF0300 VC0500", {"LPT1:"}, "OrvikCreateReplayProcessVC0500LPT1",
       "OrvikSpoolManagerLPT1"},
      {"a port without a colon", "VF0300 VC0500", {"COM2"}, "OrvikCreateReplayProcessVC0500COM2",
       "OrvikSpoolManagerCOM2"},
      {"only one colon goes", "VF0300 VC0500", {"X::"}, "OrvikCreateReplayProcessVC0500X:", "OrvikSpoolManagerX:"},
      {"the second port line when it is not empty", "VF0300 VC0500", {"LPT1:", "FILE:"},
       "OrvikCreateReplayProcessVC0500FILE", "OrvikSpoolManagerFILE"},
      {"an empty second port line", "VF0300 VC0500", {"LPT2:", ""}, "OrvikCreateReplayProcessVC0500LPT2",
       "OrvikSpoolManagerLPT2"},
      // A network printer as the port: a backslash cannot stand in a name.
      {"a network printer", "VF0300 VC0500", {"\\\\server\\queue"},
       "OrvikCreateReplayProcessVC0500//server/queue", "OrvikSpoolManager//server/queue"},
  };
  platform::testing::ScopedWindowsRoot root;
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    journalwriter::Journal j;
    j.version = c.version;
    j.spool_path = "C:\\";
    j.printer = kPrinter;
    j.output_ports = c.ports;
    ASSERT_TRUE(journalwriter::WriteFile("C:\\~OV0001.SJH", journalwriter::JournalText(j)));
    JournalReader reader("C:\\~OV0001.SJH");
    const MutexNames names = MakeMutexNames(reader);
    EXPECT_EQ(names.instance, c.instance);
    EXPECT_EQ(names.port, c.port);
    for (const std::string& name : {names.instance, names.port}) {
      HANDLE m = CreateMutexA(nullptr, FALSE, name.c_str());
      EXPECT_NE(m, nullptr) << name;
      if (m) CloseHandle(m);
    }
  }
  // What the names would be with the backslashes: no mutex of Win32's.
  EXPECT_EQ(CreateMutexA(nullptr, FALSE, "OrvikSpoolManager\\\\server\\queue"), nullptr);
}

class SpoolManagerAppTest : public ReplayFixture {
 public:
  void RemoveModule(const std::string& file) { DeleteFileA((root_.system_dir() + "/" + file).c_str()); }

 protected:
  void SetUp() override {
    ReplayFixture::SetUp();
    journalwriter::Journal j = BasicJournal();
    Write("~OV0001.SJH", journalwriter::JournalText(j));
    Write("~OV0001.P01", "copies=1\n");
    Write("~OV0001.D01", journalwriter::SpoolFileHeaderBytes("DO", 0, 0));
    Write("~OV0001.OBJ", journalwriter::SpoolFileHeaderBytes("OO", 0, 1));
  }
  std::string Journal() const { return SpoolPath("~OV0001.SJH"); }
  // The tests' engine library stays loaded by the fixture; what the start-up
  // loaded of the channel library is gone when nothing else holds it.
  static bool ChannelLoaded() { return GetModuleHandleA("Hadrumel.DLL") != nullptr; }
  ScriptedWork work_;
};

TEST_F(SpoolManagerAppTest, AnUnreadableJournalEndsWithoutTheDialog) {
  RecordingHost host(work_);
  SpoolManagerApp app;
  Write("~OV0002.SJH", "ORVIK JOURNAL VF0301 VC0500\n");
  EXPECT_EQ(app.Run(SpoolPath("~OV0002.SJH"), host), StartEnd::kJournal);
  EXPECT_EQ(app.Run(SpoolPath("~OV0404.SJH"), host), StartEnd::kJournal);
  EXPECT_EQ(host.dialogs, 0);
}

TEST_F(SpoolManagerAppTest, ASecondSpoolManagerOfThePortEndsAtOnce) {
  Holder other("OrvikCreateReplayProcessVC0500LPT1");
  RecordingHost host(work_);
  SpoolManagerApp app;
  EXPECT_EQ(app.Run(Journal(), host), StartEnd::kOtherInstance);
  EXPECT_EQ(host.dialogs, 0);
  EXPECT_FALSE(ChannelLoaded());
}

// A spool manager of another journal format (another build of the program,
// which this one cannot read journals of) holds only the port mutex.
TEST_F(SpoolManagerAppTest, ASpoolManagerOfAnotherFormatIsWaitedFor) {
  Holder other("OrvikSpoolManagerLPT1");
  RecordingHost host(work_);
  std::atomic<bool> ran{false};
  std::thread run([&] {
    SpoolManagerApp app;
    app.Run(Journal(), host);
    ran = true;
  });
  Sleep(100);
  EXPECT_FALSE(ran) << "waits for the port mutex";
  other.Release();
  run.join();
  EXPECT_EQ(host.dialogs, 1);
}

struct LibraryCase {
  const char* name;
  std::function<void(SpoolManagerAppTest&)> remove;
  StartEnd end;
};

// A library that does not load ends the start-up before the dialog; what
// was taken before is given back, and earlier runs' leftovers are gone.
TEST_F(SpoolManagerAppTest, MissingLibrariesEndWithoutTheDialog) {
  const LibraryCase cases[] = {
      {"the spool channel",
       [](SpoolManagerAppTest& t) {
#ifdef _WIN32
         t.RemoveModule("Hadrumel.dll");
#else
         t.RemoveModule("Hadrumel.so");
#endif
       },
       StartEnd::kChannelLibrary},
      {"the replay engine", [](SpoolManagerAppTest&) { sorvenic::SetItem(kPrinter, kItemReplayEngine, "NoEngine"); },
       StartEnd::kEngineLibrary},
  };
  for (const LibraryCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Write("~OV0009.SJA", "ORVIK JOURNAL VF0300 VC0500\n" + SpoolPath("~OV0009.D01") + "\n");
    Write("~OV0009.D01", journalwriter::SpoolFileHeaderBytes("DO", 0, 0));
    c.remove(*this);
    RecordingHost host(work_);
    {
      SpoolManagerApp app;
      EXPECT_EQ(app.Run(Journal(), host), c.end);
      EXPECT_EQ(host.dialogs, 0);
      EXPECT_TRUE(FreeForAnotherThread("OrvikCreateReplayProcessVC0500LPT1"));
      EXPECT_TRUE(FreeForAnotherThread("OrvikSpoolManagerLPT1"));
      EXPECT_FALSE(ChannelLoaded());
    }
    EXPECT_FALSE(Exists("~OV0009.D01"));
    EXPECT_FALSE(Exists("~OV0009.SJA"));
    root_.InstallModule("Hadrumel.so");
    sorvenic::SetItem(kPrinter, kItemReplayEngine, "FakeTessaril");
  }
}

// While the dialog runs the port is held; the queue gives both mutexes up
// whole (they were taken twice each), so that a spool manager started now
// for a new job of the port takes them.
TEST_F(SpoolManagerAppTest, TheMutexesAreHeldWhileTheDialogRunsAndGivenUpWhole) {
  RecordingHost host(work_);
  bool held_during = false, free_after_release = false, retaken = false, refused = false;
  host.during = [&](SpoolManagerApp& app) {
    held_during = !FreeForAnotherThread("OrvikCreateReplayProcessVC0500LPT1") &&
                  !FreeForAnotherThread("OrvikSpoolManagerLPT1");
    // A spool manager of another journal format waits for the port: its
    // handle keeps the mutex, which it gets as soon as both ownerships are
    // given up (one release would leave the mutex owned until this thread
    // ends).
    Signal opened;
    DWORD waited = WAIT_FAILED;
    std::thread waiter([&] {
      HANDLE m = CreateMutexA(nullptr, FALSE, "OrvikSpoolManagerLPT1");
      opened.Set();
      waited = WaitForSingleObject(m, 5000);
      if (waited == WAIT_OBJECT_0) ReleaseMutex(m);
      CloseHandle(m);
    });
    opened.Wait();
    app.ReleaseInstanceMutexes();
    waiter.join();
    free_after_release = waited == WAIT_OBJECT_0 && FreeForAnotherThread("OrvikCreateReplayProcessVC0500LPT1") &&
                         FreeForAnotherThread("OrvikSpoolManagerLPT1");
    {
      Holder other("OrvikCreateReplayProcessVC0500LPT1");
      refused = !app.RetakeInstanceMutexes();
    }
    retaken = app.RetakeInstanceMutexes() && !FreeForAnotherThread("OrvikCreateReplayProcessVC0500LPT1");
  };
  SpoolManagerApp app;
  EXPECT_EQ(app.Run(Journal(), host), StartEnd::kDialogClosed);
  EXPECT_EQ(host.dialogs, 1);
  EXPECT_TRUE(held_during);
  EXPECT_TRUE(free_after_release);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(retaken);
  EXPECT_TRUE(FreeForAnotherThread("OrvikCreateReplayProcessVC0500LPT1"));
  EXPECT_TRUE(FreeForAnotherThread("OrvikSpoolManagerLPT1"));
}

// The first job of a printer whose "NBPrint" value forbids the restart or
// the preview: the value is set back to 0 when the program ends.
TEST_F(SpoolManagerAppTest, TheNBPrintValueReadAtAJobsStartIsResetAtTheEnd) {
  const std::string key =
      std::string("System\\CurrentControlSet\\Control\\Print\\Printers\\") + kPrinter + "\\PrinterDriverData";
  HKEY data = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &data, nullptr),
            ERROR_SUCCESS);
  const DWORD one = 1;
  RegSetValueExA(data, "NBPrint", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
  work_.engine = engine_.get();
  RecordingHost host(work_);
  host.during = [this](SpoolManagerApp& app) {
    ASSERT_EQ(app.controller()->StartJob(Journal().c_str()), 1);
    EXPECT_TRUE(app.nbprint().IsSet(0x1));
  };
  {
    SpoolManagerApp app;
    EXPECT_EQ(app.Run(Journal(), host), StartEnd::kDialogClosed);
  }
  DWORD value = 7, size = 4;
  RegQueryValueExA(data, "NBPrint", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(data);
#ifndef _WIN32
  EXPECT_EQ(value, 0u);
#endif
}

// The progress callback (ordinal 100, the program's and the tests' host
// module's alike) refuses a null context with 0 and hands any other report
// to its context, answering 1.
TEST_F(SpoolManagerAppTest, TheProgressCallbackRefusesANullContext) {
  using Callback = int(WINAPI*)(void*, const int*, const int*, int);
  auto callback = reinterpret_cast<Callback>(
      reinterpret_cast<void (*)()>(GetProcAddress(host_, MAKEINTRESOURCEA(kOrdinalSpoolerSetReplayProgress))));
  ASSERT_NE(callback, nullptr);
  struct Sink : ReplayProgressSink {
    void OnReplayProgress(const int sheet[2], const int band[2], int bytes) override {
      ++reports;
      seen = {sheet[0], sheet[1], band[0], band[1], bytes};
    }
    int reports = 0;
    std::vector<int> seen;
  } sink;
  const int sheet[2] = {1, 3}, band[2] = {4, 9};
  EXPECT_EQ(callback(nullptr, sheet, band, 77), 0);
  EXPECT_EQ(callback(static_cast<ReplayProgressSink*>(&sink), sheet, band, 77), 1);
  EXPECT_EQ(sink.reports, 1);
  EXPECT_EQ(sink.seen, (std::vector<int>{1, 3, 4, 9, 77}));
}

TEST_F(SpoolManagerAppTest, TheResourceModuleIsTheDriversUserInterfaceLibrary) {
  root_.InstallModule("QueueTestUi.so");
  for (const char* item : {"QueueTestUi", "NoSuchUi", ""}) {
    SCOPED_TRACE(item);
    ASSERT_EQ(sorvenic::SetItem(kPrinter, kItemUiResources, item), ERROR_SUCCESS);
    RecordingHost host(work_);
    HMODULE seen = reinterpret_cast<HMODULE>(1);
    host.during = [&](SpoolManagerApp& app) { seen = app.GetResourceHandle(); };
    SpoolManagerApp app;
    app.Run(Journal(), host);
    if (std::string(item) == "QueueTestUi")
      EXPECT_EQ(seen, GetModuleHandleA("QueueTestUi.dll"));
    else
      EXPECT_EQ(seen, nullptr);
    // The program never frees it; a library left loaded from this test's
    // folder would be the one a later test's load of the same name gets.
    if (app.GetResourceHandle()) FreeLibrary(app.GetResourceHandle());
  }
  EXPECT_EQ(GetModuleHandleA("QueueTestUi.dll"), nullptr);
}

}  // namespace
}  // namespace varnokel::testing
