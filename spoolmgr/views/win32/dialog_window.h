// The Windows view of the job list dialog: a real dialog window (template
// 30020) with its list view (control 30026), image list, tooltips, system
// menu and help, on the plain Win32 API. It forwards the window's messages
// to the dialog's logic and does what the logic asks through DialogView;
// it decides nothing itself.
//
// Templates, icons and the picture come from the user-interface resource
// library when it has them, else from the program's own resources.
// Everything runs on the thread that creates the window.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "queue/dialog_logic.h"

namespace varnokel::views {

using HelpOpener = BOOL(WINAPI*)(HWND, LPCSTR, UINT, ULONG_PTR);

class DialogWindow : public DialogView {
 public:
  // `resources`: the user-interface resource library, or null; `program`:
  // the module whose own resources serve where the library has none (null:
  // the program's). `open_help` stands for WinHelpA (tests record the call).
  DialogWindow(HMODULE resources, HMODULE program = nullptr, HelpOpener open_help = nullptr);
  ~DialogWindow() override;
  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;

  // Creates the dialog's window, which initialises the dialog; false when
  // no window could be made. The dialog runs modally: `owner` (when there
  // is one) is disabled until the window is destroyed.
  bool Create(JobListDialog& dialog, HWND owner = nullptr);
  // Runs the window's messages until the dialog ends, then destroys the
  // window. False when it could not be created.
  bool RunModal(JobListDialog& dialog, HWND owner = nullptr);
  // Handles the messages waiting now, as the modal run does (tests drive
  // the window with it). False when a WM_QUIT was seen.
  bool PumpWaiting();
  void Destroy();

  HWND window() const { return window_; }
  HWND list() const { return list_; }
  // The line under the list that says how the last job left it.
  HWND departure_line() const { return departure_line_; }
  HWND tooltips() const { return tooltips_; }
  bool ended() const { return ended_; }

  // DialogView.
  void PrepareWindow(const std::string& about_item) override;
  void SetTitle(const std::string& title) override;
  void CreateList(const LayoutRect& area, const std::string titles[5], const int widths[5]) override;
  void ShowMinimisedNoActivate() override;
  LayoutRect GetPlacement(int control) override;
  void SetPlacement(int control, const LayoutRect& rect) override;
  LayoutRect GetClientRect() override;
  bool IsMinimised() override;
  void MoveControl(int control, const LayoutRect& rect) override;
  void RedrawControls() override;
  int GetColumnWidth(int column) override;
  void SetColumnWidth(int column, int width) override;
  void SetRows(const std::vector<ListRow>& rows) override;
  std::vector<int> GetSelectedRows() override;
  void SetTimer(unsigned period_ms) override;
  void KillTimer() override;
  int AskOkCancel(const std::string& text, const std::string& caption) override;
  void ShowAbout(const std::string& caption, const std::string& text1, const std::string& text2) override;
  void OpenHelp(const std::string& file, unsigned context) override;
  void EndDialog() override;
  void JobDeparted(const JobDeparture& departure) override;

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  INT_PTR Handle(UINT message, WPARAM wparam, LPARAM lparam);
  INT_PTR HandleNotify(const NMHDR& header);
  // The modal run's translation of one message: the Delete key posts the
  // Cancel command and goes on; F1 posts the Help command instead.
  void Dispatch(MSG& msg);

  // The module whose dialog template `id` is used.
  HMODULE TemplateModule(int id) const;
  HICON LoadIconSized(int id, int size) const;
  HWND Control(int control) const;
  void AddTool(HWND control);
  void PaintMinimised();
  void DrawPicture(const DRAWITEMSTRUCT& item);
  void DropImageList();
  // Between the list's bottom and the buttons' top.
  void PlaceDepartureLine(const RECT& list);

  HMODULE resources_;
  HMODULE program_;
  HelpOpener open_help_;
  JobListDialog* dialog_ = nullptr;
  HWND window_ = nullptr;
  HWND owner_ = nullptr;
  HWND list_ = nullptr;
  HWND departure_line_ = nullptr;
  std::vector<ListRow> rows_;  // as last shown, for the focused row's reason
  HWND tooltips_ = nullptr;
  HIMAGELIST images_ = nullptr;
  HICON big_icon_ = nullptr;
  HICON small_icon_ = nullptr;
  bool ended_ = false;
  bool owner_disabled_ = false;
  bool save_posted_ = false;  // the layout's save is on its way
  bool setting_column_ = false;
  std::string tip_;
  std::wstring wide_tip_;
  std::vector<std::string> journals_;  // each row's job, for the marks a refill keeps
};

}  // namespace varnokel::views
