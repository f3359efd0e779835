// The Varnokel program as the front end starts it: one process per port,
// a second one for the same port ends at once, one for another port runs
// beside it; the headless view's lines on standard output.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "replay_fixture.h"

namespace varnokel::testing {
namespace {

class VarnokelProgramTest : public ReplayFixture {
 protected:
  void WriteJob(const std::string& id, const std::string& port) {
    journalwriter::Journal j = BasicJournal();
    j.document_name = "Job " + id;
    j.output_ports = {port};
    j.draw_object = "~OV" + id + ".OBJ";
    j.sheets = {{"~OV" + id + ".P01", {{"~OV" + id + ".D01", "DIB:1,MONO:0"}}}};
    Write(j.sheets[0].properties, "copies=1\n");
    Write(j.sheets[0].draw_commands[0].name, journalwriter::SpoolFileHeaderBytes("DO", 0, 0));
    Write(j.draw_object, journalwriter::SpoolFileHeaderBytes("OO", 0, 1));
    Write("~OV" + id + ".SJH", journalwriter::JournalText(j));
  }
  // The command that runs Varnokel headless for a journal with a script.
  std::string Command(const std::string& id, const std::string& script) {
    const std::string file = root_.host_root() + "/script-" + id;
    std::ofstream(file) << script << "\n";
    return std::string("'") + VARNOKEL + "' --view=headless --poll-ms=20 '--script=" + file + "' '" +
           SpoolPath("~OV" + id + ".SJH") + "'";
  }
  // Runs it to its end: its exit status and its output.
  int RunToEnd(const std::string& command, std::string* out) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) *out += buf;
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(VarnokelProgramTest, OneSpoolManagerAPortAndOneForEachPort) {
  WriteJob("0001", "LPT1:");
  WriteJob("0002", "LPT1:");
  WriteJob("0003", "LPT2:");
  // The first spool manager of LPT1 stays until the test's last job of the
  // port shows in its list.
  FILE* first = popen(Command("0001", "until ~OV0009.SJH Job 0009\nanswer ok\nclose").c_str(), "r");
  ASSERT_NE(first, nullptr);
  char line[512];
  std::string first_out;
  ASSERT_NE(std::fgets(line, sizeof line, first), nullptr);
  first_out += line;

  std::string second_out;
  EXPECT_EQ(RunToEnd(Command("0002", "close"), &second_out), 2) << "another spool manager has LPT1";
  EXPECT_EQ(second_out, "");

  std::string other_out;
  EXPECT_EQ(RunToEnd(Command("0003", "polls 3\nanswer ok\nclose"), &other_out), 0);
  EXPECT_NE(other_out.find("~OV0003.SJH \"Job 0003\""), std::string::npos) << other_out;
  EXPECT_EQ(other_out.find("~OV0001.SJH"), std::string::npos) << "a job of another port";

  WriteJob("0009", "LPT1:");
  while (std::fgets(line, sizeof line, first)) first_out += line;
  const int status = pclose(first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << first_out;
  EXPECT_NE(first_out.find("~OV0001.SJH \"Job 0001\""), std::string::npos) << first_out;
  EXPECT_NE(first_out.find("~OV0002.SJH \"Job 0002\""), std::string::npos) << first_out;
  EXPECT_EQ(first_out.find("~OV0003.SJH"), std::string::npos) << first_out;
}

TEST_F(VarnokelProgramTest, ABadCommandLineOrJournalEndsAtOnce) {
  std::string out;
  EXPECT_EQ(RunToEnd(std::string("'") + VARNOKEL + "' 2>/dev/null", &out), 1);
  EXPECT_EQ(RunToEnd(std::string("'") + VARNOKEL + "' --view=window x 2>/dev/null", &out), 1);
  EXPECT_EQ(RunToEnd(std::string("'") + VARNOKEL + "' '--do=jump' x 2>/dev/null", &out), 1);
  EXPECT_EQ(RunToEnd(std::string("'") + VARNOKEL + "' --view=headless 'C:\\SPOOL\\~OV0404.SJH'", &out), 1);
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace varnokel::testing
