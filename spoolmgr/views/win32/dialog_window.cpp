/*
 * Runs the job list's Win32 dialog. Window messages enter through DialogProc and Handle, which
 * pass them to the JobListDialog attached in Create; the DialogView methods do the work in the
 * other direction, building, placing and filling the controls. PrepareWindow has to run before
 * CreateList, because the list joins the tooltip window made there. Ending takes two steps:
 * EndDialog sets ended_ and wakes the loop, and Destroy then removes the window and enables the
 * owner again. Changing the list sends notifications back into HandleNotify while the change is
 * still running, so rows_ and setting_column_ must be set beforehand.
 */
#include "views/win32/dialog_window.h"

#include <new>
#include <set>

#include "base/resource_ids.h"

namespace varnokel::views {
namespace {

// SetTimer starts the timer under this id and Handle ignores WM_TIMER with another one.
constexpr UINT_PTR kPollTimer = 1;
// Posted to save the layout once the list's columns have settled.
constexpr UINT kSaveLayoutMessage = WM_APP + 1;
// The list is not here because it does not exist yet when PrepareWindow walks this table;
// CreateList adds it to the tooltips itself.
constexpr int kTooltipControls[] = {res::kCancelButton, res::kPauseButton, res::kRestartButton, res::kHelpButton};

LayoutRect FromRect(const RECT& r) { return LayoutRect{r.left, r.top, r.right, r.bottom}; }

// How SetWindowPlacement should show a window so that it stays as it is:
// neither shown, restored nor activated by a change of its rectangle.
UINT KeepShowState(HWND window) {
  // The style bit is read instead of calling IsWindowVisible, which also looks at the parents: a
  // control of a hidden dialog would count as hidden, and SetPlacement would then really hide it.
  if (!(GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE)) return SW_HIDE;
  if (IsIconic(window)) return SW_SHOWMINNOACTIVE;
  if (IsZoomed(window)) return SW_SHOWMAXIMIZED;
  return SW_SHOWNA;
}

// Holds references, so it is valid only while ShowAbout's arguments live. That is enough, since
// DialogBoxParamA returns only after the box has closed.
struct AboutTexts {
  const std::string& caption;
  const std::string& text1;
  const std::string& text2;
};

// Reads the texts once, at WM_INITDIALOG, and keeps no pointer to them. Esc and the close box
// arrive as IDCANCEL, so both ways out pass through the WM_COMMAND case.
INT_PTR CALLBACK AboutProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto* texts = reinterpret_cast<const AboutTexts*>(lparam);
      SetWindowTextA(window, texts->caption.c_str());
      SetDlgItemTextA(window, res::kAboutText1, texts->text1.c_str());
      SetDlgItemTextA(window, res::kAboutText2, texts->text2.c_str());
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
        ::EndDialog(window, LOWORD(wparam));
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

// Both module handles are borrowed and are not freed here. They are used again at each drawing of
// the picture and for the About box, so the library must stay loaded as long as the window lives.
DialogWindow::DialogWindow(HMODULE resources, HMODULE program, HelpOpener open_help)
    : resources_(resources),
      program_(program ? program : GetModuleHandleA(nullptr)),
      open_help_(open_help ? open_help : WinHelpA) {}

// Destroying the object while its window is open also enables the owner again.
DialogWindow::~DialogWindow() { Destroy(); }

// --- the window's life -------------------------------------------------------------

bool DialogWindow::Create(JobListDialog& dialog, HWND owner) {
  // Ends what an earlier Create left open, so that one object can be used for several runs.
  Destroy();
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES};
  InitCommonControlsEx(&controls);
  // All of this state has to be set before CreateDialogParamA, which sends WM_INITDIALOG before it
  // returns: Handle then calls dialog_, and a failed initialisation may already set ended_, which
  // a later reset would lose.
  dialog_ = &dialog;
  dialog.Attach(this);
  ended_ = false;
  owner_ = owner;
  // An owner that is already disabled is left alone and not recorded, so Destroy will not enable a
  // window that someone else disabled.
  if (owner && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    owner_disabled_ = true;
  }
  const HWND made = CreateDialogParamA(TemplateModule(res::kJobListDialog), MAKEINTRESOURCEA(res::kJobListDialog), owner,
                                       DialogProc, reinterpret_cast<LPARAM>(this));
  if (!made) {
    // DialogProc may have stored the handle before creation failed. It is cleared so that Destroy
    // does not use it and just gives the owner back and frees the icons.
    window_ = nullptr;
    Destroy();
    return false;
  }
  return true;
}

bool DialogWindow::RunModal(JobListDialog& dialog, HWND owner) {
  if (!Create(dialog, owner)) return false;
  MSG msg;
  // ended_ is tested after each message. EndDialog posts WM_NULL so that GetMessageA returns and
  // the test is reached even when nothing else is waiting.
  while (!ended_) {
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == -1) break;
    if (got == 0) {
      // The quit is for the loop outside.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    Dispatch(msg);
  }
  Destroy();
  return true;
}

// Stops at a WM_QUIT and posts it again, so that the loop outside still receives it. It does not
// look at ended_, and it leaves the window for the caller to destroy.
bool DialogWindow::PumpWaiting() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    Dispatch(msg);
  }
  return true;
}

