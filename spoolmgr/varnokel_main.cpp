// The spool manager program. It is started with the path of a job's journal
// and prints the queue of that job's port, then ends:
//
//   Varnokel [--view=headless|terminal|window] [--script=FILE] [--do=STEPS]
//            [--poll-ms=N] <journal>
//
// The journal is the rest of the command line, blanks included. On Windows
// the view is the dialog window; elsewhere it is the terminal's when
// standard input and output are a terminal. Otherwise, and with a script,
// it is the headless one (a line per change of a job on standard output); a
// script (a file, or steps separated by ';') says what the headless view
// does.
// --poll-ms changes the queue's poll period (2000 ms). --help prints the
// usage and ends with 0.
//
// On Linux, SIGINT (Ctrl-C), SIGTERM and SIGHUP end the program as the close
// question's yes does, but every job stays for a later run (the job being
// printed is stopped; one whose output has reached the printer whole
// finishes): a line says how each job left, and the status is 5.
//
// Exit status: 0 every job of the queue printed, 5 the queue ran empty but
// not every job printed (one was cancelled, aborted, could not start or was
// given up), 1 no usable journal or command line, 2 another spool manager
// has the port, 3 a library the program needs did not load, 4 other
// failures. A start-up that ends early says why on standard error, as does
// the end of a run for every job that failed, was kept or not started, or
// has a reason to tell (files that could not be removed, a page drawn
// empty), one line a job.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "replay/print_job_work.h"
#include "controller/replay_progress.h"
#include "spool_manager_app.h"
#include "views/headless.h"
#ifdef _WIN32
#include "views/win32/dialog_window.h"
#else
#include <unistd.h>

#include "views/terminal.h"
#endif

extern "C" int WINAPI SpoolerSetReplayProgress(void* context, const int* sheet, const int* band, int bytes) {
  return varnokel::HandReplayProgress(context, sheet, band, bytes);
}

namespace {

using namespace varnokel;

#ifdef _WIN32
constexpr char kViews[] = "headless|window";
#else
constexpr char kViews[] = "headless|terminal";
#endif

struct Options {
  bool help = false;
  std::string view;
  std::string script;
  unsigned poll_ms = 2000;
  std::string journal;
};

bool ParseCommandLine(int argc, char** argv, Options* o, std::string* error) {
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--", 0) != 0) break;
    if (a == "--help") {
      o->help = true;
      return true;
    }
    if (a.rfind("--view=", 0) == 0) {
      o->view = a.substr(7);
      if (("|" + std::string(kViews) + "|").find("|" + o->view + "|") == std::string::npos)
        return *error = "unknown view: " + o->view, false;
    } else if (a.rfind("--script=", 0) == 0) {
      std::ifstream in(a.substr(9));
      if (!in) return *error = "cannot read the script " + a.substr(9), false;
      std::stringstream text;
      text << in.rdbuf();
      o->script += text.str() + "\n";
    } else if (a.rfind("--do=", 0) == 0) {
      o->script += a.substr(5) + "\n";
    } else if (a.rfind("--poll-ms=", 0) == 0) {
      char* end = nullptr;
      const long ms = std::strtol(a.c_str() + 10, &end, 10);
      if (*end || ms < 1 || ms > 60000) return *error = "poll period out of range: " + a.substr(10), false;
      o->poll_ms = static_cast<unsigned>(ms);
    } else {
      return *error = "unknown option: " + a, false;
    }
  }
  for (; i < argc; ++i) {
    if (!o->journal.empty()) o->journal += ' ';
    o->journal += argv[i];
  }
  if (o->journal.empty()) return *error = "no journal given", false;
  return true;
}

// Set by the signals that ask the program to end; the views look at it. An
// atomic without a lock, so that a handler on any thread may set it.
std::atomic<int> g_end_request{0};
static_assert(std::atomic<int>::is_always_lock_free);

#ifndef _WIN32
extern "C" void AskToEnd(int) { g_end_request.store(1); }

// Without SA_RESTART, so that a view waiting for a key sees it at once.
void CatchEndSignals() {
  struct sigaction action = {};
  action.sa_handler = AskToEnd;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}
#endif

void PrintUsage(FILE* to) {
  std::fprintf(to, "usage: Varnokel [--view=%s] [--script=FILE] [--do=STEPS] [--poll-ms=N] <journal>\n", kViews);
}

