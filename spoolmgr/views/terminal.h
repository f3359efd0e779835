// The view for a person at a terminal (ncurses): the dialog's title, the
// job list with its five columns, a line for the last thing that happened
// (what a key did; why a job failed, when its row gets a reason or is
// focused) and the dialog's buttons as keys:
//   c  Cancel        Delete  Cancel (as the dialog's Delete key)
//   p  Pause/Resume  r  Restart  h or F1  Help  a  About
//   Up, Down  the focused row    Space  select or unselect it
// A list longer than the screen scrolls to keep the focused row in view; the
// line under it says how many jobs lie above and below what is shown.
//   Esc or q  close (asks first)
// The close box and the print-to-file question are asked on the bottom line.
// When the view goes, how each job left the list is written to the terminal,
// one line a job, so that it stays after the screen is given back.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_dialog.h"
#include "views/window_model.h"

namespace varnokel::views {

class TerminalView : public WindowModel {
 public:
  // The terminal's streams (the program's standard input and output).
  TerminalView(FILE* in, FILE* out);
  ~TerminalView() override;
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;

  // False when the streams are no terminal ncurses can drive.
  bool ok() const { return screen_ != nullptr; }

  void SetTitle(const std::string& title) override;
  void SetRows(const std::vector<ListRow>& rows) override;
  void JobDeparted(const JobDeparture& departure) override;
  int AskOkCancel(const std::string& text, const std::string& caption) override;
  void ShowAbout(const std::string& caption, const std::string& text1, const std::string& text2) override;
  void OpenHelp(const std::string& file, unsigned context) override;
  void ShowMessage(const std::string& text) override { Message(text); }

  // A line of text asked on the bottom line; false when the person cancels
  // (Esc).
  bool AskText(const std::string& prompt, std::string* answer);

 protected:
  void WaitForInput(DWORD timeout_ms) override;

 private:
  void Draw();
  // The message lines: one, or two (the About box's texts).
  void Message(const std::string& text, const std::string& second = std::string());
  // Says why the focused row's job failed, when it has a reason.
  void TellFocusedReason();
  // Rows of the screen the list has, and the first row shown, moved so that
  // the focused row is in view.
  int ListLines() const;
  void KeepFocusInView();

  void* screen_ = nullptr;  // the ncurses SCREEN
  FILE* out_;
  platform::SaveFileHost previous_host_;
  std::vector<std::string> departed_;
  std::string message_;
  std::string message2_;
  int top_ = 0;  // the first row shown
  std::vector<std::string> reasons_;  // by row, as last shown
};

}  // namespace varnokel::views
