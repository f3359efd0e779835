// The print preview of a job: the outside preview library, loaded by the
// name of driver item 24 and run on a thread of its own, shows the job's
// pages; it learns about the job through a table of callbacks whose first
// argument is a PreviewContext, and when the user leaves the preview it says
// whether the job is printed. The replay worker runs the preview before it
// prints such a job (RunPreview) and feeds the preview window the number of
// pages known while the front end still spools the job.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/bindings.h"
#include "controller/job_types.h"
#include "preview/preview_side.h"
#include "platform/win32.h"
#include "preview_library.h"
#include "controller/replay_progress.h"

namespace varnokel {

class PreviewSession;
class PreviewPageRenderer;

// What every callback receives first. It has a replay job of its own, on
// which the preview's pages are drawn, and is the progress context of that
// job: the band pair of a drawing in progress lands here.
class PreviewContext : public ReplayProgressSink {
 public:
  // Creates the context's replay job; a job the engine refuses stays null.
  PreviewContext(PreviewSide side, const ReplayEngineBinding& engine, PreviewSession& session);
  ~PreviewContext() override;
  PreviewContext(const PreviewContext&) = delete;
  PreviewContext& operator=(const PreviewContext&) = delete;

  HPREVIEWCONTEXT handle() { return reinterpret_cast<HPREVIEWCONTEXT>(this); }
  static PreviewContext* From(HPREVIEWCONTEXT handle) { return reinterpret_cast<PreviewContext*>(handle); }

  // Everything the preview asks of the job.
  PreviewSide& side() { return side_; }
  const ReplayEngineBinding& engine() const { return engine_; }
  PreviewSession& session() { return session_; }
  HREPLAYJOB job() const { return job_; }

  // The band index and count of the drawing in progress; none sets 0, 0.
  void SetProgress(const int* band);
  // Copies the pair out; true when a drawing is in progress.
  bool GetProgress(int32_t pair[2]);
  void OnReplayProgress(const int sheet[2], const int band[2], int bytes) override;

  // The page renderer kept between drawings of one page at one zoom.
  std::unique_ptr<PreviewPageRenderer>& renderer() { return renderer_; }
  // How many page renderers the context has made.
  int renderers_made() const { return renderers_made_; }
  void CountRenderer() { ++renderers_made_; }

 private:
  PreviewSide side_;
  const ReplayEngineBinding& engine_;
  PreviewSession& session_;
  std::mutex lock_;  // the progress pair
  int32_t progress_[2] = {0, 0};
  OutputModeRecord mode_{kOutputModeVersion, 2};
  HREPLAYJOB job_ = nullptr;
  std::unique_ptr<PreviewPageRenderer> renderer_;
  int renderers_made_ = 0;
};

// Preview states.
inline constexpr uint32_t kPreviewRunning = 0;
inline constexpr uint32_t kPreviewPrint = 1;    // also when the preview could not start
inline constexpr uint32_t kPreviewDropped = 2;  // closed without printing

class PreviewSession {
 public:
  // Starts the preview of the controller's job; it never fails visibly: a
  // preview that cannot start (no library, or one without both entries)
  // reads as ended with state 1 at once.
  PreviewSession(JobController& controller, const ReplayEngineBinding& engine);
  // Closes a window still held, waits for the preview thread without limit,
  // destroys the contexts the library left behind and its own, and frees
  // the library.
  ~PreviewSession();
  PreviewSession(const PreviewSession&) = delete;
  PreviewSession& operator=(const PreviewSession&) = delete;

  bool IsEnded();
  bool IsDropped();
  bool HasWindow();
  // Message 1034 with n and 0, sent and waited for; false without a window.
  bool SendPageCount(int n);
  // Message 1034 with -1 and -1, sent and waited for; false without a window.
  bool SendAllPagesKnown();
  // WM_COMMAND 32086 posted; false without a window. Asked while the
  // library is still opening its window, the command is posted as soon as
  // the window exists.
  bool ClosePreviewWindow();

  void SetWindow(HWND window);
  // Entry 0: print (state 1) when non-zero, else closed (state 2).
  void SetResult(int print);

  bool thread_started() const { return thread_ != nullptr; }
  uint32_t state();
  PreviewContext* context() { return context_.get(); }
  const PreviewCallbacks* table() const { return &table_; }

  // Contexts made for the library (callback entry 12), which it destroys
  // through entry 13. Only such a context is destroyed: any other pointer
  // (the session's own context, one destroyed before, or one never made)
  // is refused with false and left alone.
  PreviewContext* MakeLibraryContext();
  static bool DestroyLibraryContext(PreviewContext* context);

 private:
  static DWORD WINAPI ThreadMain(void* self);
  void Start();
  void TearDown();
  HWND Window();

  PreviewSide side_;  // everything the preview asks of the job
  const ReplayEngineBinding& engine_;
  std::mutex lock_;  // the window and the state
  HANDLE thread_ = nullptr;
  bool resumed_ = false;
  std::unique_ptr<PreviewContext> context_;
  HMODULE module_ = nullptr;
  HWND window_ = nullptr;
  bool close_asked_ = false;  // the window is to be closed once it exists
  uint32_t state_ = kPreviewPrint;
  PreviewCallbacks table_{};
  // What the thread passes to the library.
  InitPreviewProc init_ = nullptr;
  StartPreviewProc start_ = nullptr;
  int32_t flag_ = 0;
  char ui_library_[260] = {};
};

// How long the preview run waits between its looks at the preview.
struct PreviewTiming {
  DWORD poll_ms = 100;
};

struct PreviewOutcome {
  uint32_t result = kResultOk;  // 1 dropped by the user, 0x8000 out of memory
  bool print = false;
};

// The preview run of the replay worker for a job with the preview flag:
// refreshes the sheet list, starts the preview in `*session` (which the
// worker keeps until it has finished with the job) and feeds the preview
// window the pages known until the preview ends or the job stops. When the
// job is printed, the page selection list is kept only when the journal was
// seen complete and it holds an entry for every page counted.
PreviewOutcome RunPreview(JobController& controller, const ReplayEngineBinding& engine,
                          std::unique_ptr<PreviewSession>* session, const PreviewTiming& timing = {});

}  // namespace varnokel