class ProgramHost : public AppHost {
 public:
  explicit ProgramHost(const Options& options) : options_(options) {}
  // The controller's printing work, over the application's engine and
  // channel.
  JobWork& Work(SpoolManagerApp& app) override {
    work_ = std::make_unique<PrintJobWork>(*app.engine(), *app.channel());
    return *work_;
  }
  void RunDialog(SpoolManagerApp& app, JobListDialog& dialog) override {
#ifdef _WIN32
    if (options_.view == "window" || (options_.view.empty() && options_.script.empty())) {
      views::DialogWindow window(app.GetResourceHandle());
      if (window.RunModal(dialog)) return;
    }
#else
    (void)app;
    // Caught from the dialog on: before it, a signal ends the program as
    // the system's default does (a run waiting for the port's mutex).
    CatchEndSignals();
    const bool terminal =
        options_.view == "terminal" || (options_.view.empty() && isatty(0) && isatty(1) && options_.script.empty());
    if (terminal) {
      views::TerminalView view(stdin, stdout);
      if (view.ok()) {
        view.set_end_request(&g_end_request);
        view.RunModal(dialog);
        return;
      }
    }
#endif
    views::HeadlessView view(stdout);
    view.set_end_request(&g_end_request);
    std::string error;
    if (!view.LoadScript(options_.script, &error)) std::fprintf(stderr, "Varnokel: %s\n", error.c_str());
    view.RunModal(dialog);
  }

 private:
  const Options& options_;
  std::unique_ptr<PrintJobWork> work_;
};

// The system's reason for a file that could not be read.
std::string FileErrorText(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return "no such file";
    case ERROR_PATH_NOT_FOUND: return "no such folder";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_SHARING_VIOLATION: return "the file is in use";
    default: return "error " + std::to_string(error);
  }
}

// Why a start-up ended before its dialog, for standard error.
std::string StartFailureText(const SpoolManagerApp& app, StartEnd end, const std::string& journal) {
  switch (end) {
    case StartEnd::kJournal:
      switch (app.journal_status()) {
        case kJournalHeader:
          return "\"" + journal + "\" is no journal of this spool manager: its first line is not \"" +
                 kJournalMagic + kJournalVersion + "\"";
        case kJournalMemory: return "the journal \"" + journal + "\" cannot be read: out of memory";
        case kJournalArgument: return "\"" + journal + "\" names no journal";
        default: return "the journal \"" + journal + "\" cannot be read: " + FileErrorText(app.journal_error());
      }
    case StartEnd::kOtherInstance: return "another spool manager prints the jobs of the port " + app.port();
    case StartEnd::kInstanceMutex: return "the mutex " + app.mutex_names().instance + " cannot be made";
    case StartEnd::kPortMutex: return "the mutex " + app.mutex_names().port + " cannot be made";
    case StartEnd::kChannelLibrary: return "the spool channel library Hadrumel.DLL cannot be loaded";
    case StartEnd::kEngineLibrary:
      return "the replay engine (driver item 31 of the printer \"" + app.printer() + "\") cannot be loaded";
    case StartEnd::kController: return "the job controller's threads cannot be made";
    case StartEnd::kOutOfMemory: return "out of memory";
    default: return std::string();
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseCommandLine(argc, argv, &options, &error)) {
    std::fprintf(stderr, "Varnokel: %s\n", error.c_str());
    PrintUsage(stderr);
    return 1;
  }
  if (options.help) {
    PrintUsage(stdout);
    return 0;
  }
  {
    // A script that does not parse ends the run before anything is taken.
    views::HeadlessView check(stdout);
    if (!check.LoadScript(options.script, &error)) {
      std::fprintf(stderr, "Varnokel: %s\n", error.c_str());
      return 1;
    }
  }
  ProgramHost host(options);
  SpoolManagerApp app;
  DialogOptions dialog;
  dialog.poll_period_ms = options.poll_ms;
  const StartEnd end = app.Run(options.journal, host, dialog);
  if (end == StartEnd::kDialogClosed) {
    for (const JobDeparture& d : app.troubles()) std::fprintf(stderr, "Varnokel: %s\n", DepartureLine(d).c_str());
    return app.every_job_printed() ? 0 : 5;
  }
  std::fprintf(stderr, "Varnokel: %s\n", StartFailureText(app, end, options.journal).c_str());
  switch (end) {
    case StartEnd::kJournal: return 1;
    case StartEnd::kOtherInstance: return 2;
    case StartEnd::kChannelLibrary:
    case StartEnd::kEngineLibrary: return 3;
    default: return 4;
  }
}
