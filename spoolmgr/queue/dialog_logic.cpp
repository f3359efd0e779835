/*
 * Drives the job list window around a timer that is stopped while the queue is worked on: a tick
 * polls the list, tells the view which jobs left, rebuilds the rows on a change and sets the timer
 * again. Cancel, pause, reprint and close take the same path with a command in place of the poll.
 * The template's geometry, taken once at initialisation, is the base from which later resizing
 * computes the button positions. A view must be attached before the first message arrives.
 */
#include "queue/dialog_logic.h"

#include <cstring>

#include "base/bindings.h"
#include "base/resource_ids.h"
#include "base/ui_text.h"

namespace varnokel {
namespace {

const OutputModeRecord kQueryMode{kOutputModeVersion, 1};
constexpr char kLayoutValue[] = "REPLAY COORDINATES";
constexpr int kButtons[4] = {res::kCancelButton, res::kPauseButton, res::kRestartButton, res::kHelpButton};
// Tooltips longer than the tooltip's own buffer are not shown.
constexpr size_t kTooltipLimit = 80;

void PutInt(uint8_t* at, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  at[0] = static_cast<uint8_t>(u);
  at[1] = static_cast<uint8_t>(u >> 8);
  at[2] = static_cast<uint8_t>(u >> 16);
  at[3] = static_cast<uint8_t>(u >> 24);
}

int32_t GetInt(const uint8_t* at) {
  // Each byte is widened to unsigned before its shift, so a high bit in the last byte cannot
  // overflow a signed int.
  return static_cast<int32_t>(uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 |
                              uint32_t{at[3]} << 24);
}

void PutRect(uint8_t* at, const LayoutRect& r) {
  PutInt(at, r.left);
  PutInt(at + 4, r.top);
  PutInt(at + 8, r.right);
  PutInt(at + 12, r.bottom);
}

LayoutRect GetRect(const uint8_t* at) { return LayoutRect{GetInt(at), GetInt(at + 4), GetInt(at + 8), GetInt(at + 12)}; }

}  // namespace

// --- the layout record ---------------------------------------------------------

void LayoutRecord::ToBytes(uint8_t out[kBytes]) const {
  PutRect(out, dialog);
  // The dialog fills bytes 0 to 15, so Help, button 3, starts at 64 and the columns take 80 to 99.
  for (int i = 0; i < 4; ++i) PutRect(out + 16 + 16 * i, buttons[i]);
  for (int i = 0; i < 5; ++i) PutInt(out + 80 + 4 * i, columns[i]);
}

bool LayoutRecord::FromBytes(const uint8_t* bytes, size_t size, LayoutRecord* out) {
  if (!bytes || size != kBytes) return false;
  out->dialog = GetRect(bytes);
  for (int i = 0; i < 4; ++i) out->buttons[i] = GetRect(bytes + 16 + 16 * i);
  for (int i = 0; i < 5; ++i) out->columns[i] = GetInt(bytes + 80 + 4 * i);
  return true;
}

// --- the dialog ------------------------------------------------------------------

JobListDialog::JobListDialog(JobList& list, JobController& controller, HMODULE resources, DialogOptions options)
    : list_(list), side_(controller), resources_(resources), options_(options) {}

std::string JobListDialog::Text(int id) { return LoadUiText(resources_, static_cast<UINT>(id)); }

std::string JobListDialog::PrinterName() {
  char name[260] = {};
  uint32_t size = sizeof name;
  if (!side_.GetPrinterName(name, &size)) return std::string();
  return name;
}

void JobListDialog::OnInitDialog() {
  view_->PrepareWindow(Text(res::kStrAboutItem));
  // The first call has no buffer and only asks for the size. The text is later cut at its first
  // NUL, whatever the size counts.
  uint32_t size = 0;
  side_.GetOutputName(false, nullptr, &size);
  std::string output(size, '\0');
  if (size && side_.GetOutputName(false, output.data(), &size)) {
    output.resize(std::strlen(output.c_str()));
    if (!output.empty()) view_->SetTitle(PrinterName() + " - " + output);
  }
  const LayoutRect area = ListArea();
  const int w = area.width();
  const int d = w / 100;
  // The first column takes what the rounding leaves: 650 wide gives d = 6 and widths 194, 144, 96,
  // 90 and 126, again 650 together.
  const int widths[5] = {w - 76 * d, 24 * d, 16 * d, 15 * d, 21 * d};
  const std::string titles[5] = {Text(res::kStrColumnDocument), Text(res::kStrColumnPaper),
                                 Text(res::kStrColumnStatus), Text(res::kStrColumnProgress),
                                 Text(res::kStrColumnStarted)};
  view_->CreateList(area, titles, widths);
  view_->SetTimer(0);
  view_->ShowMinimisedNoActivate();
  // Must come before the saved layout is applied, or resizing would start from the user's geometry
  // instead of the template's.
  reference_ = TakeLayout();
  LayoutRecord saved;
  if (ReadLayout(&saved)) ApplyLayout(saved);
  // Set last, so that position changes caused by restoring the layout do not write it back half
  // applied.
  saving_ = true;
}

LayoutRect JobListDialog::ListArea() {
  LayoutRect area = view_->GetClientRect();
  const LayoutRect picture = view_->GetPlacement(res::kPictureButton);
  area.bottom -= 2 * picture.height();
  return area;
}

void JobListDialog::RestartTimer(uint32_t poll_result) {
  // While the only jobs that could start still lack sheets, the next poll comes as soon as the
  // window is idle.
  view_->SetTimer((poll_result & kPollNotReady) ? 0 : options_.poll_period_ms);
}

void JobListDialog::OnTimer() {
  // A poll may start a job and ask its print-to-file question; a tick during that wait could
  // otherwise enter Poll again while it works on the entries.
  view_->KillTimer();
  const uint32_t result = list_.Poll();
  // Done before the test for an empty queue, so the last jobs are reported before the dialog ends.
  ReportDepartures();
  if (result & kPollQueueEmpty) {
    ended_ = true;
    view_->EndDialog();
    return;
  }
  if (result & kPollChanged) Refill();
  RestartTimer(result);
}

void JobListDialog::EndForSignal() {
  if (ended_) return;
  view_->KillTimer();
  // Can block for about 30 seconds when the active job is already on its way to its end.
  list_.EndRun();
  ReportDepartures();
  ended_ = true;
  view_->EndDialog();
}

bool JobListDialog::EndIfOnlyTheUserCanGoOn() {
  // GiveUp stands last because it acts: it stops the active job and drops the list. If it refuses,
  // the timer has not been touched and polling goes on.
  if (ended_ || !list_.WaitsForTheUser() || !list_.GiveUp()) return false;
  view_->KillTimer();
  ReportDepartures();
  ended_ = true;
  view_->EndDialog();
  return true;
}

void JobListDialog::ReportDepartures() {
  for (const JobDeparture& d : list_.TakeDepartures()) view_->JobDeparted(d);
}

void JobListDialog::Refill() {
  std::vector<ListRow> rows;
  const int n = list_.GetJobCount();
  rows.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    ListRow row;
    // Makes the active icon image 0; the others follow at the distance of their resource ids.
    row.image = list_.GetStatusIcon(i) - res::kIconActive;
    row.texts[0] = list_.GetDocumentName(i);
    row.texts[1] = list_.GetPaperColumnText(i);
    row.texts[2] = list_.GetStatusText(i);
    row.texts[3] = list_.GetProgressText(i);
    row.texts[4] = list_.GetStartTimeText(i);
    row.journal = list_.GetJournalName(i);
    row.reason = list_.GetReasonText(i);
    rows.push_back(std::move(row));
  }
  view_->SetRows(rows);
}

