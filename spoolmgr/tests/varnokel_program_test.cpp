// The Varnokel program as the front end starts it: one process per port,
// a second one for the same port ends at once, one for another port runs
// beside it; the headless view's lines on standard output, what it says on
// standard error when it ends early, and its exit status. Every run has a
// time limit (a run that never ends fails its test).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/replay_fixture.h"

namespace varnokel::testing {
namespace {

// Jobs printed to a file: the tests' replay engine completes them without
// an output side (it writes no sheet data for one to send). The port is
// the file's name.
constexpr char kFirstPort[] = "C:\\OUT\\FIRST.PRN";
constexpr char kOtherPort[] = "C:\\OUT\\OTHER.PRN";

class VarnokelProgramTest : public ReplayFixture {
 protected:
  // A job of one sheet started at `minute`; `drawing` is its drawing-command
  // file (the tests' engine cannot draw one that begins with "XF").
  void WriteJob(const std::string& id, const std::string& port, int minute = 0,
                const std::string& drawing = journalwriter::SpoolFileHeaderBytes("DO", 0, 0),
                bool still_spooled = false) {
    journalwriter::Journal j = BasicJournal();
    j.document_name = "Job " + id;
    j.output_ports = {port};
    j.draw_object = "~OV" + id + ".OBJ";
    j.start_time.wMinute = static_cast<WORD>(minute);
    j.sheets = {{"~OV" + id + ".P01", {{"~OV" + id + ".D01", "DIB:1,MONO:0"}}}};
    Write(j.sheets[0].properties, "copies=1\n");
    Write(j.sheets[0].draw_commands[0].name, drawing);
    Write(j.draw_object, journalwriter::SpoolFileHeaderBytes("OO", 0, 1));
    std::string text = journalwriter::JournalText(j);
    if (still_spooled) {
      // Cut inside its first sheet: the front end still spools it.
      j.end_document.clear();
      text = journalwriter::JournalText(j) + "StartSheet=1\nPrintSheetProperties=" + j.sheets[0].properties + "\n";
    }
    Write("~OV" + id + ".SJH", text);
  }
  // The program with its arguments, ended after a minute at most (its exit
  // status is then 124).
  static std::string Program(const std::string& arguments) {
    return std::string("timeout -k 5 60 '") + VARNOKEL + "' " + arguments;
  }
  // The command that runs Varnokel headless for a journal with a script.
  std::string Command(const std::string& id, const std::string& script) {
    const std::string file = root_.host_root() + "/script-" + id;
    std::ofstream(file) << script << "\n";
    return Program("--view=headless --poll-ms=20 '--script=" + file + "' '" + SpoolPath("~OV" + id + ".SJH") + "'");
  }
  // Runs it to its end: its exit status and its output (standard error
  // into `err` when given).
  int RunToEnd(const std::string& command, std::string* out, std::string* err = nullptr) {
    const std::string errors = root_.host_root() + "/stderr.txt";
    FILE* p = popen((command + (err ? " 2>'" + errors + "'" : std::string())).c_str(), "r");
    if (!p) return -1;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) *out += buf;
    const int status = pclose(p);
    if (err) {
      std::ifstream in(errors);
      err->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Starts it with its standard output on a pipe: its process id (the
  // time limit's, which hands a signal on to the program).
  pid_t Start(const std::string& command, FILE** out) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    *out = fdopen(fds[0], "r");
    return pid;
  }
  // Reads its output to the end and waits for it: its exit status.
  static int Finish(pid_t pid, FILE* from, std::string* out) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, from)) *out += buf;
    std::fclose(from);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Reads its output until a line holds `text` (false at its end).
  static bool ReadUntil(FILE* from, const std::string& text, std::string* out) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, from)) {
      *out += buf;
      if (std::string(buf).find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::string Errors() {
    std::ifstream in(root_.host_root() + "/stderr.txt");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_F(VarnokelProgramTest, OneSpoolManagerAPortAndOneForEachPort) {
  WriteJob("0001", kFirstPort);
  // The second job of the port is still being spooled while the second
  // spool manager starts for it: the first one could otherwise print it
  // and delete its journal before the second one reads it.
  WriteJob("0002", kFirstPort, 0, journalwriter::SpoolFileHeaderBytes("DO", 0, 0), true);
  WriteJob("0003", kOtherPort);
  // The first spool manager of its port stays until the test's last job of the
  // port has printed, then ends with its queue.
  FILE* first = popen(Command("0001", "until ~OV0009.SJH printed").c_str(), "r");
  ASSERT_NE(first, nullptr);
  char line[512];
  std::string first_out;
  ASSERT_NE(std::fgets(line, sizeof line, first), nullptr);
  first_out += line;

  usleep(1500000);
  std::string second_out, second_err;
  EXPECT_EQ(RunToEnd(Command("0002", "close"), &second_out, &second_err), 2) << "another spool manager has the port";
  EXPECT_EQ(second_out, "");
  EXPECT_EQ(second_err, std::string("Varnokel: another spool manager prints the jobs of the port ") + kFirstPort + "\n");

  WriteJob("0002", kFirstPort);

  std::string other_out;
  EXPECT_EQ(RunToEnd(Command("0003", "until ~OV0003.SJH printed"), &other_out), 0) << other_out;
  EXPECT_NE(other_out.find("~OV0003.SJH \"Job 0003\""), std::string::npos) << other_out;
  EXPECT_EQ(other_out.find("~OV0001.SJH"), std::string::npos) << "a job of another port";

  WriteJob("0009", kFirstPort);
  while (std::fgets(line, sizeof line, first)) first_out += line;
  const int status = pclose(first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "every job printed\n" << first_out;
  EXPECT_NE(first_out.find("~OV0001.SJH \"Job 0001\""), std::string::npos) << first_out;
  EXPECT_NE(first_out.find("~OV0002.SJH \"Job 0002\""), std::string::npos) << first_out;
  EXPECT_EQ(first_out.find("~OV0003.SJH"), std::string::npos) << first_out;
}

TEST_F(VarnokelProgramTest, ABadCommandLineOrJournalEndsAtOnceAndSaysWhy) {
  Write("~OV0005.SJH", "ORVIK JOURNAL VF0301 VC0500\n");
  struct Case {
    const char* name;
    std::string arguments;
    int status;
    std::string error;  // the first line on standard error
  } cases[] = {
      {"no journal", "", 1, "Varnokel: no journal given"},
      {"a view this system has not", "--view=window x", 1, "Varnokel: unknown view: window"},
      {"a script step not understood", "'--do=jump' x", 1, "Varnokel: script step not understood: jump"},
      {"no such journal", "--view=headless 'C:\\SPOOL\\~OV0404.SJH'", 1,
       "Varnokel: the journal \"C:\\SPOOL\\~OV0404.SJH\" cannot be read: no such file"},
      {"another header", "--view=headless '" + SpoolPath("~OV0005.SJH") + "'", 1,
       "Varnokel: \"" + SpoolPath("~OV0005.SJH") +
           "\" is no journal of this spool manager: its first line is not \"ORVIK JOURNAL VF0300 VC0500\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out, err;
    EXPECT_EQ(RunToEnd(Program(c.arguments), &out, &err), c.status);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err.substr(0, err.find('\n')), c.error);
  }
}

// The exit status tells a script whether every job printed.
TEST_F(VarnokelProgramTest, TheExitStatusSaysWhetherEveryJobPrinted) {
  WriteJob("0001", kFirstPort);
  std::string out;
  EXPECT_EQ(RunToEnd(Command("0001", "until ~OV0001.SJH printed"), &out), 0) << out;
  WriteJob("0002", kFirstPort);
  WriteJob("0003", kFirstPort);
  out.clear();
  // The queued job is cancelled after the first poll; the first prints.
  EXPECT_EQ(RunToEnd(Command("0002", "polls 1\nselect 1\ncancel"), &out), 5) << out;
  EXPECT_NE(out.find("~OV0003.SJH \"Job 0003\": cancelled"), std::string::npos) << out;
  EXPECT_NE(out.find("~OV0002.SJH \"Job 0002\": printed"), std::string::npos) << out;
}

// A headless run whose script has no step left ends once only a person
// could take the queue further: a job kept after its printing failed, or
// one the script paused, is left for a later run, which prints it. The
// line of each job left says why, and the exit status says that not every
// job printed.
TEST_F(VarnokelProgramTest, ARunWithNoStepLeftLeavesWhatOnlyAPersonCouldTakeFurther) {
  WriteJob("0001", kFirstPort, 10, "XF");
  std::string out;
  EXPECT_EQ(RunToEnd(Command("0001", ""), &out), 5) << out;
  // Each line says why.
  EXPECT_NE(out.find("~OV0001.SJH \"Job 0001\": Printer error, 0 of 1 Pages - the replay engine failed (status 100)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("~OV0001.SJH \"Job 0001\": left in the queue (Printer error), 0 of 1 Pages - the replay engine "
                     "failed (status 100)\n"),
            std::string::npos)
      << out;
  for (const char* file : {"~OV0001.SJH", "~OV0001.P01", "~OV0001.D01"}) EXPECT_TRUE(Exists(file)) << file;
  // Standard error says it too.
  std::string err;
  out.clear();
  EXPECT_EQ(RunToEnd(Command("0001", ""), &out, &err), 5) << out;
  EXPECT_NE(err.find("Varnokel: ~OV0001.SJH \"Job 0001\": left in the queue (Printer error), 0 of 1 Pages - the "
                     "replay engine failed (status 100)\n"),
            std::string::npos)
      << err;

  // Its drawing mended, the next run prints it; a job queued behind it and
  // paused by the script is left.
  Write("~OV0001.D01", journalwriter::SpoolFileHeaderBytes("DO", 0, 0));
  WriteJob("0002", kFirstPort, 20);
  out.clear();
  EXPECT_EQ(RunToEnd(Command("0001", "until ~OV0002.SJH Waiting\nselect 1\npause"), &out), 5) << out;
  EXPECT_NE(out.find("~OV0001.SJH \"Job 0001\": printed"), std::string::npos) << out;
  EXPECT_NE(out.find("~OV0002.SJH \"Job 0002\": left in the queue (Paused), 0 of 1 Pages\n"), std::string::npos)
      << out;
  EXPECT_FALSE(Exists("~OV0001.SJH"));
  EXPECT_TRUE(Exists("~OV0002.SJH"));

  out.clear();
  EXPECT_EQ(RunToEnd(Command("0002", ""), &out), 0) << out;
  EXPECT_NE(out.find("~OV0002.SJH \"Job 0002\": printed"), std::string::npos) << out;
}

TEST_F(VarnokelProgramTest, HelpPrintsTheUsage) {
  std::string out, err;
  EXPECT_EQ(RunToEnd(Program("--help"), &out, &err), 0);
  EXPECT_EQ(out.rfind("usage: Varnokel [--view=", 0), 0u) << out;
  EXPECT_EQ(err, "");
}

// A job that printed but whose journal cannot be deleted (another process
// holds it) is printed once: its run ends, saying why its files stayed,
// and a later run for it prints nothing.
TEST_F(VarnokelProgramTest, AJobWhoseJournalStaysIsPrintedOnce) {
  WriteJob("0001", kFirstPort);
  HANDLE held = CreateFileA(SpoolPath("~OV0001.SJH").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::string out, err;
  EXPECT_EQ(RunToEnd(Command("0001", ""), &out, &err), 0) << out;
  const std::string printed = "~OV0001.SJH \"Job 0001\": printed";
  const size_t at = out.find(printed);
  EXPECT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.find(printed, at + 1), std::string::npos) << "printed again\n" << out;
  EXPECT_NE(err.find("its files could not be removed: The process cannot access the file because it is being used "
                     "by another process. (" + SpoolPath("~OV0001.SJH") + ")"),
            std::string::npos)
      << err;
  EXPECT_TRUE(Exists("~OV0001.SJH"));
  out.clear();
  EXPECT_EQ(RunToEnd(Command("0001", ""), &out, &err), 0) << out;
  EXPECT_EQ(out.find(printed), std::string::npos) << "printed by the later run\n" << out;
  CloseHandle(held);
}

// SIGTERM, SIGINT and SIGHUP end a headless run at once as the close
// question's yes does, but the jobs stay for a later run: each has its
// line, and the status says that not every job printed.
TEST_F(VarnokelProgramTest, ASignalEndsTheRunAndLeavesTheJobs) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    WriteJob("0001", kFirstPort, 0, journalwriter::SpoolFileHeaderBytes("DO", 0, 0), true);
    FILE* from = nullptr;
    const pid_t pid = Start(Command("0001", ""), &from);
    ASSERT_GT(pid, 0);
    std::string out;
    // Its first sheet printed, it waits for the front end's next one.
    ASSERT_TRUE(ReadUntil(from, "~OV0001.SJH \"Job 0001\": Printing", &out)) << out;
    kill(pid, signal);
    EXPECT_EQ(Finish(pid, from, &out), 5) << out;
    EXPECT_NE(out.find("~OV0001.SJH \"Job 0001\": left in the queue (Printing)"), std::string::npos) << out;
    EXPECT_TRUE(Exists("~OV0001.SJH"));
    EXPECT_TRUE(Exists("~OV0001.P01"));
  }
}

// A headless run has nobody to answer a print-to-file question: the job is
// kept for a later run, not thrown away.
TEST_F(VarnokelProgramTest, APrintToFileQuestionNobodyAnswersKeepsTheJob) {
  WriteJob("0001", "FILE:");
  std::string out, err;
  EXPECT_EQ(RunToEnd(Command("0001", ""), &out, &err), 5) << out;
  EXPECT_NE(out.find("save: Output to file -> no answer\n"), std::string::npos) << out;
  EXPECT_NE(out.find("~OV0001.SJH \"Job 0001\": left in the queue (Paused), 0 of 1 Pages - nobody answered its "
                     "print-to-file question\n"),
            std::string::npos)
      << out;
  EXPECT_NE(err.find("~OV0001.SJH \"Job 0001\": left in the queue (Paused)"), std::string::npos) << err;
  for (const char* file : {"~OV0001.SJH", "~OV0001.P01", "~OV0001.D01"}) EXPECT_TRUE(Exists(file)) << file;
}

// Started for a journal that has no sheet yet, the run waits for it and
// prints it once the front end has written it; one it cannot print (outside
// its spool folder) is named on standard error, and the status is 5.
TEST_F(VarnokelProgramTest, TheRunWaitsForItsJournalOrNamesWhyItCannotPrintIt) {
  journalwriter::Journal j = BasicJournal();
  j.document_name = "Job 0001";
  j.output_ports = {kFirstPort};
  j.sheets.clear();
  j.end_document.clear();
  Write("~OV0001.SJH", journalwriter::JournalText(j));
  FILE* from = nullptr;
  const pid_t pid = Start(Command("0001", ""), &from);
  ASSERT_GT(pid, 0);
  std::string out;
  ASSERT_TRUE(ReadUntil(from, "title:", &out)) << out;
  usleep(300000);  // a few polls
  WriteJob("0001", kFirstPort);
  EXPECT_EQ(Finish(pid, from, &out), 0) << out;
  EXPECT_NE(out.find("~OV0001.SJH \"Job 0001\": printed, 1 of 1 Pages\n"), std::string::npos) << out;

  ASSERT_TRUE(CreateDirectoryA("C:\\ELSEWHERE", nullptr));
  WriteJob("0002", kFirstPort);
  ASSERT_TRUE(MoveFileA(SpoolPath("~OV0002.SJH").c_str(), "C:\\ELSEWHERE\\~OV0002.SJH"));
  std::string err;
  out.clear();
  EXPECT_EQ(RunToEnd(Program("--view=headless --poll-ms=20 'C:\\ELSEWHERE\\~OV0002.SJH'"), &out, &err), 5) << out;
  EXPECT_NE(err.find("Varnokel: ~OV0002.SJH \"Job 0002\": could not be started, 0 of 0 Pages - its journal does not "
                     "lie in its spool folder (C:\\SPOOL)\n"),
            std::string::npos)
      << err;
}

}  // namespace
}  // namespace varnokel::testing