void DialogWindow::Dispatch(MSG& msg) {
  // The loop receives messages for all windows of the thread, so the two shortcut keys count only
  // when they go to the dialog or one of its children.
  const bool ours = window_ && (msg.hwnd == window_ || IsChild(window_, msg.hwnd));
  if (ours && msg.message == WM_KEYDOWN) {
    if (msg.wParam == VK_DELETE) {
      PostMessageA(window_, WM_COMMAND, MAKEWPARAM(res::kCancelButton, BN_CLICKED), 0);
    } else if (msg.wParam == VK_F1) {
      PostMessageA(window_, WM_COMMAND, MAKEWPARAM(res::kHelpButton, BN_CLICKED), 0);
      // F1 stops here. Passed on, it could also produce a WM_HELP, whose case in Handle posts the
      // same command, and help would be asked for twice.
      return;
    }
  }
  // When IsDialogMessageA answers true it has already processed the message, and dispatching it
  // again would deliver it twice.
  if (window_ && IsDialogMessageA(window_, &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
}

void DialogWindow::Destroy() {
  // The owner comes back first, so that it is the window activated next.
  if (owner_disabled_ && owner_) EnableWindow(owner_, TRUE);
  owner_disabled_ = false;
  owner_ = nullptr;
  // WM_DESTROY reaches Handle inside this call, while window_ and list_ are still set, so the
  // image list is taken off a living list. The list, the line under it and the tooltip window go
  // with the dialog, which is why their handles are only cleared afterwards.
  if (window_) DestroyWindow(window_);
  window_ = nullptr;
  list_ = nullptr;
  departure_line_ = nullptr;
  tooltips_ = nullptr;
  DropImageList();
  // WM_SETICON does not hand over ownership, so the icons are freed here, after the window that
  // showed them is gone.
  if (big_icon_) DestroyIcon(big_icon_);
  if (small_icon_) DestroyIcon(small_icon_);
  big_icon_ = small_icon_ = nullptr;
}

// --- messages ----------------------------------------------------------------------

INT_PTR CALLBACK DialogWindow::DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The object's address arrives as the creation parameter and is kept in DWLP_USER. window_ is
  // set here, not from CreateDialogParamA's result, because OnInitDialog already needs it.
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(window, DWLP_USER, lparam);
    reinterpret_cast<DialogWindow*>(lparam)->window_ = window;
  }
  auto* self = reinterpret_cast<DialogWindow*>(GetWindowLongPtrA(window, DWLP_USER));
  // Messages sent before WM_INITDIALOG find no object yet, and a window that is no longer the
  // current one fails the comparison; both get the default handling.
  if (!self || self->window_ != window) return FALSE;
  return self->Handle(message, wparam, lparam);
}

