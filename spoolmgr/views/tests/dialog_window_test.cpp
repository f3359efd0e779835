// The Windows view of the job list dialog, as a person meets it: a real
// dialog window (under Wine inside a virtual X server) whose list view is
// read back item by item, driven by the messages a person's clicks and keys
// post (the buttons' commands, the poll timer, the Delete and F1 keys, the
// close box, the system menu, a new size), with the message box and the
// About box answered from inside their own modal loops. One test writes a
// picture of the window (job_list_dialog.png in this test's build folder)
// for people to look at.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "queue/dialog_logic.h"
#include "png_writer.h"
#include "queue/tests/queue_fixture.h"
#include "base/resource_ids.h"
#include "sorvenic_store.h"
#include "queue/tests/stored_layout.h"
#include "views/win32/dialog_window.h"
#include "views/tests/window_test_support.h"

namespace varnokel::testing {
namespace {

using views::DialogWindow;

// --- help, recorded ------------------------------------------------------------------

struct HelpCall {
  HWND window;
  std::string file;
  UINT command;
  ULONG_PTR data;
};
std::vector<HelpCall> g_help_calls;

BOOL WINAPI RecordHelp(HWND window, LPCSTR file, UINT command, ULONG_PTR data) {
  g_help_calls.push_back({window, file ? file : "", command, data});
  return TRUE;
}

// --- the fixture ----------------------------------------------------------------------

class DialogWindowTest : public QueueFixture {
 protected:
  void SetUp() override {
    if (!NoDisplayReason().empty()) GTEST_SKIP() << NoDisplayReason();
    QueueFixture::SetUp();
    g_help_calls.clear();
    // Polls are the test's own: after the first (period 0), the next comes
    // when the test posts the timer's message.
    dialog_ = std::make_unique<JobListDialog>(*list_, *controller_, nullptr, DialogOptions{600000});
  }
  void TearDown() override {
    window_.reset();
    dialog_.reset();
    if (ui_) FreeLibrary(ui_);
    if (NoDisplayReason().empty()) QueueFixture::TearDown();
  }

  void Open(HMODULE resources = nullptr) {
    window_ = std::make_unique<DialogWindow>(resources, nullptr, RecordHelp);
    dialog_->set_resources(resources);
    ASSERT_TRUE(window_->Create(*dialog_));
    ASSERT_TRUE(IsWindow(hwnd()));
  }
  HWND hwnd() const { return window_->window(); }
  HWND list() const { return window_->list(); }

