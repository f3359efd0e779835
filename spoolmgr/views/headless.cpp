/*
 * Runs the job list dialog from a script instead of a person and writes what happens as lines of
 * text. LoadScript parses the whole script first, splitting it into steps and answers given in
 * advance. WaitForInput then performs steps until one has to wait for its condition, and sleeps
 * briefly between looks. SetRows and JobDeparted store the latest line of each journal, which is
 * what an "until" step searches, so the wording of those lines is part of the script's interface.
 */
#include "views/headless.h"

#include <cstdlib>
#include <sstream>

#include "base/resource_ids.h"

namespace varnokel::views {
namespace {

// A verb missing here is rejected by LoadScript; one listed here without a branch in TakeStep is
// dropped there without effect.
const char* const kVerbs[] = {"wait",  "polls",  "until",   "select",   "focus",  "cancel", "pause",
                              "restart", "help", "delete",  "close",    "about",  "answer", "restore",
                              "minimise", "resize", "column", "tooltip", "save-as", "save-cancel"};

// The whole word must be a number: "12x" fails, "-3" passes. Ranges are not checked here.
bool IsNumber(const std::string& s) {
  if (s.empty()) return false;
  char* end = nullptr;
  std::strtol(s.c_str(), &end, 10);
  return *end == '\0';
}

int Number(const std::string& s) { return static_cast<int>(std::strtol(s.c_str(), nullptr, 10)); }

}  // namespace

HeadlessView::HeadlessView(FILE* out) : out_(out) {
#ifndef _WIN32
  // The handler captures this view, so the host it replaces is kept for the destructor to put
  // back.
  previous_host_ = platform::SetSaveFileHost([this](const platform::SaveFileRequest& request, std::string* path) {
    // With no answer left, nobody is there to answer: the question is not
    // taken as cancelled (which would throw the job away), and the job
    // waits for a run that has somebody.
    if (file_answers_.empty()) {
      Print("save: " + request.title + " -> no answer");
      platform::SaveFileCannotBeAsked();
      return false;
    }
    std::string answer = file_answers_.front();
    file_answers_.pop_front();
    Print("save: " + request.title + " -> " + (answer.empty() ? std::string("cancelled") : answer));
    *path = answer;
    return !answer.empty();
  });
#endif
}

HeadlessView::~HeadlessView() {
#ifndef _WIN32
  // Each view puts back the host it found, so views whose lifetimes overlap must end in the
  // reverse order of their making.
  platform::SetSaveFileHost(previous_host_);
#endif
}

// Steps gather in a local queue and are appended after the last line has parsed, so a script that
// fails adds no step or answer.
bool HeadlessView::LoadScript(const std::string& script, std::string* error) {
  std::string text = script;
  // Separators are replaced before comments are cut, so a comment ends at the next ';': "pause #
  // now; close" still closes.
  for (char& c : text)
    if (c == ';') c = '\n';
  std::istringstream lines(text);
  std::string line;
  std::deque<Step> steps;
  while (std::getline(lines, line)) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    Step step;
    if (!(words >> step.verb)) continue;
    for (std::string w; words >> w;) step.args.push_back(w);
    bool known = false;
    for (const char* v : kVerbs) known = known || step.verb == v;
    const size_t n = step.args.size();
    // Verbs without a rule below pass with any arguments, and TakeStep ignores them.
    bool ok = known;
    if (step.verb == "wait" || step.verb == "polls" || step.verb == "focus" || step.verb == "tooltip")
      ok = n == 1 && IsNumber(step.args[0]);
    if (step.verb == "resize" || step.verb == "column") ok = n == 2 && IsNumber(step.args[0]) && IsNumber(step.args[1]);
    if (step.verb == "until") ok = n >= 2;
    if (step.verb == "save-as") ok = n == 1;
    if (step.verb == "save-cancel") ok = n == 0;
    if (step.verb == "answer") ok = n == 1 && (step.args[0] == "ok" || step.args[0] == "cancel");
    if (step.verb == "select") {
      for (const std::string& a : step.args) ok = ok && IsNumber(a);
    }
    if (!ok) {
      if (error) *error = "script step not understood: " + line;
      return false;
    }
    steps.push_back(std::move(step));
  }
  // Answers are given in advance: each question takes the next one.
  for (auto it = steps.begin(); it != steps.end();) {
    // Answers leave the step list wherever they stand: in "close;answer cancel" the answer is
    // already queued when the close step asks.
    if (it->verb == "answer") {
      QueueAnswer(it->args[0] == "ok" ? IDOK : IDCANCEL);
    } else if (it->verb == "save-as") {
      QueueFileAnswer(it->args[0]);
    } else if (it->verb == "save-cancel") {
      QueueFileAnswer(std::string());
    } else {
      ++it;
      continue;
    }
    it = steps.erase(it);
  }
  for (Step& s : steps) steps_.push_back(std::move(s));
  return true;
}

void HeadlessView::Print(const std::string& line) {
  std::fprintf(out_, "%s\n", line.c_str());
  // Flushed line by line, since a pipe is otherwise buffered and its reader would see the lines
  // late.
  std::fflush(out_);
}

