/*
 * Runs the preview library on its own thread and learns whether the job goes on to print. The
 * session's constructor loads the library, creates the thread suspended, sets what it reads and
 * then resumes it. The window and the verdict are shared under the session's lock; RunPreview
 * polls them from the worker, sends page counts to the window and turns the final state into an
 * outcome. Teardown must end the thread before it destroys the contexts and frees the library.
 */
#include "preview/preview_session.h"

#include <map>
#include <mutex>
#include <new>

#include "journal/journal_reader.h"
#include "preview/preview_callbacks.h"
#include "preview/preview_pictures.h"
#include "preview/preview_queries.h"
#include "preview/preview_side.h"

namespace varnokel {
namespace {

using Lock = std::lock_guard<std::mutex>;

// The contexts made for preview libraries, by address. Callback entry 13
// gets nothing but a pointer, so whether it names such a context is looked
// up here before anything is read through it.
struct LibraryContexts {
  // Guards `live`, which owns the contexts of all sessions; it is separate from a session's own
  // lock.
  std::mutex lock;
  std::map<PreviewContext*, std::unique_ptr<PreviewContext>> live;
};

LibraryContexts& Contexts() {
  static LibraryContexts* contexts = new LibraryContexts;
  return *contexts;
}

std::string PrinterOf(PreviewSide& side) {
  return ControllerText([&](char* b, uint32_t* s) { return side.GetPrinterName(b, s); });
}

}  // namespace

// --- the context ----------------------------------------------------------------

PreviewContext::PreviewContext(PreviewSide side, const ReplayEngineBinding& engine,
                               PreviewSession& session)
    : side_(side), engine_(engine), session_(session) {
  const std::string printer = PrinterOf(side_);
  // Kept in a local until CreateJob returns, because the parameters point into its path.
  const PreviewJobValues values = side_.GetPreviewJobValues();
  mode_.mode = values.output_mode;
  // Made outside the controller's lock: creating a job opens files.
  const ReplayJobParams params{16, values.draw_object_path.c_str(), &mode_, static_cast<ReplayProgressSink*>(this)};
  job_ = engine_.CreateJob(printer.c_str(), &params);
}

PreviewContext::~PreviewContext() {
  // The renderer holds a document on this context's job, so it must go before the job is closed;
  // left to member destruction it would go after.
  renderer_.reset();
  if (job_) engine_.CloseJob(job_);
}

void PreviewContext::SetProgress(const int* band) {
  Lock hold(lock_);
  progress_[0] = band ? band[0] : 0;
  progress_[1] = band ? band[1] : 0;
}

bool PreviewContext::GetProgress(int32_t pair[2]) {
  Lock hold(lock_);
  pair[0] = progress_[0];
  pair[1] = progress_[1];
  // A band count of 0 means no drawing: bands 3 of 10 give true, the cleared pair 0, 0 gives
  // false.
  return progress_[1] != 0;
}

void PreviewContext::OnReplayProgress(const int*, const int band[2], int) { SetProgress(band); }

// --- the session ----------------------------------------------------------------

PreviewSession::PreviewSession(JobController& controller, const ReplayEngineBinding& engine)
    : side_(controller), engine_(engine) {
  FillPreviewCallbacks(&table_);
  try {
    Start();
  } catch (...) {
    // The destructor does not run for a constructor that throws.
    TearDown();
    throw;
  }
}

void PreviewSession::Start() {
  // Each early return below leaves this state with no window, which IsEnded reads as ended and
  // RunPreview as print.
  state_ = kPreviewPrint;
  // No item, or one that names more than a file, gives no preview: the
  // library is loaded from the system directory only.
  const std::string name = ReadDriverItem(PrinterOf(side_).c_str(), kItemPreviewLibrary);
  if (!JournalReader::IsPlainFileName(name)) return;
  char system[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryA(system, sizeof(system));
  if (length == 0 || length >= sizeof(system)) return;
  const std::string path = std::string(system) + "\\" + name + ".dll";
  module_ = LoadLibraryA(path.c_str());
  if (!module_) return;

  // Suspended because ThreadMain reads the context, flag, text and entries without a lock; they
  // must all be set before ResumeThread.
  thread_ = CreateThread(nullptr, 0, ThreadMain, this, CREATE_SUSPENDED, nullptr);
  if (!thread_) return;
  PreviewQueries queries(side_);
  // The sense is inverted: a second word of 0 gives 1, while any other value, or the 1 of an
  // unreadable option, gives 0.
  flag_ = queries.WatermarkOptionSecondWord() == 0 ? 1 : 0;
  context_ = std::make_unique<PreviewContext>(side_, engine_, *this);
  queries.FirstSheetText(preview_option::kUiLibrary, ui_library_);

  FARPROC start = GetProcAddress(module_, kStartPreviewName);
  FARPROC init = start ? GetProcAddress(module_, kInitPreviewName) : nullptr;
  const bool bound = start && init;
  if (bound) {
    start_ = reinterpret_cast<StartPreviewProc>(reinterpret_cast<void (*)()>(start));
    init_ = reinterpret_cast<InitPreviewProc>(reinterpret_cast<void (*)()>(init));
  }
  {
    Lock hold(lock_);
    // Set before the thread runs; set later, it could overwrite a verdict the library has already
    // given through SetResult.
    state_ = bound ? kPreviewRunning : kPreviewPrint;
  }
  // A thread without entries ends at once.
  ResumeThread(thread_);
  resumed_ = true;
}

PreviewSession::~PreviewSession() { TearDown(); }

// Also called when Start throws, so each step must cope with parts that were never made.
void PreviewSession::TearDown() {
  // A preview still open (the run was given up) is asked to close, so that
  // the wait below ends.
  ClosePreviewWindow();
  if (thread_) {
    // A thread still suspended would make the wait endless. If Start threw before binding the
    // entries, ThreadMain finds them null and returns at once.
    if (!resumed_) ResumeThread(thread_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  // Contexts the library made and never destroyed would keep their replay
  // jobs (and the job's files) open and point at this session.
  std::vector<std::unique_ptr<PreviewContext>> left;
  {
    LibraryContexts& contexts = Contexts();
    std::lock_guard<std::mutex> hold(contexts.lock);
    for (auto it = contexts.live.begin(); it != contexts.live.end();) {
      if (&it->second->session() == this) {
        // Only moved out here; the contexts are destroyed after the lock is released, so closing
        // their replay jobs does not hold up other sessions.
        left.push_back(std::move(it->second));
        it = contexts.live.erase(it);
      } else {
        ++it;
      }
    }
  }
  left.clear();
  context_.reset();
  // Comes last: the thread runs the library's code until the wait above has ended.
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
}

DWORD WINAPI PreviewSession::ThreadMain(void* self) {
  auto* s = static_cast<PreviewSession*>(self);
  if (!s->init_ || !s->start_) return 0;
  HWND window = s->init_(s->context_->handle(), &s->table_, s->flag_, s->ui_library_, s->ui_library_);
  // Published before start_ runs so that page counts can be sent meanwhile, and cleared after it
  // returns so that IsEnded can become true.
  s->SetWindow(window);
  s->start_();
  s->SetWindow(nullptr);
  return 0;
}

HWND PreviewSession::Window() {
  Lock hold(lock_);
  return window_;
}

uint32_t PreviewSession::state() {
  Lock hold(lock_);
  return state_;
}

bool PreviewSession::IsEnded() {
  Lock hold(lock_);
  // Both parts are needed: a missing window while running means it is not open yet, and a verdict
  // may arrive while the window is still up.
  return window_ == nullptr && state_ != kPreviewRunning;
}

bool PreviewSession::IsDropped() { return state() == kPreviewDropped; }

bool PreviewSession::HasWindow() { return Window() != nullptr; }

bool PreviewSession::SendPageCount(int n) {
  HWND window = Window();
  if (!window) return false;
  // Sent without holding the lock: the call waits for the window's thread, which may itself need
  // the lock in SetResult.
  SendMessageA(window, kPreviewPageCountMessage, static_cast<WPARAM>(n), 0);
  return true;
}

bool PreviewSession::SendAllPagesKnown() {
  HWND window = Window();
  if (!window) return false;
  SendMessageA(window, kPreviewPageCountMessage, static_cast<WPARAM>(-1), static_cast<LPARAM>(-1));
  return true;
}

bool PreviewSession::ClosePreviewWindow() {
  HWND window = nullptr;
  {
    Lock hold(lock_);
    window = window_;
    // Asked before the library has opened its window: it is closed as soon
    // as it exists.
    if (!window) close_asked_ = true;
  }
  if (!window) return false;
  // Posted, not sent, so the caller does not wait for the preview thread.
  PostMessageA(window, WM_COMMAND, kPreviewCloseCommand, 0);
  return true;
}

void PreviewSession::SetWindow(HWND window) {
  bool close = false;
  {
    Lock hold(lock_);
    window_ = window;
    // Decided under the same lock that stores the window, so a concurrent close request either
    // sees the window or is seen here.
    close = window && close_asked_;
  }
  if (close) PostMessageA(window, WM_COMMAND, kPreviewCloseCommand, 0);
}

void PreviewSession::SetResult(int print) {
  Lock hold(lock_);
  state_ = print ? kPreviewPrint : kPreviewDropped;
}

PreviewContext* PreviewSession::MakeLibraryContext() {
  auto context = std::make_unique<PreviewContext>(side_, engine_, *this);
  if (!context->job()) return nullptr;
  // The address is taken before the move, as it is the map's key.
  PreviewContext* made = context.get();
  LibraryContexts& contexts = Contexts();
  std::lock_guard<std::mutex> hold(contexts.lock);
  contexts.live.emplace(made, std::move(context));
  return made;
}

bool PreviewSession::DestroyLibraryContext(PreviewContext* context) {
  // Declared outside the block so that the context is destroyed after the lock is released.
  std::unique_ptr<PreviewContext> doomed;
  {
    LibraryContexts& contexts = Contexts();
    std::lock_guard<std::mutex> hold(contexts.lock);
    // Compares the address without reading through it, so a second destroy of the same pointer
    // finds nothing.
    auto it = contexts.live.find(context);
    if (it == contexts.live.end()) return false;
    doomed = std::move(it->second);
    contexts.live.erase(it);
  }
  return true;
}

// --- the run in the replay worker -------------------------------------------------

PreviewOutcome RunPreview(JobController& controller, const ReplayEngineBinding& engine,
                          std::unique_ptr<PreviewSession>* session, const PreviewTiming& timing) {
  PreviewSide side(controller);
  PreviewOutcome outcome;
  // A stop ends the waits at once.
  auto pause = [&] { WaitForSingleObject(side.stop_event(), timing.poll_ms); };
  try {
    // The session's start reads options of the first sheet, so the list is refreshed first; a
    // failure takes the out-of-memory path below.
    if (!side.RefreshSheets()) throw std::bad_alloc();
    *session = std::make_unique<PreviewSession>(controller, engine);
    PreviewSession& preview = **session;
    bool complete = false;
    // `sent` is the last page number delivered: with 3 sent and 5 counted, the loop below sends 4
    // and 5.
    int sent = 0, counted = 0;
    for (;;) {
      if (side.IsStopping()) {
        preview.ClosePreviewWindow();
        return outcome;
      }
      if (preview.HasWindow()) {
        while (!complete && !preview.IsEnded()) {
          if (side.IsStopping()) {
            preview.ClosePreviewWindow();
            return outcome;
          }
          // Asked before the pages are counted; the other way round, pages added between the two
          // calls would be missed when this loop ends.
          complete = side.IsJournalComplete();
          if (!side.RefreshSheets()) throw std::bad_alloc();
          counted = side.GetPreviewPageCount();
          for (int i = sent + 1; i <= counted; ++i) {
            // If the window has gone, `sent` keeps its value and the remaining numbers are tried
            // again on the next look.
            if (!preview.SendPageCount(i)) break;
            sent = i;
          }
          if (complete)
            preview.SendAllPagesKnown();
          else
            pause();
        }
      }
      // A preview that could not start leaves here on the first pass, with nothing sent.
      if (preview.IsEnded()) break;
      pause();
    }
    if (preview.IsDropped()) {
      outcome.result = kResultStopped;
      return outcome;
    }
    side.TrimPageSelection(complete, counted);
    outcome.print = true;
    return outcome;
  } catch (const std::bad_alloc&) {
    // Closes the preview and waits for its thread before reporting; on the other returns the
    // session stays with the caller.
    session->reset();
    outcome.result = kResultOutOfMemory;
    outcome.print = false;
    return outcome;
  }
}

}  // namespace varnokel