// TRUE means the message was handled, FALSE leaves it to the default dialog handling. Running out
// of memory is caught here so that the exception does not unwind through the Windows code that
// called the dialog procedure.
INT_PTR DialogWindow::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  try {
    switch (message) {
      case WM_INITDIALOG:
        dialog_->OnInitDialog();
        // No focus is set: the window starts inactive.
        return FALSE;
      case WM_TIMER:
        if (wparam != kPollTimer) return FALSE;
        dialog_->OnTimer();
        return TRUE;
      case WM_COMMAND:
        switch (const int id = LOWORD(wparam)) {
          case IDCANCEL:  // Esc and the close box
            dialog_->OnClose();
            return TRUE;
          case res::kCancelButton:
          case res::kPauseButton:
          case res::kRestartButton:
          case res::kHelpButton:
            dialog_->OnCommand(id);
            return TRUE;
          default:
            return FALSE;
        }
      case WM_HELP:
        PostMessageA(window_, WM_COMMAND, MAKEWPARAM(res::kHelpButton, BN_CLICKED), 0);
        return TRUE;
      case WM_SYSCOMMAND:
        // Windows uses the low four bits of a system command for itself, so they are masked off
        // before comparing. Commands such as moving or closing fall through to the default
        // handling.
        if ((wparam & 0xFFF0) != static_cast<WPARAM>(JobListDialog::kAboutCommand)) return FALSE;
        dialog_->OnSysCommand(static_cast<int>(wparam));
        return TRUE;
      case WM_PAINT:
        if (!IsIconic(window_)) return FALSE;
        PaintMinimised();
        return TRUE;
      case WM_QUERYDRAGICON:
        // WM_QUERYDRAGICON is one of the few messages whose result a dialog procedure returns
        // directly, not through DWLP_MSGRESULT.
        return reinterpret_cast<INT_PTR>(big_icon_);
      case WM_DRAWITEM:
        if (wparam != static_cast<WPARAM>(res::kPictureButton)) return FALSE;
        DrawPicture(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
        return TRUE;
      case WM_WINDOWPOSCHANGED:
        // The default handling first (it sends WM_SIZE and WM_MOVE), then
        // the layout, which may change the window again.
        DefWindowProcA(window_, message, wparam, lparam);
        dialog_->OnWindowPosChanged();
        SetWindowLongPtrA(window_, DWLP_MSGRESULT, 0);
        return TRUE;
      case WM_NOTIFY:
        return HandleNotify(*reinterpret_cast<const NMHDR*>(lparam));
      case kSaveLayoutMessage:
        // Cleared before the dialog saves, so that a width change arriving during the save can
        // post another one.
        save_posted_ = false;
        dialog_->OnListViewNotify();
        return TRUE;
      case WM_DESTROY:
        DropImageList();
        return FALSE;
      default:
        return FALSE;
    }
  } catch (const std::bad_alloc&) {
    // Out of memory while initialising ends the dialog as cancelled; any
    // other message is dropped.
    if (message == WM_INITDIALOG) EndDialog();
    return TRUE;
  }
}

