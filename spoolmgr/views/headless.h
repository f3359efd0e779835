// The view for runs without a terminal and for tests: no screen, one line on
// its output for every change of a job's status or progress and for every
// job that leaves the list, and a script of what a person would do (press a
// button, select rows, answer the close box, resize the window), each step
// taken when the one before it is done and its own condition holds.
//
// Script: one step a line (or separated by ';'), '#' starts a comment.
//   wait MS                 let MS milliseconds pass
//   polls N                 wait until the queue was polled N times in all
//   until JOURNAL TEXT      wait until the last line of the job JOURNAL
//                           (its file name) holds TEXT
//   select ROW...  focus ROW
//   cancel  pause  restart  help  delete  close  about
//   answer ok|cancel        the answer of the next close box (default OK)
//   restore  minimise  resize WIDTH HEIGHT  column INDEX WIDTH
//   tooltip CONTROL         print the tooltip of a control (30021-30026)
#pragma once

#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "views/window_model.h"

namespace varnokel::views {

class HeadlessView : public WindowModel {
 public:
  explicit HeadlessView(FILE* out) : out_(out) {}

  // False, with the reason, when a step is not understood.
  bool LoadScript(const std::string& script, std::string* error);
  void QueueAnswer(int answer) { answers_.push_back(answer); }
  bool script_done() const { return steps_.empty(); }

  // The line last printed for a job, by its journal's file name.
  std::string LastLine(const std::string& journal) const;

  void SetTitle(const std::string& title) override;
  void SetRows(const std::vector<ListRow>& rows) override;
  void JobDeparted(const JobDeparture& departure) override;
  int AskOkCancel(const std::string& text, const std::string& caption) override;
  void ShowAbout(const std::string& caption, const std::string& text1, const std::string& text2) override;
  void OpenHelp(const std::string& file, unsigned context) override;

 protected:
  void WaitForInput(DWORD timeout_ms) override;

 private:
  struct Step {
    std::string verb;
    std::vector<std::string> args;
    DWORD started = 0;
    bool begun = false;
  };
  // Takes the next step when its condition holds: true when one was taken.
  bool TakeStep();
  void Print(const std::string& line);

  FILE* out_;
  std::deque<Step> steps_;
  std::deque<int> answers_;
  std::map<std::string, std::string> last_lines_;
};

}  // namespace varnokel::views