void JobListDialog::OnCommand(int id) {
  // Help leaves the queue alone, so it returns with the timer still running.
  if (id == res::kHelpButton) {
    const std::string base = ReadDriverItem(PrinterName().c_str(), kItemHelpBase);
    if (!base.empty()) view_->OpenHelp(base + ".HLP", kHelpContext);
    return;
  }
  if (id != res::kCancelButton && id != res::kPauseButton && id != res::kRestartButton) return;
  // Selected row numbers index the job list directly, so no poll may reorder or remove entries
  // before the command has used them.
  view_->KillTimer();
  if (id == res::kRestartButton) {
    list_.ReprintCurrentPage();
  } else {
    // With nothing selected the count is 0, which the job list takes as its first entry, not as
    // none.
    const std::vector<int> rows = view_->GetSelectedRows();
    const int count = static_cast<int>(rows.size());
    if (id == res::kCancelButton) {
      list_.CancelJobs(kCancelUser, count, rows.empty() ? nullptr : rows.data());
    } else if (list_.PauseResumeJobs(count, rows.empty() ? nullptr : rows.data())) {
      // What the key did, for the message line.
      std::string said;
      // Jobs being deleted are skipped, so this can be empty although the call succeeded. A mixed
      // selection reads: Paused "A"; Resumed "B".
      for (const auto& [document, paused] : list_.last_pauses())
        said += (said.empty() ? "" : "; ") + std::string(paused ? "Paused" : "Resumed") + " \"" + document + "\"";
      view_->ShowMessage(said.empty() ? std::string("Nothing to pause or resume") : said);
    }
  }
  ReportDepartures();
  Refill();
  view_->SetTimer(options_.poll_period_ms);
}