INT_PTR DialogWindow::HandleNotify(const NMHDR& header) {
  if (header.code == TTN_GETDISPINFOA || header.code == TTN_GETDISPINFOW) {
    const bool wide = header.code == TTN_GETDISPINFOW;
    const UINT flags = wide ? reinterpret_cast<const NMTTDISPINFOW&>(header).uFlags
                            : reinterpret_cast<const NMTTDISPINFOA&>(header).uFlags;
    // AddTool registers tools by window handle, in which case idFrom is the handle itself and not
    // a control id.
    const HWND tool = (flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(header.idFrom)
                                             : GetDlgItem(window_, static_cast<int>(header.idFrom));
    // The text is kept in a member because the tooltip reads it through the pointer after this
    // function has returned. Each request replaces the text of the one before.
    tip_ = dialog_->TooltipText(GetDlgCtrlID(tool));
    if (wide) {
      auto& info = const_cast<NMTTDISPINFOW&>(reinterpret_cast<const NMTTDISPINFOW&>(header));
      // A length of -1 makes the count include the terminating null: a four-letter ASCII text
      // gives 5. If the conversion fails, n is 0 and the buffer holds a single null, so the tip is
      // empty.
      const int n = MultiByteToWideChar(CP_ACP, 0, tip_.c_str(), -1, nullptr, 0);
      wide_tip_.assign(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
      if (n > 0) MultiByteToWideChar(CP_ACP, 0, tip_.c_str(), -1, wide_tip_.data(), n);
      info.lpszText = wide_tip_.data();
      info.hinst = nullptr;
    } else {
      auto& info = const_cast<NMTTDISPINFOA&>(reinterpret_cast<const NMTTDISPINFOA&>(header));
      info.lpszText = tip_.data();
      info.hinst = nullptr;
    }
    return TRUE;
  }
  // A column's width changed (its divider dragged and let go, double-clicked,
  // or its width set other than by a drag in progress): the layout is saved
  // once the list has taken the new width. The list's other notifications
  // (every item of a refill sends some) change nothing the layout holds.
  if (list_ && header.hwndFrom == reinterpret_cast<HWND>(SendMessageA(list_, LVM_GETHEADER, 0, 0))) {
    bool width_changed = false;
    switch (header.code) {
      case HDN_ENDTRACKA:
      case HDN_ENDTRACKW:
      case HDN_DIVIDERDBLCLICKA:
      case HDN_DIVIDERDBLCLICKW:
        width_changed = true;
        break;
      case HDN_ITEMCHANGEDA:
      case HDN_ITEMCHANGEDW: {
        // Only the mask is read, and it lies at the same place in the narrow and the wide
        // structure, so one cast serves both codes. During a drag the header holds the mouse
        // capture, which is how the changes in between are told from a finished one.
        const auto& change = reinterpret_cast<const NMHEADERA&>(header);
        width_changed = change.pitem && (change.pitem->mask & HDI_WIDTH) && GetCapture() != header.hwndFrom;
        break;
      }
      default:
        break;
    }
    // One save at a time is on its way, however many notifications come. The flag is set only when
    // the post succeeded; otherwise a failed post would block later saves, since nothing would
    // clear it.
    if (width_changed && !setting_column_ && !save_posted_ && PostMessageA(window_, kSaveLayoutMessage, 0, 0))
      save_posted_ = true;
  }
  // A row that gets the focus says, on the line under the list, why its
  // job failed when it has a reason.
  if (list_ && header.hwndFrom == list_ && header.code == LVN_ITEMCHANGED) {
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
    // Acts only on the change from unfocused to focused. The index is checked because the list
    // uses -1 for a change to all items.
    if ((change.uChanged & LVIF_STATE) && (change.uNewState & LVIS_FOCUSED) && !(change.uOldState & LVIS_FOCUSED) &&
        change.iItem >= 0 && static_cast<size_t>(change.iItem) < rows_.size() && departure_line_) {
      const ListRow& row = rows_[static_cast<size_t>(change.iItem)];
      if (!row.reason.empty()) SetWindowTextA(departure_line_, ("\"" + row.texts[0] + "\": " + row.reason).c_str());
    }
  }
  return FALSE;
}

void DialogWindow::PaintMinimised() {
  // BeginPaint and EndPaint are needed even if there is no icon to draw: they validate the window,
  // and without them WM_PAINT would keep coming.
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window_, &paint);
  SendMessageA(window_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client;
  ::GetClientRect(window_, &client);
  // Centres the icon, with the + 1 rounding an odd remainder up: a client width of 37 and an icon
  // of 32 give (5 + 1) / 2 = 3.
  const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
  if (big_icon_) DrawIcon(dc, x, y, big_icon_);
  EndPaint(window_, &paint);
}

void DialogWindow::DrawPicture(const DRAWITEMSTRUCT& item) {
  // A change of focus alone alters nothing in the picture, so it is not drawn again.
  if (!(item.itemAction & (ODA_DRAWENTIRE | ODA_SELECT))) return;
  HBITMAP picture = resources_ ? LoadBitmapA(resources_, MAKEINTRESOURCEA(res::kPictureBitmap)) : nullptr;
  if (!picture) picture = LoadBitmapA(program_, MAKEINTRESOURCEA(res::kPictureBitmap));
  if (!picture) return;
  BITMAP size{};
  GetObjectA(picture, sizeof size, &size);
  HDC memory = CreateCompatibleDC(item.hDC);
  const HGDIOBJ old = SelectObject(memory, picture);
  const RECT& r = item.rcItem;
  // Copied at its own size, centred and not stretched: a bitmap 32 wide on a button 40 wide starts
  // 4 pixels in.
  BitBlt(item.hDC, r.left + (r.right - r.left - size.bmWidth) / 2, r.top + (r.bottom - r.top - size.bmHeight) / 2,
         size.bmWidth, size.bmHeight, memory, 0, 0, SRCCOPY);
  // The bitmap must leave the memory DC before DeleteObject, since a bitmap still selected into a
  // DC cannot be deleted.
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(picture);
}

// --- resources ---------------------------------------------------------------------

HMODULE DialogWindow::TemplateModule(int id) const {
  // Asks whether the library has this very dialog, so a library that holds only some of the
  // templates still works, with the program supplying the others.
  if (resources_ && FindResourceA(resources_, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5) /* RT_DIALOG */))
    return resources_;
  return program_;
}

// Takes the first module that has the icon, the library before the program. The icon is loaded
// without LR_SHARED, so the caller owns it and must call DestroyIcon; null when neither module has
// it.
HICON DialogWindow::LoadIconSized(int id, int size) const {
  for (HMODULE module : {resources_, program_}) {
    if (!module) continue;
    if (auto icon = static_cast<HICON>(LoadImageA(module, MAKEINTRESOURCEA(id), IMAGE_ICON, size, size, 0)))
      return icon;
  }
  return nullptr;
}

// kDialogWindow stands for the dialog itself, which lets the placement methods treat window and
// controls alike. Null before the window exists or when it has no such control.
HWND DialogWindow::Control(int control) const {
  if (!window_) return nullptr;
  return control == kDialogWindow ? window_ : GetDlgItem(window_, control);
}

void DialogWindow::AddTool(HWND control) {
  if (!tooltips_ || !control) return;
  TTTOOLINFOA tool{};
  // The size every version of the common controls takes.
  tool.cbSize = TTTOOLINFOA_V2_SIZE;
  // TTF_SUBCLASS lets the tooltip watch the control's mouse messages itself, so the message loop
  // need not relay them. The text is fetched at display time through the TTN_GETDISPINFO case of
  // HandleNotify.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = window_;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = LPSTR_TEXTCALLBACKA;
  SendMessageA(tooltips_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

// Can be called repeatedly, as EndDialog, WM_DESTROY and Destroy all do. The list lets go of the
// images before they are destroyed, so it never draws from a dead image list.
void DialogWindow::DropImageList() {
  if (!images_) return;
  if (list_) SendMessageA(list_, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
  ImageList_Destroy(images_);
  images_ = nullptr;
}

// --- what the dialog asks of its window ----------------------------------------------

void DialogWindow::PrepareWindow(const std::string& about_item) {
  // Passing FALSE gives this window its own copy of the system menu, so the added item appears in
  // no other window.
  if (HMENU menu = GetSystemMenu(window_, FALSE); menu && !about_item.empty()) {
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, JobListDialog::kAboutCommand, about_item.c_str());
  }
  big_icon_ = LoadIconSized(res::kIconDialog, GetSystemMetrics(SM_CXICON));
  small_icon_ = LoadIconSized(res::kIconDialog, GetSystemMetrics(SM_CXSMICON));
  SendMessageA(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon_));
  SendMessageA(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_));
  // Centred on the work area.
  RECT work{}, frame{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(window_, &frame);
  // Half of the spare room goes on each side: a frame 500 wide in a work area from 0 to 1920
  // starts at 710.
  SetWindowPos(window_, nullptr, work.left + (work.right - work.left - (frame.right - frame.left)) / 2,
               work.top + (work.bottom - work.top - (frame.bottom - frame.top)) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The dialog owns this window, so it is destroyed along with it. If it cannot be made, AddTool
  // does nothing and the dialog works without tips.
  tooltips_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                              reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window_, GWLP_HINSTANCE)), nullptr);
  for (int id : kTooltipControls) AddTool(Control(id));
  if (tooltips_) SendMessageA(tooltips_, TTM_ACTIVATE, TRUE, 0);
}