  // Handles the window's messages until `done` holds (or 5 seconds passed).
  bool PumpUntil(const std::function<bool()>& done) {
    const DWORD start = GetTickCount();
    while (!done()) {
      if (GetTickCount() - start > 5000) return false;
      window_->PumpWaiting();
      if (done()) break;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
  }
  // Handles what is waiting now, including what that posts in turn.
  void Pump() {
    for (int i = 0; i < 5; ++i) window_->PumpWaiting();
  }
  void Post(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
    ASSERT_TRUE(PostMessageA(hwnd(), message, wparam, lparam));
    Pump();
  }
  void Click(int button) { Post(WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(Item(button))); }
  // The poll timer, as Windows posts it.
  void Poll() { Post(WM_TIMER, 1); }
  HWND Item(int id) const { return GetDlgItem(hwnd(), id); }

  int ItemCount() { return static_cast<int>(SendMessageA(list(), LVM_GETITEMCOUNT, 0, 0)); }
  // The line under the list that tells how the last job left.
  std::string DepartureLine() {
    char text[256] = {};
    GetWindowTextA(window_->departure_line(), text, sizeof text);
    return text;
  }
  std::string ItemText(int row, int column) {
    char text[256] = {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list(), LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
  }
  int ItemImage(int row) {
    LVITEMA item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    SendMessageA(list(), LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    return item.iImage;
  }
  void SelectRow(int row) {
    LVITEMA item{};
    item.stateMask = LVIS_SELECTED;
    item.state = LVIS_SELECTED;
    SendMessageA(list(), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  }
  // The row a person clicks: focused and the only one selected, scrolled
  // into view.
  void FocusRow(int row) {
    LVITEMA none{};
    none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    LVITEMA item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list(), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    SendMessageA(list(), LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
  }
  int FocusedRow() {
    return static_cast<int>(SendMessageA(list(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  }
  std::vector<int> SelectedRows() {
    std::vector<int> rows;
    for (int i = 0; i < ItemCount(); ++i)
      if (SendMessageA(list(), LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_SELECTED)) rows.push_back(i);
    return rows;
  }
  int TopRow() { return static_cast<int>(SendMessageA(list(), LVM_GETTOPINDEX, 0, 0)); }
  int RowsShown() { return static_cast<int>(SendMessageA(list(), LVM_GETCOUNTPERPAGE, 0, 0)); }
  // Jobs 0001 to 00<count>, one a minute.
  void WriteJobs(int count) {
    for (int i = 1; i <= count; ++i) {
      char id[8];
      std::snprintf(id, sizeof id, "%04d", i);
      WriteJob(id, i);
    }
  }
  // A control's rectangle in the dialog's client coordinates.
  RECT ClientRectOf(HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  RECT ClientRectOf(int id) { return ClientRectOf(Item(id)); }
  RECT Client() {
    RECT r{};
    GetClientRect(hwnd(), &r);
    return r;
  }
  void Restore() {
    ShowWindow(hwnd(), SW_RESTORE);
    Pump();
  }
  void Resize(int width, int height) {
    SetWindowPos(hwnd(), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    Pump();
  }

  void StoreLayout(const std::vector<int32_t>& ints) { ASSERT_TRUE(StoreLayoutBytes(LayoutBytes(ints))); }

  // The window as it is on the screen, top row first, 3 bytes a pixel.
  std::vector<uint8_t> Capture(int* width, int* height) {
    RECT frame{};
    GetWindowRect(hwnd(), &frame);
    *width = frame.right - frame.left;
    *height = frame.bottom - frame.top;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = *width;
    info.bmiHeader.biHeight = -*height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(screen);
    const HGDIOBJ old = SelectObject(memory, dib);
    // What the window shows: drawn whole, frame and controls, then copied
    // from its own device context.
    RedrawWindow(hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Pump();
    HDC window = GetWindowDC(hwnd());
    const BOOL printed = BitBlt(memory, 0, 0, *width, *height, window, 0, 0, SRCCOPY);
    ReleaseDC(hwnd(), window);
    GdiFlush();
    std::vector<uint8_t> rgb;
    if (printed && bits) {
      rgb.resize(static_cast<size_t>(*width) * *height * 3);
      const auto* p = static_cast<const uint8_t*>(bits);
      for (size_t i = 0; i < static_cast<size_t>(*width) * *height; ++i) {
        rgb[3 * i] = p[4 * i + 2];
        rgb[3 * i + 1] = p[4 * i + 1];
        rgb[3 * i + 2] = p[4 * i];
      }
    }
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(dib);
    ReleaseDC(nullptr, screen);
    return rgb;
  }

  std::unique_ptr<JobListDialog> dialog_;
  std::unique_ptr<DialogWindow> window_;
  HMODULE ui_ = nullptr;
};

// --- opening -------------------------------------------------------------------------

TEST_F(DialogWindowTest, OpensMinimisedAndInactiveAndListsTheQueue) {
  HoldWorkers();
  WriteJob("0001", 10);
  WriteJob("0002", 20, 2);
  Open();
  EXPECT_TRUE(IsIconic(hwnd()));
  EXPECT_NE(GetActiveWindow(), hwnd());
  EXPECT_EQ(WindowText(hwnd()), std::string(kPrinter) + " - LPT1:");

  // The About item at the end of the system menu, after a separator.
  HMENU menu = GetSystemMenu(hwnd(), FALSE);
  const int n = GetMenuItemCount(menu);
  ASSERT_GE(n, 2);
  EXPECT_EQ(GetMenuItemID(menu, n - 1), static_cast<UINT>(JobListDialog::kAboutCommand));
  char item[64] = {};
  GetMenuStringA(menu, JobListDialog::kAboutCommand, item, sizeof item, MF_BYCOMMAND);
  EXPECT_STREQ(item, "&About Varnokel...");
  EXPECT_TRUE(GetMenuState(menu, static_cast<UINT>(n - 2), MF_BYPOSITION) & MF_SEPARATOR);

  // The list view: its columns, and the four icons of its rows.
  ASSERT_NE(list(), nullptr);
  EXPECT_EQ(GetDlgCtrlID(list()), res::kJobListView);
  const char* titles[5] = {"Document Name", "Paper Size", "Status", "Progress", "Started At"};
  for (int i = 0; i < 5; ++i) {
    char title[64] = {};
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT;
    column.pszText = title;
    column.cchTextMax = sizeof title;
    ASSERT_TRUE(SendMessageA(list(), LVM_GETCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column)));
    EXPECT_STREQ(title, titles[i]);
  }
  auto images = reinterpret_cast<HIMAGELIST>(SendMessageA(list(), LVM_GETIMAGELIST, LVSIL_SMALL, 0));
  ASSERT_NE(images, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(images), 4);

  // The first poll comes at once.
  ASSERT_TRUE(PumpUntil([&] { return ItemCount() == 2; }));
  EXPECT_EQ(ItemText(0, 0), "Job 0001");
  EXPECT_EQ(ItemText(0, 2), "Printing");
  EXPECT_EQ(ItemText(0, 3), "0 of 1 Pages");
  EXPECT_EQ(ItemImage(0), 0);
  EXPECT_EQ(ItemText(1, 0), "Job 0002");
  EXPECT_EQ(ItemText(1, 2), "Waiting");
  EXPECT_EQ(ItemText(1, 3), "0 of 2 Pages");
  EXPECT_EQ(ItemImage(1), 2);
  // The paper and the start time are the queue's own texts.
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(ItemText(row, 1), list_->GetPaperColumnText(row)) << row;
    EXPECT_EQ(ItemText(row, 4), list_->GetStartTimeText(row)) << row;
    EXPECT_FALSE(ItemText(row, 4).empty()) << row;
  }
}

TEST_F(DialogWindowTest, RestoredTheListFillsTheWindowAboveTheButtons) {
  Open();
  Restore();
  ASSERT_FALSE(IsIconic(hwnd()));
  // The list area: the client area less twice the picture button's height.
  const RECT picture = ClientRectOf(res::kPictureButton);
  const RECT area = ClientRectOf(res::kJobListView);
  EXPECT_EQ(area.left, 0);
  EXPECT_EQ(area.top, 0);
  EXPECT_EQ(area.right, Client().right);
  EXPECT_EQ(area.bottom, Client().bottom - 2 * (picture.bottom - picture.top));
  // Column widths from the list's width w (d = w / 100): w - 76 d, 24 d,
  // 16 d, 15 d, 21 d.
  const int w = area.right - area.left, d = w / 100;
  const int widths[5] = {w - 76 * d, 24 * d, 16 * d, 15 * d, 21 * d};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(SendMessageA(list(), LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(i), 0), widths[i]) << i;
  // Every button is shown, Restart too.
  for (int id = res::kCancelButton; id <= res::kPictureButton; ++id) EXPECT_TRUE(IsWindowVisible(Item(id))) << id;
  // The caption without an output name is the template's.
  EXPECT_TRUE(IsWindowVisible(hwnd()));
}

// --- commands --------------------------------------------------------------------------

TEST_F(DialogWindowTest, TheButtonsAndTheDeleteKeyReachTheQueue) {
  HoldWorkers();
  WriteJob("0001", 10);
  WriteJob("0002", 20);
  WriteJob("0003", 30);
  Open();
  ASSERT_TRUE(PumpUntil([&] { return ItemCount() == 3; }));

  Click(res::kPauseButton);  // nothing selected: the first row, the job printing
  EXPECT_TRUE(controller_->GetStateFlags() & kJobPaused);
  EXPECT_EQ(ItemText(0, 2), "Paused");
  EXPECT_EQ(ItemImage(0), 1);
  Click(res::kPauseButton);
  EXPECT_FALSE(controller_->GetStateFlags() & kJobPaused);
  EXPECT_EQ(ItemText(0, 2), "Printing");

  Click(res::kRestartButton);
  EXPECT_TRUE(controller_->GetStateFlags() & kJobRestartPending);
  EXPECT_EQ(ItemText(0, 2), "Reprinting page");

  // The Delete key in the list is the Cancel button: the selected job goes.
  SelectRow(2);
  ASSERT_TRUE(PostMessageA(list(), WM_KEYDOWN, VK_DELETE, 1));
  Pump();
  ASSERT_EQ(ItemCount(), 2);
  EXPECT_EQ(ItemText(0, 2), "Reprinting page") << "only the selected row";
  EXPECT_EQ(ItemText(1, 0), "Job 0002");
  EXPECT_FALSE(Exists("~OV0003.SJH"));
  EXPECT_EQ(DepartureLine(), "\"Job 0003\" cancelled, 0 of 1 Pages") << "shown as the Linux views show it";
  // Under the list, above the buttons.
  const RECT line = ClientRectOf(window_->departure_line()), area = ClientRectOf(res::kJobListView),
             cancel = ClientRectOf(res::kCancelButton);
  EXPECT_GE(line.top, area.bottom);
  EXPECT_LE(line.bottom, cancel.top);
  EXPECT_GT(line.bottom, line.top);

  // Cancel with nothing selected: the job printing is stopped and shown as
  // deleting until the poll finds it stopped.
  Click(res::kCancelButton);
  EXPECT_EQ(ItemText(0, 2), "Deleting");
  EXPECT_TRUE(controller_->GetStateFlags() & kJobStopping);
  ASSERT_TRUE(PumpUntil([&] {
    Poll();
    return ItemCount() == 1 && ItemText(0, 0) == "Job 0002" && ItemText(0, 2) == "Printing";
  }));
  EXPECT_FALSE(Exists("~OV0001.SJH"));
}

// Fifty jobs, more than the window shows: the focus and the selection stay
// on the job a person clicked, and the list on the rows it showed, when a
// refill moves their rows (a job spooled earlier comes in above them); the
// Cancel button then takes that job, not the one printing nor the one now
// at its old row.
TEST_F(DialogWindowTest, WithFiftyJobsTheFocusStaysOnItsJobAcrossRefills) {
  HoldWorkers();
  WriteJobs(50);
  Open();
  Restore();
  ASSERT_TRUE(PumpUntil([&] { return ItemCount() == 50; }));
  ASSERT_LT(RowsShown(), 50) << "the list is longer than its window";
  FocusRow(44);
  ASSERT_EQ(ItemText(44, 0), "Job 0045");
  // Scrolled on by two rows, the focus no longer at the bottom edge but in
  // view: the top the refill keeps is the person's, not where the focus
  // would put it.
  RECT item{};
  item.left = LVIR_BOUNDS;
  ASSERT_TRUE(SendMessageA(list(), LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item)));
  const int before_scroll = TopRow();
  SendMessageA(list(), LVM_SCROLL, 0, 2 * (item.bottom - item.top));
  Pump();
  ASSERT_EQ(TopRow(), before_scroll + 2);
  ASSERT_LT(44, TopRow() + RowsShown());
  const int top = TopRow();
  ASSERT_GT(top, 0) << "scrolled down to the row";
  const std::string top_job = ItemText(top, 0);
  for (const int minute : {0, 1}) {
    SCOPED_TRACE(minute);
    char id[8];
    std::snprintf(id, sizeof id, "%04d", 51 + minute);
    WriteJob(id, minute);  // spooled before job 0045: its row comes above
    Poll();
    ASSERT_EQ(ItemCount(), 51 + minute);
    const int row = 45 + minute;
    EXPECT_EQ(ItemText(row, 0), "Job 0045");
    EXPECT_EQ(FocusedRow(), row);
    EXPECT_EQ(SelectedRows(), std::vector<int>{row});
    EXPECT_EQ(ItemText(TopRow(), 0), top_job) << "the list shows the rows it showed";
    EXPECT_GE(row, TopRow());
    EXPECT_LT(row, TopRow() + RowsShown()) << "the focus in view";
  }
  Click(res::kCancelButton);
  ASSERT_EQ(ItemCount(), 51);
  for (int i = 0; i < ItemCount(); ++i) EXPECT_NE(ItemText(i, 0), "Job 0045") << i;
  EXPECT_EQ(DepartureLine(), "\"Job 0045\" cancelled, 0 of 1 Pages");
  EXPECT_FALSE(controller_->GetStateFlags() & kJobStopping) << "the job printing goes on";
  EXPECT_TRUE(SelectedRows().empty()) << "the marks left with their job";
}

// Why a job failed shows on the line under the list when its row gets the
// focus.
TEST_F(DialogWindowTest, TheFocusedRowsFailureShowsUnderTheList) {
  work_.replay = [](JobController& c) {
    c.NoteFailure("There is not enough space on the disk. (C:\\OUT\\b.prn)");
    return kResultEngineFailed;
  };
  WriteJob("0001", 10);
  Open();
  ASSERT_TRUE(PumpUntil([&] {
    Poll();
    return ItemCount() == 1 && ItemText(0, 2) == "Printer error";
  }));
  EXPECT_EQ(DepartureLine(), "");
  LVITEMA item{};
  item.stateMask = LVIS_FOCUSED;
  item.state = LVIS_FOCUSED;
  SendMessageA(list(), LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
  Pump();
  EXPECT_EQ(DepartureLine(), "\"Job 0001\": There is not enough space on the disk. (C:\\OUT\\b.prn)");
}

TEST_F(DialogWindowTest, EachPostedTimerPollsTheQueue) {
  PausePrinterQueue(true);
  WriteJob("0001", 10);
  Open();
  ASSERT_TRUE(PumpUntil([&] { return ItemCount() == 1; }));
  WriteJob("0002", 5);  // earlier than the first: listed before it
  Pump();
  EXPECT_EQ(ItemCount(), 1) << "no poll without the timer";
  Poll();
  ASSERT_EQ(ItemCount(), 2);
  EXPECT_EQ(ItemText(0, 0), "Job 0002");
  ASSERT_TRUE(DeleteFileA(SpoolPath("~OV0002.SJH").c_str()));
  ASSERT_TRUE(DeleteFileA(SpoolPath("~OV0001.SJH").c_str()));
  Poll();
  EXPECT_TRUE(window_->ended()) << "an empty queue ends the dialog";
  EXPECT_EQ(SendMessageA(list(), LVM_GETIMAGELIST, LVSIL_SMALL, 0), 0) << "its image list is gone";
}

TEST_F(DialogWindowTest, TheModalRunEndsWithTheQueueAndDisablesTheOwnerMeanwhile) {
  PausePrinterQueue(true);
  WriteJob("0001", 10);
  HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  dialog_ = std::make_unique<JobListDialog>(*list_, *controller_, nullptr, DialogOptions{50});
  window_ = std::make_unique<DialogWindow>(nullptr, nullptr, RecordHelp);
  bool listed = false, owner_disabled = false;
  WhileModal empty_the_queue([&] {
    if (!window_->window() || ItemCount() != 1) return false;
    listed = ItemText(0, 0) == "Job 0001";
    owner_disabled = !IsWindowEnabled(owner);
    DeleteFileA(SpoolPath("~OV0001.SJH").c_str());
    return true;
  });
  ASSERT_TRUE(window_->RunModal(*dialog_, owner));
  EXPECT_TRUE(empty_the_queue.done());
  EXPECT_TRUE(listed);
  EXPECT_TRUE(owner_disabled);
  EXPECT_TRUE(window_->ended());
  EXPECT_EQ(window_->window(), nullptr) << "the window is gone after the run";
  EXPECT_TRUE(IsWindowEnabled(owner));
  DestroyWindow(owner);
}

TEST_F(DialogWindowTest, HelpOpensTheDriversHelpFileByButtonAndByF1) {
  Open();
  Click(res::kHelpButton);
  EXPECT_TRUE(g_help_calls.empty()) << "no help item: no help";

  ASSERT_EQ(sorvenic::SetItem(kPrinter, kItemHelpBase, "C:\\HELP\\OV650"), ERROR_SUCCESS);
  Click(res::kHelpButton);
  ASSERT_TRUE(PostMessageA(list(), WM_KEYDOWN, VK_F1, 1));
  Pump();
  ASSERT_EQ(g_help_calls.size(), 2u);
  for (const HelpCall& call : g_help_calls) {
    EXPECT_EQ(call.window, hwnd());
    EXPECT_EQ(call.file, "C:\\HELP\\OV650.HLP");
    EXPECT_EQ(call.command, static_cast<UINT>(HELP_CONTEXT));
    EXPECT_EQ(call.data, 0x1000u);
  }
}

TEST_F(DialogWindowTest, TheCloseBoxAsksAndOkCancelsEveryJob) {
  for (const int answer : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(answer == IDOK ? "OK" : "Cancel");
    TearDown();
    SetUp();
    PausePrinterQueue(true);
    WriteJob("0001", 10);
    WriteJob("0002", 20);
    Open();
    ASSERT_TRUE(PumpUntil([&] { return ItemCount() == 2; }));
    std::string caption, text;
    WhileModal press([&] {
      HWND box = FindOwnedBox(hwnd());
      if (!box) return false;
      caption = WindowText(box);
      text = StaticTexts(box);
      PostMessageA(box, WM_COMMAND, static_cast<WPARAM>(answer), 0);
      return true;
    });
    Post(WM_CLOSE);
    EXPECT_TRUE(press.done()) << "a message box was shown and answered";
    EXPECT_EQ(caption, "Varnokel");
    EXPECT_NE(text.find("Cancel printing, delete all print jobs.\nOK."), std::string::npos) << text;
    EXPECT_EQ(ItemCount(), answer == IDOK ? 0 : 2);
    EXPECT_FALSE(window_->ended()) << "the window stays until a poll finds the queue empty";
    Poll();
    EXPECT_EQ(window_->ended(), answer == IDOK);
  }
}

TEST_F(DialogWindowTest, TheSystemMenusAboutItemShowsTheAboutBox) {
  struct Case {
    const char* name;
    bool library;
    bool library_template;  // the box has the library's own static 30019
  } cases[] = {
      {"the program's About box", false, false},
      {"the library's About box", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.library) {
      root_.InstallModule("DialogTestUi.dll");
      ui_ = LoadLibraryA("DialogTestUi.dll");
      ASSERT_NE(ui_, nullptr);
    }
    Open(ui_);
    std::string caption, text1, text2;
    bool library_text = false, owner_disabled = false;
    WhileModal press([&] {
      HWND box = FindOwnedBox(hwnd());
      if (!box) return false;
      caption = WindowText(box);
      text1 = WindowText(GetDlgItem(box, res::kAboutText1));
      text2 = WindowText(GetDlgItem(box, res::kAboutText2));
      library_text = GetDlgItem(box, 30019) != nullptr;
      owner_disabled = !IsWindowEnabled(hwnd());
      PostMessageA(box, WM_COMMAND, IDOK, 0);
      return true;
    });
    Post(WM_SYSCOMMAND, JobListDialog::kAboutCommand);
    ASSERT_TRUE(press.done());
    EXPECT_EQ(caption, "About Varnokel");
    EXPECT_EQ(text1, "Varnokel spool manager");
    EXPECT_EQ(text2, "Prints the jobs queued for one printer port.");
    EXPECT_EQ(library_text, c.library_template);
    EXPECT_TRUE(owner_disabled) << "the dialog is disabled while the box runs";
    EXPECT_TRUE(IsWindowEnabled(hwnd()));
  }
}

TEST_F(DialogWindowTest, TooltipsNameEachControl) {
  Open();
  ASSERT_NE(window_->tooltips(), nullptr);
  struct Case {
    int control;
    const char* text;
  } cases[] = {
      {res::kCancelButton, "Cancel selected print job(s)."},
      {res::kPauseButton, "Pause or resume selected print job(s)."},
      {res::kRestartButton, "Reprint current page."},
      {res::kHelpButton, "Open help."},
      {res::kJobListView, "Select a print job(s)."},
  };
  for (const Case& c : cases) {
    char text[128] = {};
    TTTOOLINFOA tool{};
    tool.cbSize = TTTOOLINFOA_V2_SIZE;
    tool.hwnd = hwnd();
    tool.uId = reinterpret_cast<UINT_PTR>(Item(c.control));
    tool.lpszText = text;
    SendMessageA(window_->tooltips(), TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&tool));
    EXPECT_STREQ(text, c.text) << c.control;
  }
}

// --- the layout --------------------------------------------------------------------------

TEST_F(DialogWindowTest, TheButtonsFollowTheWindowsSizeAndTheLayoutIsSaved) {
  Open();
  Restore();
  RECT frame{};
  GetWindowRect(hwnd(), &frame);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  const int ids[4] = {res::kCancelButton, res::kPauseButton, res::kRestartButton, res::kHelpButton};
  RECT before[4];
  for (int i = 0; i < 4; ++i) before[i] = ClientRectOf(ids[i]);
  const RECT picture = ClientRectOf(res::kPictureButton);
  // With room for every button (avail >= span) they keep their size and
  // move with the right and bottom edges: by avail - span = client right -
  // picture left - Help right across, and by the height's change down.
  const int over = Client().right - picture.left - before[3].right;

  Resize(width + 100, height + 30);
  for (int i = 0; i < 4; ++i) {
    const RECT r = ClientRectOf(ids[i]);
    EXPECT_EQ(r.left, before[i].left + over + 100) << ids[i];
    EXPECT_EQ(r.right, before[i].right + over + 100) << ids[i];
    EXPECT_EQ(r.top, before[i].top + 30) << ids[i];
    EXPECT_EQ(r.bottom, before[i].bottom + 30) << ids[i];
    EXPECT_TRUE(IsWindowVisible(Item(ids[i]))) << ids[i];
  }
  const RECT moved_picture = ClientRectOf(res::kPictureButton);
  EXPECT_EQ(moved_picture.left, picture.left);
  EXPECT_EQ(moved_picture.top, picture.top + 30);
  EXPECT_EQ(ClientRectOf(res::kJobListView).bottom, Client().bottom - 2 * (picture.bottom - picture.top));

  // Saved at once: the window's normal rectangle and the buttons'.
  std::vector<int32_t> stored = StoredLayout();
  ASSERT_EQ(stored.size(), 25u);
  WINDOWPLACEMENT place{};
  place.length = sizeof place;
  GetWindowPlacement(hwnd(), &place);
  EXPECT_EQ(stored[2] - stored[0], width + 100);
  EXPECT_EQ(stored[3] - stored[1], height + 30);
  EXPECT_EQ(stored[0], place.rcNormalPosition.left);
  EXPECT_EQ(stored[4], ClientRectOf(res::kCancelButton).left);
  EXPECT_EQ(stored[19], ClientRectOf(res::kHelpButton).bottom);

  // Narrower than half the buttons' span: the window widens itself to half
  // the span plus 3 pixels of room.
  const int span = before[3].right - before[0].left;
  Resize(150, height);
  const int avail = Client().right - picture.left - before[0].left;
  EXPECT_EQ(avail, span / 2 + 3);
  stored = StoredLayout();
  ASSERT_EQ(stored.size(), 25u);
  GetWindowRect(hwnd(), &frame);
  EXPECT_EQ(stored[2] - stored[0], frame.right - frame.left);
}

TEST_F(DialogWindowTest, DraggingAColumnsDividerSavesTheLayout) {
  Open();
  Restore();
  HWND header = reinterpret_cast<HWND>(SendMessageA(list(), LVM_GETHEADER, 0, 0));
  ASSERT_NE(header, nullptr);
  const int before = static_cast<int>(SendMessageA(list(), LVM_GETCOLUMNWIDTH, 2, 0));
  // The mouse on the divider at the right of column 2, pressed, moved 19
  // pixels right and let go, as the header sees it.
  RECT item{};
  ASSERT_TRUE(SendMessageA(header, HDM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&item)));
  const int y = (item.top + item.bottom) / 2;
  SendMessageA(header, WM_MOUSEMOVE, 0, MAKELPARAM(item.right, y));
  SendMessageA(header, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(item.right, y));
  SendMessageA(header, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(item.right + 10, y));
  SendMessageA(header, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(item.right + 19, y));
  SendMessageA(header, WM_LBUTTONUP, 0, MAKELPARAM(item.right + 19, y));
  Pump();
  ASSERT_EQ(SendMessageA(list(), LVM_GETCOLUMNWIDTH, 2, 0), before + 19);
  const std::vector<int32_t> stored = StoredLayout();
  ASSERT_EQ(stored.size(), 25u);
  EXPECT_EQ(stored[22], before + 19);
}

TEST_F(DialogWindowTest, ASavedLayoutIsAppliedAtOpening) {
  // The template's own geometry first, to build a layout from.
  Open();
  const RECT cancel = ClientRectOf(res::kCancelButton);
  const RECT help = ClientRectOf(res::kHelpButton);
  window_.reset();
  const std::vector<int32_t> saved = {
      40, 30, 700, 400,                                                          // the window
      cancel.left + 10, cancel.top, cancel.right + 10, cancel.bottom,            // Cancel
      cancel.left + 120, cancel.top, cancel.right + 120, cancel.bottom,          // Pause/Resume
      cancel.left + 230, cancel.top, cancel.right + 230, cancel.bottom,          // Restart
      help.left + 20, help.top, help.right + 20, help.bottom,                    // Help
      0x00010064, 90, 80, 70, 60};  // columns: only the low 16 bits count
  StoreLayout(saved);
  dialog_ = std::make_unique<JobListDialog>(*list_, *controller_, nullptr, DialogOptions{600000});
  Open();
  WINDOWPLACEMENT place{};
  place.length = sizeof place;
  GetWindowPlacement(hwnd(), &place);
  EXPECT_EQ(place.rcNormalPosition.left, 40);
  EXPECT_EQ(place.rcNormalPosition.bottom, 400);
  EXPECT_TRUE(IsIconic(hwnd())) << "still minimised";
  WINDOWPLACEMENT button{};
  button.length = sizeof button;
  GetWindowPlacement(Item(res::kHelpButton), &button);
  EXPECT_EQ(button.rcNormalPosition.left, help.left + 20);
  EXPECT_EQ(SendMessageA(list(), LVM_GETCOLUMNWIDTH, 0, 0), 100);
  EXPECT_EQ(SendMessageA(list(), LVM_GETCOLUMNWIDTH, 4, 0), 60);
  Pump();
  EXPECT_EQ(StoredLayout(), saved) << "applying writes nothing back";
}

// --- the picture and the picture of the window -----------------------------------------

TEST_F(DialogWindowTest, ThePictureButtonShowsTheLibrarysBitmapOrNothing) {
  for (const bool library : {false, true}) {
    SCOPED_TRACE(library ? "the library's picture" : "no picture of the program's own");
    TearDown();
    SetUp();
    if (library) {
      root_.InstallModule("DialogTestUi.dll");
      ui_ = LoadLibraryA("DialogTestUi.dll");
      ASSERT_NE(ui_, nullptr);
    }
    Open(ui_);
    Restore();
    int w = 0, h = 0;
    const std::vector<uint8_t> rgb = Capture(&w, &h);
    ASSERT_FALSE(rgb.empty()) << "the window could not be copied";
    // The middle of the picture button, in the window's own coordinates.
    RECT frame{}, picture{};
    GetWindowRect(hwnd(), &frame);
    GetWindowRect(Item(res::kPictureButton), &picture);
    const int x = (picture.left + picture.right) / 2 - frame.left, y = (picture.top + picture.bottom) / 2 - frame.top;
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    if (library) {
      EXPECT_EQ(p[0], 255);
      EXPECT_EQ(p[1], 0);
      EXPECT_EQ(p[2], 255);
    } else {
      EXPECT_EQ(p[0], GetRValue(face));
      EXPECT_EQ(p[1], GetGValue(face));
      EXPECT_EQ(p[2], GetBValue(face));
    }
  }
}

// With a list longer than the window: scrolled down to the job clicked,
// which a refill (a job come in above) left focused and in view.
TEST_F(DialogWindowTest, APictureOfTheWindowForPeople) {
  HoldWorkers();
  WriteJob("0001", 10);
  WriteJob("0002", 20, 2);
  WriteJob("0003", 30, 3);
  WriteJob("0004", 40);
  for (int i = 5; i <= 20; ++i) {
    char id[8];
    std::snprintf(id, sizeof id, "%04d", i);
    WriteJob(id, 40 + i);
  }
  Open();
  ASSERT_TRUE(PumpUntil([&] { return ItemCount() == 20; }));
  SelectRow(19);
  Click(res::kCancelButton);  // the last job leaves: the line under the list says so
  ASSERT_EQ(ItemCount(), 19);
  ASSERT_EQ(DepartureLine(), "\"Job 0020\" cancelled, 0 of 1 Pages");
  SelectRow(1);
  Click(res::kPauseButton);  // the second job, queued, paused
  ASSERT_EQ(ItemText(1, 2), "Paused");
  Restore();
  FocusRow(14);
  WriteJob("0021", 15);
  Poll();
  ASSERT_EQ(ItemCount(), 20);
  ASSERT_EQ(ItemText(FocusedRow(), 0), "Job 0015");
  ASSERT_GT(TopRow(), 0);
  Pump();
  int w = 0, h = 0;
  const std::vector<uint8_t> rgb = Capture(&w, &h);
  ASSERT_FALSE(rgb.empty()) << "the window could not be copied";
  // Not one flat colour: frame, list and buttons were drawn.
  size_t differ = 0;
  for (size_t i = 3; i < rgb.size(); i += 3) differ += rgb[i] != rgb[0] || rgb[i + 1] != rgb[1];
  EXPECT_GT(differ, rgb.size() / 30);
  ASSERT_TRUE(pngwrite::WriteRgbPng(WINDOW_PICTURE, w, h, rgb.data())) << WINDOW_PICTURE;
}

}  // namespace
}  // namespace varnokel::testing

int main(int argc, char** argv) { return varnokel::testing::WindowTestMain(argc, argv); }