void JobListDialog::OnClose() {
  view_->KillTimer();
  // The count of -1 chooses every job. The dialog stays open, since an active job must first stop;
  // a later poll finds the queue empty and ends it.
  if (view_->AskOkCancel(Text(res::kStrCloseQuestion), Text(res::kStrCloseCaption)) == IDOK)
    list_.CancelJobs(kCancelUser, -1, nullptr);
  ReportDepartures();
  Refill();
  view_->SetTimer(options_.poll_period_ms);
}

void JobListDialog::OnSysCommand(int id) {
  // Windows uses the low four bits of a system command itself, so 16 to 31 all mean the About
  // item.
  if (id < kAboutCommand || id > 31) return;
  view_->ShowAbout(Text(res::kStrAboutCaption), Text(res::kStrAboutText1), Text(res::kStrAboutText2));
}

std::string JobListDialog::TooltipText(int control) {
  int id = 0;
  switch (control) {
    case res::kCancelButton: id = res::kStrTipCancel; break;
    case res::kPauseButton: id = res::kStrTipPause; break;
    case res::kRestartButton: id = res::kStrTipRestart; break;
    case res::kHelpButton: id = res::kStrTipHelp; break;
    case res::kJobListView: id = res::kStrTipList; break;
    default: return std::string();
  }
  std::string text = Text(id);
  return text.size() >= kTooltipLimit ? std::string() : text;
}

// --- the layout ------------------------------------------------------------------

LayoutRecord JobListDialog::TakeLayout() {
  LayoutRecord r;
  r.dialog = view_->GetPlacement(DialogView::kDialogWindow);
  for (int i = 0; i < 4; ++i) r.buttons[i] = view_->GetPlacement(kButtons[i]);
  for (int i = 0; i < 5; ++i) r.columns[i] = view_->GetColumnWidth(i);
  return r;
}

void JobListDialog::ApplyLayout(const LayoutRecord& layout) {
  // The dialog goes first: its position change lays out the buttons again, which would undo button
  // rectangles set earlier.
  view_->SetPlacement(DialogView::kDialogWindow, layout.dialog);
  for (int i = 0; i < 4; ++i) view_->SetPlacement(kButtons[i], layout.buttons[i]);
  // Only the low 16 bits count as a width.
  for (int i = 0; i < 5; ++i) view_->SetColumnWidth(i, layout.columns[i] & 0xFFFF);
}

