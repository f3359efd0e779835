// The window of the Linux views, as a model: the dialog's geometry in
// pixels of its template (8-point "MS Sans Serif" dialog units), the list's
// rows, columns and selection, timer 1 and the modal run. The headless and
// terminal views are this model with their own input and output.
#pragma once

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "queue/dialog_logic.h"

namespace varnokel::views {

// The frame around the client area and the workspace the dialog is centred
// on, in pixels.
inline constexpr int kFrameLeft = 4, kFrameTop = 23, kFrameRight = 4, kFrameBottom = 4;
inline constexpr int kWorkspaceWidth = 1024, kWorkspaceHeight = 768;
// The least period of a timer, as Win32's (USER_TIMER_MINIMUM): a timer set
// to fire at once fires after this.
inline constexpr DWORD kTimerMinimumMs = 10;

class WindowModel : public DialogView {
 public:
  WindowModel();

  // Attaches the dialog and initialises it; RunModal then runs it until it
  // ends. Tests drive an opened window by hand instead.
  void Open(JobListDialog& dialog);
  void RunModal(JobListDialog& dialog);
  // A flag a signal handler sets when the program is asked to end (an atomic:
  // the signal may come on any of the program's threads): the modal run then
  // ends the dialog as JobListDialog::EndForSignal does. The view looks at it
  // at least every 200 ms.
  void set_end_request(const std::atomic<int>* flag) { end_request_ = flag; }
  bool end_requested() const { return end_request_ && end_request_->load() != 0; }

  // DialogView.
  void PrepareWindow(const std::string& about_item) override;
  void SetTitle(const std::string& title) override { title_ = title; }
  void CreateList(const LayoutRect& area, const std::string titles[5], const int widths[5]) override;
  void ShowMinimisedNoActivate() override { minimised_ = true; }
  LayoutRect GetPlacement(int control) override;
  void SetPlacement(int control, const LayoutRect& rect) override;
  LayoutRect GetClientRect() override;
  bool IsMinimised() override { return minimised_; }
  void MoveControl(int control, const LayoutRect& rect) override { controls_[control] = rect; }
  void RedrawControls() override {}
  int GetColumnWidth(int column) override;
  void SetColumnWidth(int column, int width) override;
  // The focus and the selection follow their jobs (by journal) across a
  // refill.
  void SetRows(const std::vector<ListRow>& rows) override;
  std::vector<int> GetSelectedRows() override;
  void SetTimer(unsigned period_ms) override;
  void KillTimer() override { timer_armed_ = false; }
  void EndDialog() override { ended_ = true; }

  // What a person does to the window.
  void Restore();
  void Minimise() { minimised_ = true; }
  // A new size of the window's normal rectangle, its top left kept.
  void Resize(int width, int height);
  void ResizeColumn(int column, int width);
  void Select(const std::vector<int>& rows);
  void SetFocus(int row) { focus_ = row; }

  const std::string& title() const { return title_; }
  const std::vector<ListRow>& rows() const { return rows_; }
  const std::set<int>& selected() const { return selected_; }
  // The focused row, -1 when none.
  int focus() const { return focus_; }
  const std::vector<std::string>& column_titles() const { return column_titles_; }
  const std::string& about_item() const { return about_item_; }
  bool ended() const { return ended_; }
  bool timer_armed() const { return timer_armed_; }
  unsigned timer_period() const { return timer_period_; }
  int polls() const { return polls_; }
  JobListDialog* dialog() const { return dialog_; }

  // Fires the timer now when it is armed (tests drive the window by hand).
  void FireTimer();

 protected:
  // Waits for and handles the person's input for at most `timeout_ms`
  // (the time left until the timer is due; INFINITE when it is not armed;
  // 0: only what waits now, before a due timer fires).
  virtual void WaitForInput(DWORD timeout_ms) = 0;

 private:
  JobListDialog* dialog_ = nullptr;
  const std::atomic<int>* end_request_ = nullptr;
  std::string title_;
  std::string about_item_;
  LayoutRect window_;
  std::map<int, LayoutRect> controls_;
  std::vector<int> columns_;
  std::vector<std::string> column_titles_;
  std::vector<ListRow> rows_;
  std::set<int> selected_;
  int focus_ = -1;
  bool minimised_ = false;
  bool ended_ = false;
  bool timer_armed_ = false;
  unsigned timer_period_ = 0;
  DWORD timer_due_ = 0;
  int polls_ = 0;
};

}  // namespace varnokel::views
