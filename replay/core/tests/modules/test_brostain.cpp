// Stand-in of the raster-output library for the replay engine's tests: it
// records what the engine hands it and answers from the test's FakeState.
#include <cstring>

#include "fake_state.h"
#include "platform/win32.h"

#ifndef FAKE_MODULE_NAME
// Exports the raster library's calls, each of which that keeps a record looks up the shared state
// afresh and returns -5 when there is none. InitJob stores the spool-out callback in module
// globals, and InitPage and BandOut later send their bytes through it, so InitJob has to come
// first for anything to be sent. The name defined here is a default that the build can replace.
#define FAKE_MODULE_NAME "TestBrostain"
#endif

namespace {

FakeBrostain* State() {
  FakeState* s = SharedFakeState();
  return s ? &s->brostain : nullptr;
}

// Only its address matters: it gives InitJob a non-null handle that needs no freeing.
int g_job = 0;  // what job handles point at
// The callback of the last InitJob, through which pages and bands send.
SpoolOutCallbackProc g_spool_out = nullptr;
void* g_spool_context = nullptr;

int Send(FakeBrostain* s, const char* bytes) {
  if (!bytes || !g_spool_out) return 0;
  s->callback_result = g_spool_out(g_spool_context, bytes, static_cast<DWORD>(std::strlen(bytes)));
  // Zero tells the caller to carry on, so a callback that answers 0 is turned into the error -15.
  return s->callback_result ? 0 : -15;
}

// The shared result wins over a call's own: -3 and 7 give -3, while 0 and 7 give 7.
int Result(FakeBrostain* s, int own) { return s->result != 0 ? s->result : own; }

void Copy(char (&to)[64], const char* from) {
  // Clearing all 64 bytes and copying at most 63 keeps the text terminated; a null source leaves
  // it empty.
  std::memset(to, 0, sizeof(to));
  if (from) std::strncpy(to, from, sizeof(to) - 1);
}

}  // namespace

extern "C" {

int WINAPI InitJob(void** job, const void*, const LibrarySet* set) {
  FakeBrostain* s = State();
  if (!s || !job || !set) return -5;
  ++s->init_job_calls;
  Copy(s->colour, set->colour_library);
  Copy(s->engine, set->raster_engine);
  s->resource_count = set->resource_count;
  s->resources_null = set->resource_modules == nullptr;
  // The state has room for four names, so a count of 6 is recorded as 6 but only four are copied.
  for (int i = 0; i < set->resource_count && i < 4 && set->resource_modules; ++i) {
    Copy(s->resources[i], set->resource_modules[i]);
  }
  g_spool_out = set->spool_out;
  g_spool_context = set->spool_out_context;
  // Unlike in Send, the callback's answer is only recorded here and does not change what InitJob
  // returns.
  if (s->send) {
    s->callback_result =
        set->spool_out(set->spool_out_context, s->send, static_cast<DWORD>(std::strlen(s->send)));
  }
  *job = s->result == 0 ? &g_job : nullptr;
  return s->result;
}

int WINAPI InitPage(void*, const void*) {
  FakeBrostain* s = State();
  if (!s) return -5;
  ++s->init_page_calls;
  if (int sent = Send(s, s->page_send)) return sent;
  return Result(s, s->init_page_result);
}

int WINAPI BandOut(void*, const RECT* inked, const BandPlane* plane1, const BandPlane* plane2, const RECT* band,
                   int) {
  FakeBrostain* s = State();
  if (!s || !inked || !plane1 || !band) return -5;
  const int call = s->band_out_calls++;
  // The log stops at 64 entries, but band_out_calls and the index given to the hook keep rising.
  if (s->band_logged < 64) {
    FakeBrostain::BandCall& c = s->band_calls[s->band_logged++];
    c.inked = *inked;
    c.band = *band;
    c.stride1 = plane1->stride;
    c.bits1 = plane1->bits != nullptr;
    c.plane2 = plane2 != nullptr;
    c.stride2 = plane2 ? plane2->stride : 0;
  }
  if (s->on_band_out) s->on_band_out(s->on_band_out_arg, call);
  if (int sent = Send(s, s->band_send)) return sent;
  return Result(s, s->band_out_result);
}

int WINAPI TerminatePage(void*) { return 0; }

int WINAPI DestroyJob(void*) {
  FakeBrostain* s = State();
  if (!s) return -5;
  ++s->destroy_calls;
  return Result(s, s->destroy_result);
}

int WINAPI ResetJob(void**, const void*, const LibrarySet*) {
  FakeBrostain* s = State();
  if (!s) return -5;
  ++s->reset_calls;
  return Result(s, s->reset_result);
}

int WINAPI TerminatePageEx(void*, const PageEndRecord* end) {
  FakeBrostain* s = State();
  if (!s || !end) return -5;
  ++s->terminate_calls;
  std::memcpy(&s->last_end, end, sizeof(PageEndRecord));
  // From the 17th call on, only last_end still changes.
  if (s->ends_logged < 16) std::memcpy(&s->ends[s->ends_logged++], end, sizeof(PageEndRecord));
  return Result(s, s->terminate_result);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (FakeBrostain* s = State()) NoteEntry(s->counts, reason, FAKE_MODULE_NAME);
  return TRUE;
}

}  // extern "C"