void DialogWindow::SetTitle(const std::string& title) { SetWindowTextA(window_, title.c_str()); }

void DialogWindow::CreateList(const LayoutRect& area, const std::string titles[5], const int widths[5]) {
  list_ = CreateWindowExA(0, WC_LISTVIEWA, "",
                          WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER |
                              LVS_SHAREIMAGELISTS,
                          area.left, area.top, area.width(), area.height(), window_,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(res::kJobListView)),
                          reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window_, GWLP_HINSTANCE)), nullptr);
  if (!list_) return;
  // A control created by hand does not get the font of the dialog's template, so it is copied from
  // the window.
  SendMessageA(list_, WM_SETFONT, static_cast<WPARAM>(SendMessageA(window_, WM_GETFONT, 0, 0)), FALSE);
  // The rows' icons: active, paused, queued, printer error, in the order of
  // their image indices; the first that cannot be added ends the list.
  images_ = ImageList_Create(16, 16, ILC_COLOR | ILC_MASK, 4, 0);
  for (int id = res::kIconActive; images_ && id <= res::kIconPrinterError; ++id) {
    HICON icon = LoadIconSized(id, 16);
    // ImageList_AddIcon copies the picture, so the icon is freed at once. Going on after a failure
    // would shift the later icons down by one index, and rows would show the wrong state.
    const int added = icon ? ImageList_AddIcon(images_, icon) : -1;
    if (icon) DestroyIcon(icon);
    if (added < 0) break;
  }
  SendMessageA(list_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images_));
  // Column i shows texts[i] of a row, the order in which SetRows fills them.
  for (int i = 0; i < 5; ++i) {
    LVCOLUMNA column{};
    column.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = widths[i];
    column.pszText = const_cast<char*>(titles[i].c_str());
    column.iSubItem = i;
    SendMessageA(list_, LVM_INSERTCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
  }
  EnableWindow(list_, TRUE);
  AddTool(list_);
  // How the last job left the list, as the Linux views tell it.
  departure_line_ = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, 0,
                                    0, 0, window_, nullptr,
                                    reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window_, GWLP_HINSTANCE)), nullptr);
  if (departure_line_) {
    SendMessageA(departure_line_, WM_SETFONT, static_cast<WPARAM>(SendMessageA(window_, WM_GETFONT, 0, 0)), FALSE);
    PlaceDepartureLine(RECT{area.left, area.top, area.right, area.bottom});
  }
}

