#include "views/window_model.h"

#include "base/resource_ids.h"

namespace varnokel::views {
namespace {

// Dialog units of the template in pixels: the 8-point "MS Sans Serif" base
// units are 6 x 13 pixels, a dialog unit a quarter of the first and an
// eighth of the second.
int X(int dlu) { return MulDiv(dlu, 6, 4); }
int Y(int dlu) { return MulDiv(dlu, 13, 8); }
LayoutRect Dlu(int x, int y, int w, int h) { return LayoutRect{X(x), Y(y), X(x + w), Y(y + h)}; }

}  // namespace

WindowModel::WindowModel() {
  // Template 30020: 355 x 134, its buttons in one row at y 115, 14 high.
  const int width = X(355) + kFrameLeft + kFrameRight, height = Y(134) + kFrameTop + kFrameBottom;
  window_ = LayoutRect{0, 0, width, height};
  controls_[res::kPictureButton] = Dlu(3, 115, 57, 14);
  controls_[res::kCancelButton] = Dlu(63, 115, 70, 14);
  controls_[res::kPauseButton] = Dlu(136, 115, 70, 14);
  controls_[res::kRestartButton] = Dlu(209, 115, 70, 14);
  controls_[res::kHelpButton] = Dlu(282, 115, 70, 14);
}

void WindowModel::PrepareWindow(const std::string& about_item) {
  about_item_ = about_item;
  // Centred on the workspace.
  const int w = window_.width(), h = window_.height();
  window_.left = (kWorkspaceWidth - w) / 2;
  window_.top = (kWorkspaceHeight - h) / 2;
  window_.right = window_.left + w;
  window_.bottom = window_.top + h;
}

void WindowModel::CreateList(const LayoutRect& area, const std::string titles[5], const int widths[5]) {
  controls_[res::kJobListView] = area;
  column_titles_.assign(titles, titles + 5);
  columns_.assign(widths, widths + 5);
}

LayoutRect WindowModel::GetPlacement(int control) {
  if (control == kDialogWindow) return window_;
  auto it = controls_.find(control);
  return it == controls_.end() ? LayoutRect{} : it->second;
}

void WindowModel::SetPlacement(int control, const LayoutRect& rect) {
  if (control != kDialogWindow) {
    controls_[control] = rect;
    return;
  }
  window_ = rect;
  // The window tells its new position, as Win32 sends WM_WINDOWPOSCHANGED.
  if (dialog_) dialog_->OnWindowPosChanged();
}

LayoutRect WindowModel::GetClientRect() {
  return LayoutRect{0, 0, window_.width() - kFrameLeft - kFrameRight, window_.height() - kFrameTop - kFrameBottom};
}

int WindowModel::GetColumnWidth(int column) {
  return column >= 0 && column < static_cast<int>(columns_.size()) ? columns_[static_cast<size_t>(column)] : 0;
}

void WindowModel::SetColumnWidth(int column, int width) {
  if (column >= 0 && column < static_cast<int>(columns_.size())) columns_[static_cast<size_t>(column)] = width;
}

void WindowModel::SetRows(const std::vector<ListRow>& rows) {
  // The focus and the selection stay on their jobs, not their rows: the list
  // refills at every page of the job printing, and a job that comes or goes
  // above them moves them. A mark leaves only with its job.
  auto journal_of = [this](int row) {
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<size_t>(row)].journal : std::string();
  };
  const std::string focused = journal_of(focus_);
  std::set<std::string> marked;
  for (int r : selected_)
    if (const std::string j = journal_of(r); !j.empty()) marked.insert(j);
  rows_ = rows;
  selected_.clear();
  focus_ = -1;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const std::string& j = rows_[i].journal;
    if (j.empty()) continue;
    if (j == focused) focus_ = static_cast<int>(i);
    if (marked.count(j)) selected_.insert(static_cast<int>(i));
  }
}

std::vector<int> WindowModel::GetSelectedRows() {
  std::set<int> rows = selected_;
  if (focus_ >= 0) rows.insert(focus_);
  std::vector<int> out;
  for (int r : rows)
    if (r < static_cast<int>(rows_.size())) out.push_back(r);
  return out;
}

void WindowModel::Select(const std::vector<int>& rows) { selected_ = std::set<int>(rows.begin(), rows.end()); }

void WindowModel::SetTimer(unsigned period_ms) {
  timer_armed_ = true;
  timer_period_ = period_ms;
  // As Win32's timers, one shorter than the system's least period fires
  // after that.
  timer_due_ = GetTickCount() + (period_ms < kTimerMinimumMs ? kTimerMinimumMs : period_ms);
}

void WindowModel::FireTimer() {
  if (!timer_armed_ || !dialog_) return;
  timer_armed_ = false;
  ++polls_;
  dialog_->OnTimer();
}

void WindowModel::Restore() {
  minimised_ = false;
  if (dialog_) dialog_->OnWindowPosChanged();
}

void WindowModel::Resize(int width, int height) {
  LayoutRect w = window_;
  w.right = w.left + width;
  w.bottom = w.top + height;
  SetPlacement(kDialogWindow, w);
}

void WindowModel::ResizeColumn(int column, int width) {
  SetColumnWidth(column, width);
  if (dialog_) dialog_->OnListViewNotify();
}

void WindowModel::Open(JobListDialog& dialog) {
  dialog_ = &dialog;
  dialog.Attach(this);
  dialog.OnInitDialog();
}

void WindowModel::RunModal(JobListDialog& dialog) {
  Open(dialog);
  while (!ended_) {
    if (end_requested()) {
      dialog.EndForSignal();
      break;
    }
    const DWORD now = GetTickCount();
    if (timer_armed_ && static_cast<int32_t>(now - timer_due_) >= 0) {
      // A timer fires only when the window is idle, as a WM_TIMER comes
      // only when no other message waits: the input waiting now goes first.
      // (A command handled there sets the timer again.)
      WaitForInput(0);
      if (!ended_ && timer_armed_ && static_cast<int32_t>(GetTickCount() - timer_due_) >= 0) FireTimer();
      continue;
    }
    WaitForInput(timer_armed_ ? timer_due_ - now : INFINITE);
  }
  dialog_ = nullptr;
}

}  // namespace varnokel::views
