/*
 * Shows the spool manager's dialog on a curses screen and turns single keys into the calls its
 * buttons and window would make. What the dialog reports is first stored, in the WindowModel base
 * or in the message fields, and Draw then repaints the whole screen from that state. WaitForInput
 * takes at most one key a call, while the two questions run their own blocking key loops on the
 * bottom line. The screen pointer stays null when ncurses cannot start, and the code that paints
 * or reads keys tests it first.
 */
#include "views/terminal.h"

#include <curses.h>

#include <algorithm>
#include <set>

#include "base/resource_ids.h"

namespace varnokel::views {
namespace {

constexpr int kEscape = 27;

// Cuts or pads to exactly width bytes: "abcdef" at 4 gives "abcd", "abc" at 5 gains two spaces.
// The padding overwrites what a longer text left on the line, which AskText needs after a
// character is removed.
std::string Fit(const std::string& text, int width) {
  if (width <= 0) return std::string();
  std::string t = text.substr(0, static_cast<size_t>(width));
  t.resize(static_cast<size_t>(width), ' ');
  return t;
}

// Curses takes a newline as a move to the next line, which would break up a text meant for a
// single one.
std::string Flat(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

TerminalView::TerminalView(FILE* in, FILE* out) : out_(out) {
  SCREEN* screen = newterm(nullptr, out, in);
  if (!screen) return;
  screen_ = screen;
  set_term(screen);
  cbreak();
  noecho();
  // Without keypad mode an arrow key arrives as a sequence starting with Esc, and Esc means close
  // or cancel here.
  keypad(stdscr, TRUE);
  // After an Esc, ncurses waits this many milliseconds for the rest of a key sequence; its default
  // of a second would make the Esc key feel dead.
  set_escdelay(25);
  curs_set(0);
  // The print-to-file question is asked on the bottom line, naming the job
  // it is for.
  previous_host_ = platform::SetSaveFileHost([this](const platform::SaveFileRequest& request, std::string* path) {
    const std::string document = dialog() ? dialog()->starting_document() : std::string();
    const std::string prompt =
        request.title + (document.empty() ? std::string() : " for \"" + document + "\"") + " - file name (Esc cancels):";
    if (AskText(prompt, path)) return true;
    // Ended by a signal, the question was not answered (not cancelled): the
    // job stays for a later run.
    if (end_requested()) platform::SaveFileCannotBeAsked();
    return false;
  });
}

TerminalView::~TerminalView() {
  if (!screen_) return;
  // The installed host captured this object, so it has to be replaced before the object goes.
  platform::SetSaveFileHost(previous_host_);
  // Leaves curses mode while the screen still exists; the departure lines must be printed after
  // this to land on the ordinary terminal.
  endwin();
  delscreen(static_cast<SCREEN*>(screen_));
  // What the screen showed goes with it: how each job left stays on the
  // terminal.
  for (const std::string& line : departed_) std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
}

void TerminalView::SetTitle(const std::string& title) {
  WindowModel::SetTitle(title);
  Draw();
}

void TerminalView::SetRows(const std::vector<ListRow>& rows) {
  WindowModel::SetRows(rows);  // the focus and the selection keep their jobs
  // A row that gets a new reason says it (the last such row wins).
  std::string told;
  for (size_t i = 0; i < rows.size(); ++i) {
    // A row beyond the previous list's length compares with an empty text, so a reason it brings
    // counts as new.
    const std::string before = i < reasons_.size() ? reasons_[i] : std::string();
    if (!rows[i].reason.empty() && rows[i].reason != before) told = "\"" + rows[i].texts[0] + "\": " + rows[i].reason;
  }
  reasons_.clear();
  for (const ListRow& row : rows) reasons_.push_back(row.reason);
  if (!told.empty()) {
    Message(told);
    return;
  }
  Draw();
}

// Lines 3 on, above the line that tells what is out of view and the message
// lines (one, or two for the About box's texts).
int TerminalView::ListLines() const { return std::max(1, LINES - (message2_.empty() ? 7 : 8)); }

void TerminalView::KeepFocusInView() {
  // The local variable hides the member function focus() inside its own initialiser, hence the
  // qualified call.
  const int lines = ListLines(), count = static_cast<int>(rows().size()), focus = WindowModel::focus();
  if (focus >= 0 && focus < top_) top_ = focus;
  // Puts the focus on the last line shown: with 17 lines and focus 20, top_ becomes 4 and rows 4
  // to 20 are shown.
  if (focus >= 0 && focus >= top_ + lines) top_ = focus - lines + 1;
  // When jobs leave, this pulls the list back so that no lines stay blank below it while rows are
  // hidden above.
  top_ = std::clamp(top_, 0, std::max(0, count - lines));
}

// An empty text clears the message lines, and the repaint also wipes a question from the bottom
// line.
void TerminalView::Message(const std::string& text, const std::string& second) {
  message_ = Flat(text);
  message2_ = Flat(second);
  Draw();
}

void TerminalView::TellFocusedReason() {
  const int focused = focus();
  if (focused < 0 || focused >= static_cast<int>(rows().size())) return;
  const ListRow& row = rows()[static_cast<size_t>(focused)];
  if (!row.reason.empty()) Message("\"" + row.texts[0] + "\": " + row.reason);
}

void TerminalView::JobDeparted(const JobDeparture& d) {
  // Kept for the destructor to print, since the message line holds this only until the next
  // message.
  departed_.push_back(DepartureLine(d));
  std::string how = DescribeOutcome(d) + ", " + d.progress;
  if (!d.reason.empty()) how += " - " + d.reason;
  Message("\"" + d.document + "\" " + how);
}

void TerminalView::ShowAbout(const std::string& caption, const std::string& text1, const std::string& text2) {
  Message(caption + ": " + text1, text2);
}

void TerminalView::OpenHelp(const std::string& file, unsigned) {
  Message("Help: " + file + " (open it in the help viewer)");
}

void TerminalView::Draw() {
  if (!screen_) return;
  const int width = COLS, height = LINES;
  erase();
  mvaddstr(0, 0, Fit(title().empty() ? "Varnokel" : title(), width).c_str());
  // The columns share the terminal's width as the list's pixel widths do.
  int total = 0;
  for (int i = 0; i < 5; ++i) total += std::max(1, GetColumnWidth(i));
  int widths[5], x = 2;
  // Counting each column as at least 1 keeps total above zero. On 80 columns, a width of 200 out
  // of 1000 gets 78 * 200 / 1000 = 15 cells, the last left blank as a gap.
  for (int i = 0; i < 5; ++i) widths[i] = std::max(4, (width - 2) * std::max(1, GetColumnWidth(i)) / total);
  const std::vector<std::string>& titles = column_titles();
  attron(A_BOLD);
  for (int i = 0; i < 5 && i < static_cast<int>(titles.size()); ++i) {
    mvaddstr(2, x, Fit(titles[static_cast<size_t>(i)], widths[i] - 1).c_str());
    x += widths[i];
  }
  attroff(A_BOLD);
  const std::set<int>& marked = selected();
  KeepFocusInView();
  const int lines = ListLines(), count = static_cast<int>(rows().size());
  for (int r = top_; r < count && r < top_ + lines; ++r) {
    const int y = r - top_ + 3;
    const bool focused = r == focus();
    mvaddstr(y, 0, focused ? ">" : " ");
    mvaddstr(y, 1, marked.count(r) ? "*" : " ");
    if (focused) attron(A_REVERSE);
    x = 2;
    for (int i = 0; i < 5; ++i) {
      mvaddstr(y, x, Fit(rows()[static_cast<size_t>(r)].texts[i], widths[i] - 1).c_str());
      x += widths[i];
    }
    if (focused) attroff(A_REVERSE);
  }
  const int above = top_, below = std::max(0, count - top_ - lines);
  if (above || below) {
    const std::string more = "  -- " + std::to_string(above) + (above == 1 ? " job" : " jobs") + " above, " +
                             std::to_string(below) + (below == 1 ? " job" : " jobs") + " below --";
    mvaddstr(3 + lines, 0, Fit(more, width).c_str());
  }
  if (message2_.empty()) {
    mvaddstr(height - 3, 0, Fit(message_, width).c_str());
  } else {
    mvaddstr(height - 4, 0, Fit(message_, width).c_str());
    mvaddstr(height - 3, 0, Fit(message2_, width).c_str());
  }
  mvaddstr(height - 2, 0,
           Fit("[C]ancel  [P]ause/Resume  [R]estart  [H]elp...   Del cancel  Esc close  Space select", width)
               .c_str());
  refresh();
}

int TerminalView::AskOkCancel(const std::string& text, const std::string& caption) {
  if (!screen_) return IDCANCEL;
  const std::string prompt = caption + ": " + Flat(text) + "  [Enter/y: OK, Esc/n: Cancel]";
  mvaddstr(LINES - 1, 0, Fit(prompt, COLS).c_str());
  refresh();
  // Blocks until a key comes; WaitForInput sets its own timeout on each call, so nothing is
  // restored here.
  timeout(-1);
  for (;;) {
    const int key = getch();
    // A signal to end the program answers no: the run ends at once.
    if (key == ERR && end_requested()) return IDCANCEL;
    if (key == 'y' || key == 'Y' || key == '\n' || key == KEY_ENTER) {
      Message("");
      return IDOK;
    }
    if (key == 'n' || key == 'N' || key == kEscape) {
      Message("");
      return IDCANCEL;
    }
  }
}

bool TerminalView::AskText(const std::string& prompt, std::string* answer) {
  if (!screen_) return false;
  std::string text;
  timeout(-1);
  for (;;) {
    // The underscore stands in for the cursor, which the constructor hid.
    mvaddstr(LINES - 1, 0, Fit(Flat(prompt) + " " + text + "_", COLS).c_str());
    refresh();
    const int key = getch();
    if (key == kEscape || (key == ERR && end_requested())) {
      Message("");
      return false;
    }
    if (key == '\n' || key == KEY_ENTER) break;
    // Terminals send different codes for Backspace. With nothing typed, all three fall through and
    // fail the next test too, so they are ignored.
    if ((key == KEY_BACKSPACE || key == 127 || key == 8) && !text.empty()) {
      text.pop_back();
    } else if (key >= 32 && key < 256 && key != 127) {
      text += static_cast<char>(key);
    }
  }
  Message("");
  *answer = text;
  // Enter with nothing typed counts as a cancel.
  return !text.empty();
}

void TerminalView::WaitForInput(DWORD timeout_ms) {
  if (!screen_) {
    Sleep(timeout_ms);
    return;
  }
  // Capped at 200 ms so the caller regains control often; the cap also keeps a huge timeout from
  // turning negative in the cast, which would block.
  timeout(static_cast<int>(std::min<DWORD>(timeout_ms, 200)));
  const int key = getch();
  if (key == ERR || !dialog()) return;
  JobListDialog& d = *dialog();
  const int count = static_cast<int>(rows().size());
  switch (key) {
    case 'c': case 'C': d.OnCommand(res::kCancelButton); break;
    case KEY_DC: d.OnDeleteKey(); break;
    case 'p': case 'P': d.OnCommand(res::kPauseButton); break;
    case 'r': case 'R': d.OnCommand(res::kRestartButton); break;
    case 'h': case 'H': case KEY_F(1): d.OnCommand(res::kHelpButton); break;
    case 'a': case 'A': d.OnSysCommand(JobListDialog::kAboutCommand); break;
    case kEscape: case 'q': case 'Q': d.OnClose(); break;
    case KEY_UP:
      if (count) SetFocus(focus() <= 0 ? 0 : focus() - 1);
      Draw();
      TellFocusedReason();
      break;
    case KEY_DOWN:
      // With no row focused (-1), Down goes to row 0; on the last row it stays there.
      if (count) SetFocus(std::min(count - 1, focus() + 1));
      Draw();
      TellFocusedReason();
      break;
    case ' ': {
      const int row = focus();
      if (row < 0 || row >= count) break;
      std::set<int> marked = selected();
      // erase returns 0 when the row was not marked, so this one line toggles it.
      if (!marked.erase(row)) marked.insert(row);
      Select(std::vector<int>(marked.begin(), marked.end()));
      Draw();
      break;
    }
    case KEY_RESIZE: Draw(); break;
    default: break;
  }
}

}  // namespace varnokel::views