// A stored value of another size than the record's is not a layout: the
// template's stays.
bool JobListDialog::ReadLayout(LayoutRecord* out) {
  const std::string printer = PrinterName();
  SpoolChannelBinding channel;
  HANDLE handle = nullptr;
  if (!channel.OpenPrinterChannel(printer.c_str(), &handle, nullptr, &kQueryMode)) return false;
  uint8_t bytes[LayoutRecord::kBytes] = {};
  DWORD type = 0, needed = 0;
  const bool found = channel.GetChannelPrinterData(handle, kLayoutValue, &type, bytes, sizeof bytes, &needed) == 0;
  channel.ClosePrinterChannel(handle);
  // The size reported by the printer data is checked, not the buffer's, so a shorter value padded
  // with zeros is refused.
  return found && LayoutRecord::FromBytes(bytes, needed, out);
}

void JobListDialog::SaveLayout() {
  if (!saving_) return;
  uint8_t bytes[LayoutRecord::kBytes];
  TakeLayout().ToBytes(bytes);
  const std::string printer = PrinterName();
  SpoolChannelBinding channel;
  HANDLE handle = nullptr;
  if (!channel.OpenPrinterChannel(printer.c_str(), &handle, nullptr, &kQueryMode)) return;
  channel.SetChannelPrinterData(handle, kLayoutValue, REG_BINARY, bytes, sizeof bytes);
  channel.ClosePrinterChannel(handle);
}

void JobListDialog::OnListViewNotify() { SaveLayout(); }

void JobListDialog::OnWindowPosChanged() {
  const LayoutRecord& L = reference_;
  // A right edge of 0 means that the template's geometry has not been taken yet.
  if (L.dialog.right == 0 || view_->IsMinimised()) return;
  const LayoutRect C = view_->GetClientRect();
  const LayoutRect P = view_->GetPlacement(res::kPictureButton);
  LayoutRect W = view_->GetPlacement(DialogView::kDialogWindow);
  const LayoutRect& cancel = L.buttons[0];
  const int span = L.buttons[3].right - cancel.left;
  // The room right of the picture, keeping Cancel's template offset as margin on both sides.
  const int avail = C.right - P.left - cancel.left;
  // Too narrow for half the buttons: widen, which lays out again.
  if (avail < span / 2) {
    // With span 300 and avail 100 the window grows by 53, giving avail 153. That passes the test,
    // so the repeated layout does not widen again.
    W.right += span / 2 - avail + 3;
    view_->SetPlacement(DialogView::kDialogWindow, W);
    return;
  }
  // So short that the buttons would leave the client area: the Cancel
  // button's top comes to 10.
  const int dy = W.height() - L.dialog.height();
  if (dy + cancel.top < 0) {
    // With Cancel's top at 200 and dy -210 the window grows by 20; dy becomes -190 and the top 10.
    W.bottom += 10 - dy - cancel.top;
    view_->SetPlacement(DialogView::kDialogWindow, W);
    return;
  }
  LayoutRect moved[4];
  for (int i = 0; i < 4; ++i) {
    const LayoutRect& R = L.buttons[i];
    LayoutRect& M = moved[i];
    if (avail >= span) {
      // All buttons shift by the same amount and keep their size, so spare width collects at the
      // left.
      M = LayoutRect{R.left + avail - span, R.top + dy, R.right + avail - span, R.bottom + dy};
    } else {
      // Multiplying before dividing keeps the precision: at span 300 and avail 200, an offset of
      // 100 becomes 66 and a width of 60 becomes 40.
      M.left = cancel.left + avail * (R.left - cancel.left) / span;
      M.right = M.left + R.width() * avail / span;
      M.top = R.top + dy;
      M.bottom = M.top + R.height();
    }
    view_->MoveControl(kButtons[i], M);
  }
  view_->MoveControl(res::kJobListView, ListArea());
  // Takes its top and bottom from the moved Cancel button, so it must follow the loop.
  view_->MoveControl(res::kPictureButton, LayoutRect{P.left, moved[0].top, P.right, moved[0].bottom});
  view_->RedrawControls();
  // The Restart button stays shown: reprinting the current page must stay
  // reachable after the window has been restored or resized.
  SaveLayout();
}

}  // namespace varnokel
