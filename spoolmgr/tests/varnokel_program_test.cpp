// The Varnokel program as the front end starts it: one process per port,
// a second one for the same port ends at once, one for another port runs
// beside it; the headless view's lines on standard output, what it says on
// standard error when it ends early, and its exit status. Every run has a
// time limit (a run that never ends fails its test).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "replay/tests/replay_fixture.h"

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

}  // namespace
}  // namespace varnokel::testing
