// Stands in for the spool manager's side of the replay engine in tests: its
// progress export (ordinal 100), and a caller that loads Tessaril by file name
// and drives it through ordinals only, as the spool manager does.
#include "fake_state.h"
#include "platform/win32.h"
#include "tessaril.h"

namespace {

HMODULE g_self = nullptr;

template <class Proc>
Proc Bind(HMODULE module, WORD ordinal) {
  return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
}

}  // namespace

extern "C" {

int WINAPI SpoolerSetReplayProgress(void* context, const int* sheet, const int* band, int bytes) {
  if (!context) return 0;
  FakeState* s = SharedFakeState();
  if (!s) return 1;
  FakeProgress& p = s->progress;
  ++p.calls;
  p.context = context;
  p.sheet[0] = sheet[0];
  p.sheet[1] = sheet[1];
  p.band[0] = band[0];
  p.band[1] = band[1];
  p.bytes = bytes;
  if (p.logged < 128) p.log[p.logged++] = FakeProgress::Call{{sheet[0], sheet[1]}, {band[0], band[1]}, bytes};
  return p.result;
}

// Results, in order: ordinals bound (of 16), engine made, job made, status
// after it, result and status of an unknown job state, journal opened and
// closed, job closed, result of the release. The job reads its objects from
// object_path.
int WINAPI DriveTessaril(const char* printer, const char* object_path, int* results) {
  HMODULE tessaril = LoadLibraryA("TESSARIL.DLL");
  if (!tessaril) return 0;
  const WORD ordinals[] = {1, 2, 3, 10, 11, 12, 20, 21, 30, 31, 32, 33, 34, 35, 100, 101};
  int bound = 0;
  for (WORD ordinal : ordinals) bound += GetProcAddress(tessaril, MAKEINTRESOURCEA(ordinal)) != nullptr;
  results[0] = bound;
  auto initialize = Bind<ReplayInitializeProc>(tessaril, kOrdinalReplayInitialize);
  auto release = Bind<ReplayReleaseProc>(tessaril, kOrdinalReplayRelease);
  auto status = Bind<ReplayGetLastStatusProc>(tessaril, kOrdinalReplayGetLastStatus);
  auto create_job = Bind<ReplayCreateJobProc>(tessaril, kOrdinalReplayCreateJob);
  auto close_job = Bind<ReplayCloseJobProc>(tessaril, kOrdinalReplayCloseJob);
  auto set_job = Bind<ReplaySetJobProc>(tessaril, kOrdinalReplaySetJob);
  auto open_journal = Bind<ReplayOpenJournalProc>(tessaril, kOrdinalReplayOpenJournal);
  auto close_journal = Bind<ReplayCloseJournalProc>(tessaril, kOrdinalReplayCloseJournal);
  if (bound == 16) {
    const ReplayInitBlock block{8, g_self};
    HREPLAYENGINE engine = initialize(&block);
    results[1] = engine != nullptr;
    const OutputModeRecord mode{1, 2};
    int context = 0;
    const ReplayJobParams params{16, object_path, &mode, &context};
    HREPLAYJOB job = create_job(engine, printer, &params);
    results[2] = job != nullptr;
    results[3] = status(engine);
    results[4] = set_job(job, 2);
    results[5] = status(engine);
    HREPLAYSOURCE source = open_journal(job, nullptr);
    results[6] = source != nullptr && close_journal(source) == 1;
    results[7] = close_job(job);
    results[8] = static_cast<int>(release(engine));
  }
  FreeLibrary(tessaril);
  return 1;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_self = reinterpret_cast<HMODULE>(instance);
  return TRUE;
}

}  // extern "C"
