// The terminal view as a person uses it: the spool manager runs in a
// pseudo-terminal (a tmux session), the test presses the dialog's keys and
// reads the screen back, and the job work's log says what reached the job
// controller.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/replay_fixture.h"

namespace varnokel::testing {
namespace {

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

class TerminalViewTest : public ReplayFixture {
 protected:
  void SetUp() override {
    ReplayFixture::SetUp();
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed (tools/packages.txt)";
    socket_ = "varnokel-test-" + std::to_string(getpid());
    log_ = root_.host_root() + "/controller.log";
  }
  void TearDown() override {
    if (!socket_.empty()) Shell(Tmux() + " kill-server");
    ReplayFixture::TearDown();
  }
  std::string Tmux() const { return "tmux -L " + socket_ + " -f /dev/null"; }
  void WriteJob(const std::string& id, int minute) {
    journalwriter::Journal j = BasicJournal();
    j.document_name = "Job " + id;
    j.draw_object = "~OV" + id + ".OBJ";
    j.start_time.wMinute = static_cast<WORD>(minute);
    j.sheets = {{"~OV" + id + ".P01", {{"~OV" + id + ".D01", "DIB:1,MONO:0"}}}};
    Write(j.sheets[0].properties, "copies=2\n");
    Write(j.sheets[0].draw_commands[0].name, journalwriter::SpoolFileHeaderBytes("DO", 0, 0));
    Write(j.draw_object, journalwriter::SpoolFileHeaderBytes("OO", 0, 1));
    Write("~OV" + id + ".SJH", journalwriter::JournalText(j));
  }
  std::string Screen() { return Shell(Tmux() + " capture-pane -p -t job"); }
  // The screen with what has scrolled off it.
  std::string Everything() { return Shell(Tmux() + " capture-pane -p -S - -t job"); }
  std::string Log() {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Waits until the screen holds every text (and the log `word`, if any).
  bool WaitFor(const std::vector<std::string>& texts, const std::string& word = "") {
    for (int i = 0; i < 300; ++i) {
      const std::string screen = Screen();
      bool all = word.empty() || Log().find(word + "\n") != std::string::npos;
      for (const std::string& t : texts) all = all && screen.find(t) != std::string::npos;
      if (all) return true;
      Sleep(20);
    }
    ADD_FAILURE() << "the screen:\n" << Screen() << "\nthe log:\n" << Log();
    return false;
  }
  void Keys(const std::string& keys) { Shell(Tmux() + " send-keys -t job " + keys); }
  // Starts the spool manager for job 0001 in a tmux session of its own;
  // `extra` goes after its journal on its command line.
  void Start(const std::string& extra = std::string(), int lines = 24) {
    // The program's command line, as a script the session runs.
    const std::string script = root_.host_root() + "/run.sh";
    {
      std::ofstream out(script);
      out << Quoted(TERMINAL_HOST) << " " << Quoted(log_) << " " << Quoted(SpoolPath("~OV0001.SJH")) << extra << "\n";
      out << "status=$?; echo \"exit $status\" >> " << Quoted(log_) << "; exit $status\n";
    }
    ASSERT_EQ(Shell(Tmux() + " new-session -d -s job -x 110 -y " + std::to_string(lines) + " -e " +
                    Quoted(std::string("PLATFORM_WINDOWS_ROOT=") + root_.host_root()) + " sh " + Quoted(script) +
                    " && " + Tmux() + " set-option -t job remain-on-exit on && echo started"),
              "started\n");
  }
  // Starts the program itself with the terminal view for job 0001.
  void StartProgram() {
    const std::string script = root_.host_root() + "/run.sh";
    {
      std::ofstream out(script);
      // The shell outlives the Ctrl-C to write the status (the program
      // catches the signal itself).
      out << "trap '' INT\n";
      out << Quoted(VARNOKEL) << " --view=terminal --poll-ms=20 " << Quoted(SpoolPath("~OV0001.SJH")) << "\n";
      out << "status=$?; echo \"exit $status\" >> " << Quoted(log_) << "; exit $status\n";
    }
    ASSERT_EQ(Shell(Tmux() + " new-session -d -s job -x 110 -y 24 -e " +
                    Quoted(std::string("PLATFORM_WINDOWS_ROOT=") + root_.host_root()) + " sh " + Quoted(script) +
                    " && " + Tmux() + " set-option -t job remain-on-exit on && echo started"),
              "started\n");
  }
  // Waits until the program has ended (its shell writes the status).
  bool WaitEnded() {
    for (int i = 0; i < 500; ++i) {
      if (Log().find("exit ") != std::string::npos) return true;
      Sleep(20);
    }
    return false;
  }

  std::string socket_, log_;
};

TEST_F(TerminalViewTest, KeysReachTheControllerAndTheScreenShowsTheJobs) {
  WriteJob("0001", 10);
  WriteJob("0002", 20);
  Start();
  ASSERT_TRUE(WaitFor({"ORVIK Test - LPT1\n", "Document Name", "Progress", "Job 0001", "Printing", "0 of 1 Pages",
                       "Job 0002", "Waiting", "0 of 2 Pages", "[C]ancel"}));
  // The pause and resume keys say what they did.
  Keys("p");
  ASSERT_TRUE(WaitFor({"Paused", "Paused \"Job 0001\""}, "paused"));
  Keys("p");
  ASSERT_TRUE(WaitFor({"Printing", "Resumed \"Job 0001\""}, "resumed"));
  // The About box's two texts, on two lines.
  Keys("a");
  ASSERT_TRUE(WaitFor({"About Varnokel: Varnokel spool manager\nPrints the jobs queued for one printer port."}));
  Keys("r");
  ASSERT_TRUE(WaitFor({"Reprinting page"}, "restart"));
  Keys("c");
  ASSERT_TRUE(WaitFor({"\"Job 0001\" cancelled"}, "stopped"));
  ASSERT_TRUE(WaitFor({"Job 0002", "Printing"}));
  EXPECT_EQ(Screen().find("\n  Job 0001"), std::string::npos) << "its row is gone";
  Keys("Escape");
  ASSERT_TRUE(WaitFor({"Cancel printing, delete all print jobs."}));
  Keys("y");
  // The program ends when the queue is empty; how each job left stays on
  // the screen (the first with the page its restart added).
  EXPECT_TRUE(WaitEnded());
  EXPECT_NE(Log().find("ended\nexit 0\n"), std::string::npos) << Screen() << Log();
  EXPECT_FALSE(Exists("~OV0001.SJH"));
  EXPECT_FALSE(Exists("~OV0002.SJH"));
  const std::string last = Everything();
  EXPECT_NE(last.find("~OV0001.SJH \"Job 0001\": cancelled, 0 of 2 Pages\n"
                      "~OV0002.SJH \"Job 0002\": cancelled, 0 of 1 Pages\n"),
            std::string::npos)
      << last;
}

// Fifty jobs in a 40-line window: the list shows 33 rows and says how many
// jobs lie above and below them, scrolls to keep the focused row in view,
// and keeps the focus and the selection on their job when a refill moves
// its row (a job spooled earlier comes in above it): Cancel then takes that
// job, not the one printing nor the one now at its old row.
TEST_F(TerminalViewTest, ALongListScrollsAndItsMarksStayOnTheirJob) {
  for (int i = 1; i <= 50; ++i) {
    char id[8];
    std::snprintf(id, sizeof id, "%04d", i);
    WriteJob(id, i);
  }
  Start(std::string(), 40);
  ASSERT_TRUE(WaitFor({"Job 0001", "Printing", "Job 0033", "-- 0 jobs above, 17 jobs below --"}));
  EXPECT_EQ(Screen().find("Job 0034"), std::string::npos) << "row 34 is out of view";
  std::string down;
  for (int i = 0; i < 45; ++i) down += " Down";
  Keys(down);  // the focus on row 45, job 0045
  ASSERT_TRUE(WaitFor({">", "Job 0045", "-- 12 jobs above, 5 jobs below --"}));
  EXPECT_EQ(Screen().find("Job 0012"), std::string::npos) << "scrolled past it";
  Keys("Space");
  ASSERT_TRUE(WaitFor({">*Job 0045"}));
  WriteJob("0051", 0);  // spooled before the others: its row comes above
  ASSERT_TRUE(WaitFor({">*Job 0045", "-- 13 jobs above, 5 jobs below --"}));
  Keys("c");
  ASSERT_TRUE(WaitFor({"\"Job 0045\" cancelled", "-- 13 jobs above, 4 jobs below --"}));
  const std::string screen = Screen();
  EXPECT_EQ(screen.find("Job 0045"), screen.find("\"Job 0045\" cancelled") + 1) << "its row is gone\n" << screen;
  EXPECT_NE(screen.find("Job 0044"), std::string::npos);
  EXPECT_NE(screen.find("Job 0046"), std::string::npos) << "its neighbours stay";
  EXPECT_EQ(Log().find("stopped"), std::string::npos) << "the job printing goes on";
  Keys("Escape");
  ASSERT_TRUE(WaitFor({"Cancel printing, delete all print jobs."}));
  Keys("y");
  EXPECT_TRUE(WaitEnded());
  const std::string last = Everything();
  EXPECT_NE(last.find("~OV0045.SJH \"Job 0045\": cancelled"), std::string::npos) << last;
  EXPECT_LT(last.find("~OV0045.SJH \"Job 0045\": cancelled"), last.find("~OV0001.SJH \"Job 0001\": cancelled"))
      << "job 0045 went first, the others at the close";
}

// The print-to-file question names the job it is for; the answer is the
// file the job prints to.
TEST_F(TerminalViewTest, ThePrintToFileQuestionNamesItsJob) {
  WriteJob("0001", 10);
  Start(" file");
  ASSERT_TRUE(WaitFor({"Output to file for \"Job 0001\" - file name (Esc cancels):"}));
  Keys("'C:\\OUT\\one.prn' Enter");
  ASSERT_TRUE(WaitFor({"Job 0001", "Printing"}, "file C:\\OUT\\one.prn"));
  Keys("c");
  EXPECT_TRUE(WaitEnded());
  EXPECT_NE(Everything().find("~OV0001.SJH \"Job 0001\": cancelled"), std::string::npos) << Everything();
}

// Ctrl-C ends the program as the close question's yes does, but the job
// stays for a later run: its line stays on the terminal, and the status
// says that not every job printed.
TEST_F(TerminalViewTest, CtrlCEndsTheProgramAndLeavesTheJob) {
  // Printed to a file, its first sheet done: the front end still spools it.
  journalwriter::Journal j = BasicJournal();
  j.document_name = "Job 0001";
  j.output_ports = {"C:\\OUT\\T.PRN"};
  j.draw_object = "~OV0001.OBJ";
  j.sheets = {{"~OV0001.P01", {{"~OV0001.D01", "DIB:1,MONO:0"}}}};
  j.end_document.clear();
  Write("~OV0001.P01", "copies=1\n");
  Write("~OV0001.D01", journalwriter::SpoolFileHeaderBytes("DO", 0, 0));
  Write("~OV0001.OBJ", journalwriter::SpoolFileHeaderBytes("OO", 0, 1));
  Write("~OV0001.SJH", journalwriter::JournalText(j));
  StartProgram();
  ASSERT_TRUE(WaitFor({"Job 0001", "Printing"}));
  Keys("C-c");
  ASSERT_TRUE(WaitEnded()) << Screen();
  EXPECT_NE(Log().find("exit 5\n"), std::string::npos) << Log();
  EXPECT_NE(Everything().find("~OV0001.SJH \"Job 0001\": left in the queue (Printing)"), std::string::npos)
      << Everything();
  EXPECT_TRUE(Exists("~OV0001.SJH"));
  EXPECT_TRUE(Exists("~OV0001.D01"));
}

// Ctrl-C while the print-to-file question is asked leaves it unanswered,
// not cancelled: the job stays for a later run.
TEST_F(TerminalViewTest, CtrlCAtThePrintToFileQuestionKeepsTheJob) {
  journalwriter::Journal j = BasicJournal();
  j.document_name = "Job 0001";
  j.output_ports = {"FILE:"};
  j.draw_object = "~OV0001.OBJ";
  j.sheets = {{"~OV0001.P01", {{"~OV0001.D01", "DIB:1,MONO:0"}}}};
  Write("~OV0001.P01", "copies=1\n");
  Write("~OV0001.D01", journalwriter::SpoolFileHeaderBytes("DO", 0, 0));
  Write("~OV0001.OBJ", journalwriter::SpoolFileHeaderBytes("OO", 0, 1));
  Write("~OV0001.SJH", journalwriter::JournalText(j));
  StartProgram();
  ASSERT_TRUE(WaitFor({"for \"Job 0001\""}));
  Keys("C-c");
  ASSERT_TRUE(WaitEnded()) << Screen();
  EXPECT_NE(Log().find("exit 5\n"), std::string::npos) << Log();
  EXPECT_NE(Everything().find("~OV0001.SJH \"Job 0001\": left in the queue (Paused)"), std::string::npos)
      << Everything();
  EXPECT_TRUE(Exists("~OV0001.SJH"));
  EXPECT_TRUE(Exists("~OV0001.D01"));
}

}  // namespace
}  // namespace varnokel::testing
