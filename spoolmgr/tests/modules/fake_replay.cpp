/*
 * Runs a job through the engine's order of calls: a job is created, a document opened, and each
 * sheet prepared, drawn and finished, with the document and prepared flags of TessarilJob refusing
 * a drawing that comes too early. The document calls go through Enter, which counts them and fails
 * the chosen one, and reach Log once their arguments are accepted. ReplayDrawSheet polls the job's
 * state, which ReplaySetJob may change from another thread. Counters, log and settings are shared
 * by all jobs in g_calls, while the status belongs to the calling thread.
 */
#include "fake_replay.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "tessaril.h"

struct TessarilEngine {
  HMODULE host;
};
struct TessarilJob {
  std::atomic<int> state{kReplayJobRun};
  SpoolerSetReplayProgressProc progress = nullptr;
  void* context = nullptr;
  bool document = false;
  bool prepared = false;
  bool bitmap = false;
  bool fails = false;  // the sheet prepared has a source that cannot be drawn
  uint32_t tile = 0;
};
struct TessarilPageSource {
  bool empty;
  bool fails;  // its file begins with "XF": its sheet cannot be drawn
  char path[260];
};

namespace {

FakeReplayCalls g_calls;
TessarilEngine g_engine;
thread_local int t_status = 0;

// A null text leaves what was there, so the field keeps its earlier content; a longer one is cut
// to size - 1 characters and ended.
void Copy(char* out, size_t size, const char* text) {
  if (!text) return;
  const size_t n = strnlen(text, size - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// Counts the call; false (with the status set) when it is the one to fail.
bool Enter(LONG ordinal) {
  t_status = 0;
  const LONG n = InterlockedIncrement(&g_calls.calls[ordinal]);
  // With fail_after 2 the third call of that export fails, and only that one: the count has moved
  // on by the fourth.
  if (g_calls.fail_ordinal == ordinal && n == g_calls.fail_after + 1) {
    t_status = g_calls.fail_status;
    SetLastError(static_cast<DWORD>(g_calls.fail_error));
    return false;
  }
  return true;
}

// The increment reserves the slot, so two threads cannot get the same one. Past the last slot it
// answers null while logged goes on counting, hence the callers' checks before they fill anything
// in.
FakeReplayCall* Log(LONG ordinal) {
  const LONG at = InterlockedIncrement(&g_calls.logged) - 1;
  if (at >= kFakeReplayLogSize) return nullptr;
  FakeReplayCall* c = &g_calls.log[at];
  std::memset(c, 0, sizeof(*c));
  c->ordinal = ordinal;
  return c;
}

// One progress report; false when the callback refuses it.
bool Report(TessarilJob* job, int done, int band, int bands, int bytes) {
  if (!job->progress) return true;
  const int sheet_pair[2] = {done, 1};
  const int band_pair[2] = {band, bands};
  return job->progress(g_calls.null_progress_context ? nullptr : job->context, sheet_pair, band_pair, bytes) != 0;
}

}  // namespace

extern "C" {

FakeReplayCalls* FakeReplayState() { return &g_calls; }

// Hands out the one static engine, so a later call replaces the module for jobs created after it,
// and ReplayRelease has nothing to free.
HREPLAYENGINE WINAPI ReplayInitialize(const ReplayInitBlock* block) {
  t_status = 0;
  g_engine.host = block ? block->module : nullptr;
  return &g_engine;
}
DWORD WINAPI ReplayRelease(HREPLAYENGINE) { return 0; }
int WINAPI ReplayGetLastStatus(HREPLAYENGINE) { return t_status; }

// Notes its arguments before the forced failure, so a test can read them from a refused job too;
// jobs_created rises only for a job that is handed out.
HREPLAYJOB WINAPI ReplayCreateJob(HREPLAYENGINE engine, const char* printer, const ReplayJobParams* params) {
  t_status = 0;
  if (!engine || !params) {
    t_status = 5;
    return nullptr;
  }
  Copy(g_calls.printer, sizeof(g_calls.printer), printer);
  Copy(g_calls.objects, sizeof(g_calls.objects), params->object_path);
  if (params->output_mode) {
    g_calls.output_mode[0] = params->output_mode->version;
    g_calls.output_mode[1] = params->output_mode->mode;
  }
  g_calls.progress_context = params->progress_context;
  if (g_calls.fail_create_job) {
    t_status = g_calls.fail_create_job;
    return nullptr;
  }
  auto* job = new (std::nothrow) TessarilJob;
  if (!job) return nullptr;
  job->context = params->progress_context;
  // The callback is looked up by ordinal in the host module; with no host it stays null and Report
  // accepts everything.
  if (engine->host)
    job->progress = reinterpret_cast<SpoolerSetReplayProgressProc>(reinterpret_cast<void (*)()>(
        GetProcAddress(engine->host, MAKEINTRESOURCEA(kOrdinalSpoolerSetReplayProgress))));
  InterlockedIncrement(&g_calls.jobs_created);
  return job;
}

int WINAPI ReplayCloseJob(HREPLAYJOB job) {
  if (!job) return 0;
  InterlockedIncrement(&g_calls.jobs_closed);
  delete job;
  return 1;
}

int WINAPI ReplaySetJob(HREPLAYJOB job, int state) {
  if (!job || state < 0 || state > 4) return 0;
  InterlockedIncrement(&g_calls.set_job[state]);
  if (g_calls.on_set_job) g_calls.on_set_job(state, g_calls.on_set_job_context);
  // A stop stays until the next drawing starts: a later pause, run or resume is counted but does
  // not undo it. Resume and run both end a pause.
  if (state == kReplayJobStop) {
    job->state = kReplayJobStop;
  } else if (job->state != kReplayJobStop) {
    job->state = state == kReplayJobPause ? kReplayJobPause : kReplayJobRun;
  }
  return 1;
}

}  // extern "C"

namespace {

// The first two bytes of a file; empty when it cannot be read.
std::string Head(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  char head[2] = {};
  DWORD got = 0;
  ReadFile(file, head, sizeof(head), &got, nullptr);
  CloseHandle(file);
  return std::string(head, got);
}

}  // namespace

extern "C" {

// A null path opens an empty page, which needs no file. A file beginning with XF opens normally
// and is only marked, so that the failure comes later, in ReplayDrawSheet.
HREPLAYSOURCE WINAPI ReplayOpenJournal(HREPLAYJOB job, const char* path) {
  t_status = 0;
  if (!job) return nullptr;
  std::string head;
  // A missing file, or one that begins with "XX", is not a drawing-command file.
  if (path && ((head = Head(path)).empty() || head == "XX")) {
    t_status = 100;
    return nullptr;
  }
  InterlockedIncrement(path ? &g_calls.sources_with_path : &g_calls.sources_without_path);
  auto* source = new (std::nothrow) TessarilPageSource{path == nullptr, head == "XF", {}};
  if (source && path) Copy(source->path, sizeof(source->path), path);
  return source;
}

int WINAPI ReplayCloseJournal(HREPLAYSOURCE source) {
  if (!source) return 0;
  InterlockedIncrement(&g_calls.sources_closed);
  delete source;
  return 1;
}

// The bitmap document: the sheet and picture sizes the test gave.
int CreateBitmapDoc(HREPLAYJOB job, HGLOBAL block, const BitmapDocSize* size, BitmapDocTarget* target) {
  if (!size || size->size != sizeof(BitmapDocSize) || !target || target->size != sizeof(BitmapDocTarget) ||
      job->document || size->resolution == 0) {
    t_status = 5;
    return 0;
  }
  const int32_t sheet_dpi = g_calls.bitmap_sheet[2] > 0 ? g_calls.bitmap_sheet[2] : 720;
  target->printable_width = g_calls.bitmap_sheet[0];
  target->printable_height = g_calls.bitmap_sheet[1];
  target->journal_x_resolution = static_cast<uint16_t>(sheet_dpi);
  // The product is formed in 64 bits before the division: 5760 dots at 720 dpi make 800 pixels at
  // a resolution of 100.
  target->bitmap_width = static_cast<int32_t>(int64_t{g_calls.bitmap_sheet[0]} * size->resolution / sheet_dpi);
  target->bitmap_height = static_cast<int32_t>(int64_t{g_calls.bitmap_sheet[1]} * size->resolution / sheet_dpi);
  target->resolution = size->resolution;
  if (FakeReplayCall* c = Log(kOrdinalReplayCreateDoc)) c->block = block;
  job->document = job->bitmap = true;
  return 1;
}

int DrawBitmap(HREPLAYJOB job, const BitmapDrawTarget* request, void* bits) {
  if (!request || request->size != sizeof(BitmapDrawTarget) || !bits || request->width <= 0 || request->height <= 0) {
    t_status = 5;
    return 0;
  }
  // Rows are padded to a multiple of four bytes: a width of 5 needs 15 and takes 16. The byte
  // count must cover the height times that.
  const uint64_t row = (uint64_t{static_cast<uint32_t>(request->width)} * 3 + 3) / 4 * 4;
  if (uint64_t{request->bits_size} < row * static_cast<uint32_t>(request->height)) {
    InterlockedIncrement(&g_calls.bitmap_overruns);
    t_status = 5;
    return 0;
  }
  Log(kOrdinalReplayDrawSheet);
  auto* out = static_cast<uint8_t*>(bits);
  for (int32_t y = 0; y < request->height; ++y)
    for (int32_t x = 0; x < request->width; ++x) {
      uint8_t* p = out + static_cast<uint64_t>(y) * row + static_cast<uint64_t>(x) * 3;
      // Column and row count from the window's corner, so a picture drawn in parts gets the same
      // values as one drawn whole. They wrap at 256: a left edge of 250 plus 10 gives 4.
      p[0] = static_cast<uint8_t>(job->tile + 1);
      p[1] = static_cast<uint8_t>(request->window_left + x);
      p[2] = static_cast<uint8_t>(request->window_top + y);
    }
  return 1;
}

int WINAPI ReplayCreateDoc(HREPLAYJOB job, HGLOBAL block, int type, const void* record, void* target) {
  if (!Enter(kOrdinalReplayCreateDoc)) return 0;
  if (job && block && type == kReplayBitmapDocument)
    return CreateBitmapDoc(job, block, static_cast<const BitmapDocSize*>(record), static_cast<BitmapDocTarget*>(target));
  if (!job || !block || type != kReplayPrintDocument || !record) {
    t_status = 5;
    return 0;
  }
  const auto* info = static_cast<const ReplayDocInfo*>(record);
  if (info->size != sizeof(ReplayDocInfo) || job->document) {
    t_status = 5;
    return 0;
  }
  if (FakeReplayCall* c = Log(kOrdinalReplayCreateDoc)) {
    c->block = block;
    Copy(c->document, sizeof(c->document), info->doc_name);
    Copy(c->output, sizeof(c->output), info->output);
    Copy(c->datatype, sizeof(c->datatype), info->datatype);
    // Noted separately because a null and an empty text leave the same copy.
    c->has_output = info->output != nullptr;
    c->has_datatype = info->datatype != nullptr;
  }
  job->document = true;
  return 1;
}

int WINAPI ReplayCloseDoc(HREPLAYJOB job) {
  if (!Enter(kOrdinalReplayCloseDoc)) {
    // As the engine does: a close that fails still releases the document
    // (the status says so until the next call sets it back).
    if (job) job->document = job->bitmap = false;
    return 0;
  }
  if (!job || !job->document) {
    t_status = 404;
    return 0;
  }
  Log(kOrdinalReplayCloseDoc);
  job->document = job->bitmap = false;
  return 1;
}

int WINAPI ReplayResetDoc(HREPLAYJOB job, HGLOBAL block) {
  if (!Enter(kOrdinalReplayResetDoc)) return 0;
  if (!job || !job->document || !block) {
    t_status = 404;
    return 0;
  }
  if (FakeReplayCall* c = Log(kOrdinalReplayResetDoc)) c->block = block;
  return 1;
}

int WINAPI ReplayPreDrawSheet(HREPLAYJOB job, HREPLAYSOURCE* sources, int count, const SheetSelect* select) {
  if (!Enter(kOrdinalReplayPreDrawSheet)) return 0;
  if (!job || !job->document || !select || select->size != sizeof(SheetSelect)) {
    t_status = 5;
    return 0;
  }
  // Worked out afresh for each sheet, so a bad source of the last one does not carry over.
  job->fails = false;
  for (int i = 0; sources && i < count; ++i) job->fails = job->fails || (sources[i] && sources[i]->fails);
  if (FakeReplayCall* c = Log(kOrdinalReplayPreDrawSheet)) {
    c->sources = count;
    for (int i = 0; i < count; ++i)
      if (!sources || !sources[i] || sources[i]->empty) ++c->empty_sources;
    c->select_flags = static_cast<LONG>(select->flags);
    c->select_index = static_cast<LONG>(select->placement_index);
    if (sources && count > 0 && sources[0]) Copy(c->source, sizeof(c->source), sources[0]->path);
  }
  // The placement index counts only when bit 0 of the flags is set; otherwise the tile is 0.
  job->tile = (select->flags & 1) ? select->placement_index : 0;
  job->prepared = true;
  return 1;
}

int WINAPI ReplayPostDrawSheet(HREPLAYJOB job) {
  if (!Enter(kOrdinalReplayPostDrawSheet)) return 0;
  if (!job) return 0;
  Log(kOrdinalReplayPostDrawSheet);
  job->prepared = false;
  return 1;
}

int WINAPI ReplayDrawSheet(HREPLAYJOB job, const BitmapDrawTarget* request, void* bits) {
  if (!Enter(kOrdinalReplayDrawSheet)) return 0;
  if (!job || !job->document || !job->prepared) {
    t_status = 404;
    return 0;
  }
  // A bitmap is drawn in one go, without bands, progress or a look at the fails mark.
  if (job->bitmap) return DrawBitmap(job, request, bits);
  Log(kOrdinalReplayDrawSheet);
  if (job->fails) {
    // A drawing that cannot be drawn: no call of the system failed.
    t_status = 100;
    SetLastError(0);
    return 0;
  }
  // A stop or pause given between two drawings does not carry over.
  job->state = kReplayJobRun;
  const int bands = g_calls.bands > 0 ? g_calls.bands : 4;
  const int per_band = g_calls.band_bytes > 0 ? g_calls.band_bytes : 1000;
  int bytes = 0;
  if (!Report(job, 0, 0, bands, 0)) {
    t_status = 404;
    return 0;
  }
  for (int b = 0; b < bands; ++b) {
    // The hook comes before the state is looked at, so a stop it gives takes effect before this
    // band is reported, and a pause holds the drawing here until it is run again or stopped.
    if (g_calls.on_band) g_calls.on_band(b, g_calls.on_band_context);
    while (job->state == kReplayJobPause) Sleep(1);
    // Stopped: the sheet ends with the abort form; the status stays 0.
    if (job->state == kReplayJobStop) return 0;
    if (!Report(job, 0, b, bands, bytes)) {
      t_status = 404;
      return 0;
    }
    // Added after the report, so a band is reported with the bytes of those before it: with the
    // defaults 0, 1000, 2000 and 3000, then 4000 at the end.
    bytes += per_band;
  }
  // Two closing reports: all bands through with the sheet not done, then the sheet done and the
  // band back at 0.
  if (!Report(job, 0, bands, bands, bytes) || !Report(job, 1, 0, bands, bytes)) {
    t_status = 404;
    return 0;
  }
  return 1;
}

}  // extern "C"