void DialogWindow::PlaceDepartureLine(const RECT& list) {
  if (!departure_line_) return;
  RECT button{};
  const HWND cancel = Control(res::kCancelButton);
  if (!cancel || !GetWindowRect(cancel, &button)) return;
  // Converts the button's rectangle from screen to client coordinates, treating its two corners as
  // two points.
  MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&button), 2);
  // The line fills the gap less one pixel at each end: a list ending at 200 and buttons starting
  // at 220 give top 201, bottom 219 and a height of 18. Without room the height is 0 and the line
  // does not show.
  const int top = list.bottom + 1, bottom = button.top - 1;
  MoveWindow(departure_line_, list.left + 2, top, list.right - list.left - 4, bottom > top ? bottom - top : 0, TRUE);
}

// Writes the document in quotes, the outcome, the progress and, if there is one, the reason after
// a dash. HandleNotify writes to the same line when a failed job's row gets the focus, so
// whichever came last is shown.
void DialogWindow::JobDeparted(const JobDeparture& d) {
  if (departure_line_)
    SetWindowTextA(departure_line_, ("\"" + d.document + "\" " + DescribeOutcome(d) + ", " + d.progress +
                                     (d.reason.empty() ? std::string() : " - " + d.reason))
                                        .c_str());
}

void DialogWindow::ShowMinimisedNoActivate() {
  WINDOWPLACEMENT place{};
  place.length = sizeof place;
  // The current placement is read first so that the normal rectangle is passed back unchanged and
  // restoring the window brings it to its old place.
  GetWindowPlacement(window_, &place);
  place.flags = 0;
  place.showCmd = SW_SHOWMINNOACTIVE;
  SetWindowPlacement(window_, &place);
}

