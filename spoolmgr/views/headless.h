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
//   answer ok|cancel        an answer of the close box (default OK)
//   restore  minimise  resize WIDTH HEIGHT  column INDEX WIDTH
//   tooltip CONTROL         print the tooltip of a control (30021-30026)
//   save-as PATH  save-cancel   an answer of the print-to-file question
//                           (with none left nobody answers it: the job
//                           is kept, paused, for a run that has somebody)
// The answers are given in advance: each question takes the next one of
// its kind, whenever it is asked.
// Once no step is left, a queue that only a person could take further (no
// job printing, every job listed paused: held with the printer error, by
// the script's own pause or for want of an answer; not one paused by the
// spooler or the status monitor, who may resume it) ends the run: its jobs
// stay for a later run, each with a line that says so and why.
#pragma once

#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/file_dialog.h"
#include "views/window_model.h"

namespace varnokel::views {

class HeadlessView : public WindowModel {
 public:
  // Answers the print-to-file question while it lives (Linux).
  explicit HeadlessView(FILE* out);
  ~HeadlessView() override;

  // False, with the reason, when a step is not understood.
  bool LoadScript(const std::string& script, std::string* error);
  void QueueAnswer(int answer) { answers_.push_back(answer); }
  // The next print-to-file answer: a path, or empty for cancel.
  void QueueFileAnswer(const std::string& path) { file_answers_.push_back(path); }
  bool script_done() const { return steps_.empty(); }

  // The line last printed for a job, by its journal's file name.
  std::string LastLine(const std::string& journal) const;

  void SetTitle(const std::string& title) override;
  void SetRows(const std::vector<ListRow>& rows) override;
  void JobDeparted(const JobDeparture& departure) override;
  int AskOkCancel(const std::string& text, const std::string& caption) override;
  void ShowAbout(const std::string& caption, const std::string& text1, const std::string& text2) override;
  void OpenHelp(const std::string& file, unsigned context) override;
  void ShowMessage(const std::string& text) override;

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
  std::deque<std::string> file_answers_;
#ifndef _WIN32
  platform::SaveFileHost previous_host_;
#endif
  std::map<std::string, std::string> last_lines_;
};

}  // namespace varnokel::views