std::string HeadlessView::LastLine(const std::string& journal) const {
  auto it = last_lines_.find(journal);
  return it == last_lines_.end() ? std::string() : it->second;
}

void HeadlessView::SetTitle(const std::string& title) {
  WindowModel::SetTitle(title);
  Print("title: " + title);
}

void HeadlessView::SetRows(const std::vector<ListRow>& rows) {
  WindowModel::SetRows(rows);
  for (const ListRow& row : rows) {
    std::string line = row.journal + " \"" + row.texts[0] + "\": " + row.texts[2] + ", " + row.texts[3];
    if (!row.reason.empty()) line += " - " + row.reason;
    // A journal seen for the first time gets an empty entry, so its first line is printed; later
    // polls print just the changes.
    std::string& last = last_lines_[row.journal];
    if (line == last) continue;
    last = line;
    Print(line);
  }
}

void HeadlessView::JobDeparted(const JobDeparture& d) {
  const std::string line = DepartureLine(d);
  // Replaces the job's last row line, so an "until" step can still match after the job has left
  // the list.
  last_lines_[d.journal] = line;
  Print(line);
}

int HeadlessView::AskOkCancel(const std::string& text, const std::string& caption) {
  int answer = IDOK;  // the box's default button
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  std::string flat = text;
  // Line breaks become blanks so that a question stays one line of output.
  for (char& c : flat)
    if (c == '\n') c = ' ';
  Print("ask: " + caption + ": " + flat + " -> " + (answer == IDOK ? "OK" : "Cancel"));
  return answer;
}

void HeadlessView::ShowAbout(const std::string& caption, const std::string& text1, const std::string& text2) {
  Print("about: " + caption + ": " + text1 + " / " + text2);
}

void HeadlessView::ShowMessage(const std::string& text) { Print("message: " + text); }

void HeadlessView::OpenHelp(const std::string& file, unsigned context) {
  char id[16];
  std::snprintf(id, sizeof id, "0x%X", context);
  Print("help: " + file + ", context " + id);
}

// False means there is nothing to do yet: a condition not met stays at the front and is tested
// again on the next call.
bool HeadlessView::TakeStep() {
  if (steps_.empty() || !dialog()) return false;
  Step& s = steps_.front();
  const DWORD now = GetTickCount();
  // The clock starts when the step's turn comes, not when the script is loaded.
  if (!s.begun) {
    s.begun = true;
    s.started = now;
  }
  const std::string& v = s.verb;
  // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 counts as 32
  // ms.
  if (v == "wait" && now - s.started < static_cast<DWORD>(Number(s.args[0]))) return false;
  if (v == "polls" && polls() < Number(s.args[0])) return false;
  if (v == "until") {
    std::string text;
    // The words are rejoined with single blanks and sought anywhere in the line; a journal with no
    // line yet keeps the step waiting.
    for (size_t i = 1; i < s.args.size(); ++i) text += (i > 1 ? " " : "") + s.args[i];
    if (LastLine(s.args[0]).find(text) == std::string::npos) return false;
  }
  JobListDialog& d = *dialog();
  if (v == "select") {
    std::vector<int> rows;
    for (const std::string& a : s.args) rows.push_back(Number(a));
    Select(rows);
  } else if (v == "focus") {
    SetFocus(Number(s.args[0]));
  } else if (v == "cancel") {
    d.OnCommand(res::kCancelButton);
  } else if (v == "pause") {
    d.OnCommand(res::kPauseButton);
  } else if (v == "restart") {
    d.OnCommand(res::kRestartButton);
  } else if (v == "help") {
    d.OnCommand(res::kHelpButton);
  } else if (v == "delete") {
    d.OnDeleteKey();
  } else if (v == "close") {
    d.OnClose();
  } else if (v == "about") {
    d.OnSysCommand(JobListDialog::kAboutCommand);
  } else if (v == "restore") {
    Restore();
  } else if (v == "minimise") {
    Minimise();
  } else if (v == "resize") {
    Resize(Number(s.args[0]), Number(s.args[1]));
  } else if (v == "column") {
    ResizeColumn(Number(s.args[0]), Number(s.args[1]));
  } else if (v == "tooltip") {
    Print("tooltip " + s.args[0] + ": " + d.TooltipText(Number(s.args[0])));
  }
  // s and v refer into this front step, so they must not be used after it is removed.
  steps_.pop_front();
  return true;
}

void HeadlessView::WaitForInput(DWORD timeout_ms) {
  // The end is tested before each step, so steps behind one that ended the dialog do not run.
  while (!ended() && TakeStep()) {
  }
  if (ended()) return;
  // With no step left nobody will resume or cancel a job: a queue that
  // waits only for that ends the run.
  if (steps_.empty() && dialog() && dialog()->EndIfOnlyTheUserCanGoOn()) return;
  // Conditions are looked at again after a short while, or when the timer
  // is due, whichever comes first.
  // At most 100 ms, so that a signal to end the program is seen soon.
  const DWORD step = steps_.empty() ? 100 : 5;
  // With no step left, a timeout of 2000 sleeps 100 ms and one of 30 sleeps 30.
  Sleep(timeout_ms < step ? timeout_ms : step);
}

}  // namespace varnokel::views