// Gives the rectangle of the restored state even while the window is minimised or maximised, in
// the same coordinates SetPlacement takes, so a saved value can be handed straight back. An empty
// rectangle means there is no such control.
LayoutRect DialogWindow::GetPlacement(int control) {
  const HWND window = Control(control);
  WINDOWPLACEMENT place{};
  place.length = sizeof place;
  if (!window || !GetWindowPlacement(window, &place)) return LayoutRect{};
  return FromRect(place.rcNormalPosition);
}

void DialogWindow::SetPlacement(int control, const LayoutRect& rect) {
  const HWND window = Control(control);
  WINDOWPLACEMENT place{};
  place.length = sizeof place;
  if (!window || !GetWindowPlacement(window, &place)) return;
  place.flags = 0;
  place.showCmd = KeepShowState(window);
  place.rcNormalPosition = RECT{rect.left, rect.top, rect.right, rect.bottom};
  SetWindowPlacement(window, &place);
}

LayoutRect DialogWindow::GetClientRect() {
  RECT r{};
  ::GetClientRect(window_, &r);
  return FromRect(r);
}

bool DialogWindow::IsMinimised() { return IsIconic(window_) != FALSE; }

void DialogWindow::MoveControl(int control, const LayoutRect& rect) {
  if (const HWND window = Control(control)) MoveWindow(window, rect.left, rect.top, rect.width(), rect.height(), TRUE);
  // The buttons have moved before the list does.
  if (control == res::kJobListView) PlaceDepartureLine(RECT{rect.left, rect.top, rect.right, rect.bottom});
}

void DialogWindow::RedrawControls() {
  // Relies on the resource ids from the Cancel button to the picture being consecutive; an id in
  // between without a control is skipped.
  for (int id = res::kCancelButton; id <= res::kPictureButton; ++id)
    if (const HWND window = Control(id)) RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

int DialogWindow::GetColumnWidth(int column) {
  return list_ ? static_cast<int>(SendMessageA(list_, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0)) : 0;
}

void DialogWindow::SetColumnWidth(int column, int width) {
  if (!list_) return;
  // A width the dialog sets is no change of the user's to save.
  setting_column_ = true;
  // The list sends its header notifications before this call returns, so holding the flag around
  // it is enough for HandleNotify to tell the change from the user's.
  SendMessageA(list_, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(width, 0));
  setting_column_ = false;
}

void DialogWindow::SetRows(const std::vector<ListRow>& rows) {
  // Replaced before the list is touched: giving the focus back below sends LVN_ITEMCHANGED, and
  // HandleNotify looks up the row's reason in rows_.
  rows_ = rows;
  if (!list_) return;
  // The focus, the selection and the row at the top stay on their jobs (by
  // journal), not their rows: the list refills at every page of the job
  // printing, and a job that comes or goes above them moves them. A mark
  // leaves only with its job.
  const int before = static_cast<int>(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0));
  std::string focused, top;
  std::set<std::string> selected;
  const int top_row = static_cast<int>(SendMessageA(list_, LVM_GETTOPINDEX, 0, 0));
  // journals_ still describes the old rows here. For example, with the focus on B in A, B, C and a
  // refill of X, A, B, C, the name B is remembered and the focus moves from row 1 to row 2.
  for (int i = 0; i < before && i < static_cast<int>(journals_.size()); ++i) {
    const std::string& journal = journals_[static_cast<size_t>(i)];
    const auto state = SendMessageA(list_, LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_SELECTED | LVIS_FOCUSED);
    if (state & LVIS_FOCUSED) focused = journal;
    if (state & LVIS_SELECTED) selected.insert(journal);
    if (i == top_row) top = journal;
  }
  journals_.clear();
  // Drawing stays off until the rows, marks and scroll position are all in place, so the list does
  // not flicker through the steps between.
  SendMessageA(list_, WM_SETREDRAW, FALSE, 0);
  SendMessageA(list_, LVM_DELETEALLITEMS, 0, 0);
  for (size_t i = 0; i < rows.size(); ++i) {
    const ListRow& row = rows[i];
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = static_cast<int>(i);
    item.iImage = row.image;
    item.pszText = const_cast<char*>(row.texts[0].c_str());
    const auto at = SendMessageA(list_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    // A row that could not be inserted adds no journal either, so that journals_[i] goes on naming
    // the list's row i. The other columns use the index the list returned for the same reason.
    if (at < 0) continue;
    journals_.push_back(row.journal);
    for (int column = 1; column < 5; ++column) {
      LVITEMA sub{};
      sub.iSubItem = column;
      sub.pszText = const_cast<char*>(row.texts[column].c_str());
      SendMessageA(list_, LVM_SETITEMTEXTA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&sub));
    }
  }
  int focus_row = -1, new_top = -1;
  for (size_t i = 0; i < journals_.size(); ++i) {
    const std::string& journal = journals_[i];
    // focused and top are empty when no row had that mark, and would otherwise match a row without
    // a journal.
    if (journal.empty()) continue;
    UINT state = 0;
    if (journal == focused) state |= LVIS_FOCUSED;
    if (selected.count(journal)) state |= LVIS_SELECTED;
    if (state) {
      LVITEMA mark{};
      mark.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
      mark.state = state;
      SendMessageA(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&mark));
    }
    if (state & LVIS_FOCUSED) focus_row = static_cast<int>(i);
    if (journal == top) new_top = static_cast<int>(i);
  }
  // The list starts again at its first row: scrolled back to the job that
  // was at the top (to the end first, so that coming back up brings that row
  // to the top edge), and then to the focus if that left it out of view.
  if (new_top > 0) {
    // With 20 rows, 10 of them visible, and the old top job now at row 5, asking for row 5
    // directly would not scroll, as it is already in view. From row 19 back up to 5, it lands on
    // the top edge.
    SendMessageA(list_, LVM_ENSUREVISIBLE, journals_.size() - 1, FALSE);
    SendMessageA(list_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(new_top), FALSE);
  }
  if (focus_row >= 0) SendMessageA(list_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(focus_row), FALSE);
  SendMessageA(list_, WM_SETREDRAW, TRUE, 0);
  // Nothing was painted while drawing was off, so the whole list is drawn anew.
  InvalidateRect(list_, nullptr, TRUE);
}

