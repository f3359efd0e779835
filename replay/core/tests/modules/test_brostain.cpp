// Stand-in of the raster-output library for the replay engine's tests: it
// records what the engine hands it and answers from the test's FakeState.
#include <cstring>

#include "fake_state.h"
#include "platform/win32.h"

#ifndef FAKE_MODULE_NAME
#define FAKE_MODULE_NAME "TestBrostain"
#endif

namespace {

FakeBrostain* State() {
  FakeState* s = SharedFakeState();
  return s ? &s->brostain : nullptr;
}

int g_job = 0;  // what job handles point at

void Copy(char (&to)[64], const char* from) {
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
  for (int i = 0; i < set->resource_count && i < 4 && set->resource_modules; ++i) {
    Copy(s->resources[i], set->resource_modules[i]);
  }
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
  return s->result;
}

int WINAPI BandOut(void*, const RECT*, const BandPlane*, const BandPlane*, const RECT*, int) {
  FakeBrostain* s = State();
  if (!s) return -5;
  ++s->band_out_calls;
  return s->result;
}

int WINAPI TerminatePage(void*) { return 0; }

int WINAPI DestroyJob(void*) {
  FakeBrostain* s = State();
  if (!s) return -5;
  ++s->destroy_calls;
  return s->result;
}

int WINAPI ResetJob(void**, const void*, const LibrarySet*) {
  FakeBrostain* s = State();
  if (!s) return -5;
  ++s->reset_calls;
  return s->result;
}

int WINAPI TerminatePageEx(void*, const PageEndRecord* end) {
  FakeBrostain* s = State();
  if (!s || !end) return -5;
  ++s->terminate_calls;
  std::memcpy(&s->last_end, end, sizeof(PageEndRecord));
  return s->result;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (FakeBrostain* s = State()) NoteEntry(s->counts, reason, FAKE_MODULE_NAME);
  return TRUE;
}

}  // extern "C"
