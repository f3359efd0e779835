// The status monitor stand-in: its command file, its script, and the program
// itself started on a job's store, with the test in the spool manager's
// place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_file.h"
#include "link_store.h"
#include "monitor_settings.h"
#include "platform/testing.h"

namespace {

using statusmonitor::StepKind;

// Tests the command file parser and the script parser by direct calls, then runs the built program
// as a separate process against a store that the test creates and changes. The fixture puts the
// command file and settings in place before the program starts. A process test then changes the
// store and waits for the log line that shows the monitor has seen the change. The printer name
// here must equal the one written after /P, since settings and store path are both looked up by
// it.
constexpr char kPrinter[] = "ORVIK Test";

TEST(CommandFileTest, LinesOfEachForm) {
  statusmonitor::CommandFile f;
  ASSERT_TRUE(statusmonitor::ParseCommandFile(
      "/P \"ORVIK \"Test\"\"\r\n/O \"C:\\out.prn\"\r\n/J \"12\"\r\n/OVM \"0\"\r\n", &f));
  // A quote inside a name stays in it: the value runs to the line's last quote.
  EXPECT_EQ(f.printer, "ORVIK \"Test\"");
  EXPECT_EQ(f.output, "C:\\out.prn");
  EXPECT_EQ(f.job_id, 12u);
  EXPECT_TRUE(f.has_setting);
  EXPECT_EQ(f.setting, 0u);
  EXPECT_EQ(f.lines.size(), 4u);

  // Parses into the object that already holds the first result, so has_setting must go back from
  // true to false.
  ASSERT_TRUE(statusmonitor::ParseCommandFile("/P \"p\"\r\n/O \"LPT1:\"\r\n/J \"3\"\r\n", &f));
  EXPECT_FALSE(f.has_setting);
  // No job, a job that is no number, an unknown key, a value without quotes.
  for (const char* bad : {"/P \"p\"\r\n", "/P \"p\"\r\n/J \"x\"\r\n", "/P \"p\"\r\n/J \"3\"\r\n/X \"1\"\r\n",
                          "/P p\r\n/J \"3\"\r\n", "/P \"p\"\r\n/J \"0\"\r\n"}) {
    // The last entry is a proper number, but job 0 is refused too.
    SCOPED_TRACE(bad);
    EXPECT_FALSE(statusmonitor::ParseCommandFile(bad, &f));
  }
}

TEST(MonitorScriptTest, StepsOfEachKind) {
  const auto steps = statusmonitor::ParseScript(
      " until 102 >= 2 ; until 101 = 0x11;pause; resume;cancel; send 203 6; confirm 4; sleep 50; exit 3; jump 1");
  // Must stop the test on a mismatch, since the loop below indexes want by the size of steps.
  ASSERT_EQ(steps.size(), 10u);
  struct Want {
    StepKind kind;
    uint32_t code, value;
  };
  // The words pause, resume and cancel become plain sends of 1, 2 and 3 with code 201, so the
  // monitor needs no case of its own for them. An unknown word still yields a step, of kind kBad.
  const Want want[] = {{StepKind::kUntilAtLeast, 102, 2}, {StepKind::kUntilEqual, 101, 0x11},
                       {StepKind::kSend, 201, 1},         {StepKind::kSend, 201, 2},
                       {StepKind::kSend, 201, 3},         {StepKind::kSend, 203, 6},
                       {StepKind::kConfirm, 203, 4},      {StepKind::kSleep, 0, 50},
                       {StepKind::kExit, 0, 3},           {StepKind::kBad, 0, 0}};
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].text);
    EXPECT_EQ(steps[i].kind, want[i].kind);
    EXPECT_EQ(steps[i].code, want[i].code);
    EXPECT_EQ(steps[i].value, want[i].value);
  }
}

constexpr char kProgram[] = "C:\\WINDOWS\\SYSTEM32\\OVSTMON.EXE";
constexpr char kLog[] = "C:\\WINDOWS\\TEMP\\monitor.log";
constexpr char kCommandFile[] = "C:\\WINDOWS\\TEMP\\OV1.TMP";

std::string ReadFileText(const char* path) { return platform::testing::ReadWindowsFile(path); }

void WriteFileText(const char* path, const std::string& text) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
  // Closed before the monitor starts: it opens the file sharing only reads, which would fail while
  // a write handle is open.
  CloseHandle(file);
}

class StatusMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.InstallProgram("OVSTMON");
    // The monitor appends to an existing log, so lines left from an earlier run could satisfy
    // LogHas too early.
    DeleteFileA(kLog);
    WriteFileText(kCommandFile, "/P \"ORVIK Test\"\r\n/O \"LPT1:\"\r\n/J \"9\"\r\n");
    store_ = lumbrade::StorePath(kPrinter, 9);
  }
  void TearDown() override {
    statusmonitor::RemoveSettings(kPrinter);
    DeleteFileA(kLog);
    DeleteFileA(kCommandFile);
    DeleteFileA(store_.c_str());
  }

  void Start(const std::string& script) {
    statusmonitor::Settings settings;
    settings.script = script;
    settings.log = kLog;
    settings.poll_ms = 5;
    // Has to come before the process is created, because the monitor reads its settings once, at
    // its start.
    ASSERT_TRUE(statusmonitor::WriteSettings(kPrinter, settings));
    std::string line = std::string("\"") + kProgram + "\" /F \"" + kCommandFile + "\"";
    STARTUPINFOA start{};
    start.cb = sizeof(start);
    ASSERT_TRUE(CreateProcessA(kProgram, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &info_));
    CloseHandle(info_.hThread);
  }

  // Closes the process handle, so call it once per Start. On a timeout the code returned is
  // STILL_ACTIVE (259), not an exit code.
  DWORD WaitEnd() {
    EXPECT_EQ(WaitForSingleObject(info_.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    CloseHandle(info_.hProcess);
    return code;
  }

  // Waits until the log holds `text`.
  bool LogHas(const std::string& text) {
    // Sleeps for at least 15 s in total before giving up. The match is on a substring, so "send
    // 201 1" would also be found in "send 201 10".
    for (int i = 0; i < 3000; ++i) {
      if (ReadFileText(kLog).find(text) != std::string::npos) return true;
      Sleep(5);
    }
    return false;
  }

  void Set(uint32_t code, std::vector<uint8_t> value) {
    ASSERT_TRUE(lumbrade::ChangeStore(store_, [&](lumbrade::Store& s) { return lumbrade::SetItem(&s, code, value); }));
  }

  std::vector<lumbrade::Message> Messages() {
    lumbrade::Store s;
    EXPECT_TRUE(lumbrade::ReadStore(store_, &s));
    return s.messages;
  }

  platform::testing::ScopedWindowsRoot root_;
  PROCESS_INFORMATION info_{};
  std::string store_;
};

TEST_F(StatusMonitorTest, ShowsChangesRunsItsScriptAndEndsWithTheConnection) {
  ASSERT_TRUE(lumbrade::CreateStore(store_));
  Start("until 102 >= 2; pause; confirm 4");
  ASSERT_TRUE(LogHas("file /J \"9\""));
  Set(1, {'R', 'e', 'p', 0});
  // Two little-endian words, 1 and 4. The script compares the first one, and 1 >= 2 does not hold
  // yet.
  Set(102, {1, 0, 0, 0, 4, 0, 0, 0});
  // Without this wait the next Set could replace the value between two polls, and the monitor
  // would never show it.
  ASSERT_TRUE(LogHas("item 102 1 4"));
  // Not yet two pages: nothing was sent.
  EXPECT_TRUE(Messages().empty());
  Set(102, {2, 0, 0, 0, 4, 0, 0, 0});
  ASSERT_TRUE(LogHas("send 201 1"));
  // Opens request 4. The script's "confirm 4" clears that bit and sends the mask that remains, 4 &
  // ~4 = 0.
  Set(203, {4, 0, 0, 0});
  // The confirmation is logged before it is sent; its send is logged after.
  ASSERT_TRUE(LogHas("send 203 0"));
  const std::vector<lumbrade::Message> sent = Messages();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], (lumbrade::Message{201, {1, 0, 0, 0}}));
  EXPECT_EQ(sent[1], (lumbrade::Message{203, {0, 0, 0, 0}}));

  ASSERT_TRUE(lumbrade::ChangeStore(store_, [](lumbrade::Store& s) {
    s.open = false;
    return true;
  }));
  EXPECT_EQ(WaitEnd(), 0u);
  const std::string log = ReadFileText(kLog);
  EXPECT_EQ(log.substr(0, log.find('\n')), std::string("start [/F] [") + kCommandFile + "]");
  for (const char* line : {"file /P \"ORVIK Test\"\n", "file /O \"LPT1:\"\n", "item 1 \"Rep\"\n", "item 102 2 4\n",
                           "request 4\n", "end\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
  }
}

TEST_F(StatusMonitorTest, ScriptedExitEndsAtOnce) {
  // The store is needed even for a lone exit step, as the script runs only after a poll has found
  // an open store.
  ASSERT_TRUE(lumbrade::CreateStore(store_));
  Start("exit 7");
  EXPECT_EQ(WaitEnd(), 7u);
  // Searches the whole log, so this script cannot contain a send step: its "send" line would match
  // as well.
  EXPECT_EQ(ReadFileText(kLog).find("end"), std::string::npos);
}

TEST_F(StatusMonitorTest, UnreadableCommandFileEndsIt) {
  // Without /J the parse fails and the program returns 2 before it looks for a store, so none is
  // created here.
  WriteFileText(kCommandFile, "/P \"ORVIK Test\"\r\n");
  Start("");
  EXPECT_EQ(WaitEnd(), 2u);
}

}  // namespace