// Returns row positions in ascending order. A row counts if it is selected or merely has the
// focus, so a focused row is included even without a selection.
std::vector<int> DialogWindow::GetSelectedRows() {
  std::vector<int> rows;
  if (!list_) return rows;
  const int count = static_cast<int>(SendMessageA(list_, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i)
    if (SendMessageA(list_, LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_SELECTED | LVIS_FOCUSED)) rows.push_back(i);
  return rows;
}

// Calling it again while the timer runs replaces the period; the fixed id keeps a second timer
// from starting.
void DialogWindow::SetTimer(unsigned period_ms) { ::SetTimer(window_, kPollTimer, period_ms, nullptr); }

void DialogWindow::KillTimer() { ::KillTimer(window_, kPollTimer); }

// The message box runs its own message loop, so timer messages still reach the dialog and OnTimer
// can be called before this returns. The answer is IDOK or IDCANCEL, or 0 if the box could not be
// shown.
int DialogWindow::AskOkCancel(const std::string& text, const std::string& caption) {
  return MessageBoxA(window_, text.c_str(), caption.c_str(), MB_OKCANCEL);
}

void DialogWindow::ShowAbout(const std::string& caption, const std::string& text1, const std::string& text2) {
  const AboutTexts texts{caption, text1, text2};
  DialogBoxParamA(TemplateModule(res::kAboutDialog), MAKEINTRESOURCEA(res::kAboutDialog), window_, AboutProc,
                  reinterpret_cast<LPARAM>(&texts));
}

void DialogWindow::OpenHelp(const std::string& file, unsigned context) {
  open_help_(window_, file.c_str(), HELP_CONTEXT, context);
}

// The window itself stays until Destroy, so this can be called from inside one of its own message
// handlers. The Win32 function of the same name is not used, as it belongs to boxes run by
// DialogBoxParamA, and this window comes from CreateDialogParamA.
void DialogWindow::EndDialog() {
  ended_ = true;
  DropImageList();
  // Wakes a modal run that waits for a message.
  if (window_) PostMessageA(window_, WM_NULL, 0, 0);
}

}  // namespace varnokel::views
