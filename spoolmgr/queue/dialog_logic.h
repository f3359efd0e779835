// The spool manager's only window, as logic: the job list dialog that shows
// the queue of its port, polls it on a timer, refills its list when the
// poll reports a change and ends when the queue is empty; its buttons
// (Cancel, Pause/Resume, Restart, Help), the close confirmation, the About
// box, the tooltip texts and the layout that follows the window's size and
// is remembered per printer in the printer data "REPLAY COORDINATES".
//
// A view (headless, terminal, Win32) turns this into a screen: it forwards
// the window's messages to the dialog and does what the dialog asks of it
// through DialogView. Every rule lives here; views only draw and forward.
// All of it runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "queue/job_list.h"
#include "platform/win32.h"

namespace varnokel {

struct LayoutRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool operator==(const LayoutRect&) const = default;
};

// The dialog's geometry: its window's normal rectangle (screen workspace
// coordinates), the rectangles of the four buttons (client coordinates) and
// the widths of the five list columns. Its 100 bytes are the printer data
// "REPLAY COORDINATES": 25 little-endian 32-bit integers in this order.
struct LayoutRecord {
  static constexpr size_t kBytes = 100;
  LayoutRect dialog;
  LayoutRect buttons[4];  // Cancel, Pause/Resume, Restart, Help
  int32_t columns[5] = {};

  void ToBytes(uint8_t out[kBytes]) const;
  // False unless `size` is exactly 100.
  static bool FromBytes(const uint8_t* bytes, size_t size, LayoutRecord* out);
};

// One row of the list view.
struct ListRow {
  int image = 0;              // the status icon less 30000
  std::string texts[5];       // document, paper, status, progress, start time
  std::string journal;        // the journal's file name
  std::string reason;         // why its job failed, or what a person should know of it
};

// What the dialog asks of its window. "Control" ids are the resource ids of
// the template (30021-30026); kDialogWindow stands for the dialog itself.
class DialogView {
 public:
  static constexpr int kDialogWindow = 0;
  virtual ~DialogView() = default;

  // Initialisation: the system menu's About item (command 16), the icon,
  // centring and tooltips.
  virtual void PrepareWindow(const std::string& about_item) = 0;
  virtual void SetTitle(const std::string& title) = 0;
  // The list view (control 30026) at `area`, with its columns.
  virtual void CreateList(const LayoutRect& area, const std::string titles[5], const int widths[5]) = 0;
  virtual void ShowMinimisedNoActivate() = 0;

  // The normal (restored) rectangle of the dialog (screen workspace
  // coordinates) or of a control (client coordinates). Setting the dialog's
  // makes the window send its position change again, as Win32 does.
  virtual LayoutRect GetPlacement(int control) = 0;
  virtual void SetPlacement(int control, const LayoutRect& rect) = 0;
  virtual LayoutRect GetClientRect() = 0;
  virtual bool IsMinimised() = 0;
  virtual void MoveControl(int control, const LayoutRect& rect) = 0;
  virtual void RedrawControls() = 0;
  virtual int GetColumnWidth(int column) = 0;
  virtual void SetColumnWidth(int column, int width) = 0;

  virtual void SetRows(const std::vector<ListRow>& rows) = 0;
  // Rows whose state is selected or focused.
  virtual std::vector<int> GetSelectedRows() = 0;

  // Timer 1; a period of 0 fires as soon as the window is idle.
  virtual void SetTimer(unsigned period_ms) = 0;
  virtual void KillTimer() = 0;

  // IDOK or IDCANCEL.
  virtual int AskOkCancel(const std::string& text, const std::string& caption) = 0;
  virtual void ShowAbout(const std::string& caption, const std::string& text1, const std::string& text2) = 0;
  virtual void OpenHelp(const std::string& file, unsigned context) = 0;
  virtual void EndDialog() = 0;

  // A job left the list (views that keep a log say how).
  virtual void JobDeparted(const JobDeparture&) {}
  // What a command did, for the view's message line ("Paused \"Report\"").
  virtual void ShowMessage(const std::string&) {}
};

struct DialogOptions {
  unsigned poll_period_ms = 2000;
};

class JobListDialog {
 public:
  static constexpr unsigned kHelpContext = 0x1000;
  static constexpr int kAboutCommand = 16;

  JobListDialog(JobList& list, JobController& controller, HMODULE resources, DialogOptions options = {});

  void Attach(DialogView* view) { view_ = view; }
  void set_resources(HMODULE resources) { resources_ = resources; }
  bool ended() const { return ended_; }
  const LayoutRecord& reference_layout() const { return reference_; }
  // The document of the job being started, while its print-to-file
  // question is asked (empty otherwise).
  const std::string& starting_document() const { return list_.starting_document(); }

  // The window's messages.
  void OnInitDialog();
  void OnTimer();
  void OnCommand(int id);  // 30021-30024
  void OnDeleteKey() { OnCommand(30021); }
  void OnClose();          // Esc or the close box
  void OnSysCommand(int id);
  void OnWindowPosChanged();
  void OnListViewNotify();
  std::string TooltipText(int control);
  // For a view that has no user to act (the headless view once its script
  // is done), whenever it would wait: when the queue can go on only through
  // its user, it is given up (what is listed stays for a later run) and the
  // dialog ends. True when it ended.
  bool EndIfOnlyTheUserCanGoOn();
  // The program is asked to end (a signal: Ctrl-C, the terminal closed, the
  // system ends it): as the close question's yes ends it, but every job
  // stays for a later run (JobList::EndRun) and the dialog ends at once.
  void EndForSignal();

  // The list area: the client rectangle less, at its bottom, twice the
  // height of the picture button.
  LayoutRect ListArea();
  LayoutRecord TakeLayout();
  void ApplyLayout(const LayoutRecord& layout);
  bool ReadLayout(LayoutRecord* out);
  void SaveLayout();

 private:
  void Refill();
  void ReportDepartures();
  void RestartTimer(uint32_t poll_result);
  std::string Text(int id);
  std::string PrinterName();

  JobList& list_;
  QueueSide side_;  // everything the dialog asks of the job
  HMODULE resources_;
  DialogOptions options_;
  DialogView* view_ = nullptr;
  LayoutRecord reference_;
  bool saving_ = false;
  bool ended_ = false;
};

}  // namespace varnokel
