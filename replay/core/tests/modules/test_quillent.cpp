// Stand-in of the print-properties library for the replay engine's tests:
// the replay options and set-up records the engine asks for, answered from
// the test's FakeState.
#include <algorithm>
#include <cstring>
#include <new>

#include "fake_state.h"
#include "platform/win32.h"

#ifndef FAKE_MODULE_NAME
// Answers option queries and set-up record calls out of the test's shared state, and counts those
// calls there so that a test can check them. A query passes through up to three layers: the
// sheet's options when serve_sheet is set, the page sources' options when page.served is set, then
// a general switch that ends in -1. The record calls form a cycle of create, get and destroy over
// one heap block. Without a shared state the queries and record calls report failure.
#define FAKE_MODULE_NAME "TestQuillent"
#endif

namespace {

FakeQuillent* State() {
  FakeState* s = SharedFakeState();
  return s ? &s->quillent : nullptr;
}

// Returns 4 even when nothing was copied, so a call with a null or short buffer works as a size
// query.
int PutInt(void* out, int size, int32_t value) {
  if (out && size >= 4) std::memcpy(out, &value, 4);
  return 4;
}

// A buffer that is too small gets nothing rather than a cut copy, yet the full size is still
// returned.
int PutBytes(void* out, int size, const void* value, int value_size) {
  if (out && size >= value_size) std::memcpy(out, value, static_cast<size_t>(value_size));
  return value_size;
}

// The page sources' options; 0 when the option is not one of them.
int PageOption(FakeQuillent& s, int option, int kind, void* out, int size) {
  FakeQuillent::PageOptions& p = s.page;
  switch (option) {
    case 0: return PutInt(out, size, p.band_type);
    case 2: return PutBytes(out, size, p.geometry, sizeof(p.geometry));
    case 12: ++p.calls_12; return PutInt(out, size, p.correction_on);
    case 13:
      ++p.calls_13;
      if (kind != 2) return -1;
      // The copy is capped at the array, but the size returned is photo_size as the test set it,
      // so a test can claim more bytes than were delivered.
      PutBytes(out, size, p.photo, std::min<int>(p.photo_size, sizeof(p.photo)));
      return p.photo_size;
    case 14: return PutInt(out, size, p.watermark_on);
    case 15: return PutBytes(out, size, p.watermark, sizeof(p.watermark));
    case 4:
      if (!p.own_placements) return 0;
      return PutBytes(out, size, p.placements, std::min<int>(size, sizeof(p.placements)));
    default: return 0;
  }
}

}  // namespace

extern "C" {

int WINAPI Unused200() { return 0; }
int WINAPI Unused201() { return 0; }
int WINAPI Unused202() { return 0; }
int WINAPI Unused203() { return 0; }
int WINAPI Unused205() { return 0; }
int WINAPI Unused206() { return 0; }
int WINAPI Unused207() { return 0; }

int WINAPI Get_ReplayOption(HGLOBAL properties, int option, int kind, void* out, int size) {
  FakeQuillent* s = State();
  if (!s || !properties) return -1;
  ++s->option_calls;
  if (s->serve_sheet) {
    switch (option) {
      case 0:
        return PutInt(out, size, s->band_type);
      case 2:
        if (s->fail_geometry || kind != 1) return -1;
        if (out && size >= 32) std::memcpy(out, s->geometry, 32);
        return 32;
      case 17:
        return PutInt(out, size, s->flip);
      case 22:
        return PutInt(out, size, s->quarter_turn);
      // Before a sheet its page sources ask for photo correction (12) and
      // the watermark (14): off, unless the test serves them itself.
      case 12:
      case 14:
        // With page.served set, control leaves this switch and PageOption answers instead.
        if (!s->page.served) return PutInt(out, size, 0);
        break;
      default:
        break;
    }
  }
  if (s->page.served) {
    // A result of 0 means "not answered here" and falls through to the general switch; -1 is a
    // final answer.
    if (const int r = PageOption(*s, option, kind, out, size); r != 0) return r;
  }
  switch (option) {
    case 3:
      return s->fail_placement_count ? -1 : PutInt(out, size, s->placement_count);
    case 28:
      return s->fail_raster_choice ? -1 : PutInt(out, size, s->raster_choice);
    // The buffer is both input and output: word 0 names the option asked about and word 1 receives
    // the answer, which is placement_kind for option 4 and 1 for other options.
    case 1000: {
      if (s->fail_capability || !out || size < 8) return -1;
      int32_t query[2];
      std::memcpy(query, out, 8);
      query[1] = query[0] == 4 ? s->placement_kind : 1;
      std::memcpy(out, query, 8);
      return 8;
    }
    case 4: {
      s->last_kind = kind;
      s->last_size = size;
      const int entry = kind == 2 ? 244 : 84;
      if (s->own_placements && kind == 1) {
        // Stops after eight entries or at the last whole word that fits, whichever comes first;
        // later bytes stay as the caller left them.
        for (int at = 0; out && at + 4 <= size && at / entry < 8; at += 4)
          std::memcpy(static_cast<char*>(out) + at, &s->placements[at / entry][(at % entry) / 4], 4);
        return size;
      }
      // Word k of entry i holds i * 1000 + k.
      for (int at = 0; out && at + 4 <= size; at += 4) {
        // For kind 1, byte 88 is word 1 of entry 1 (88 / 84 = 1, 88 % 84 / 4 = 1), so it holds
        // 1001.
        const int32_t word = (at / entry) * 1000 + (at % entry) / 4;
        std::memcpy(static_cast<char*>(out) + at, &word, 4);
      }
      return size;
    }
    default:
      return -1;
  }
}

void* WINAPI CreateStruct(HGLOBAL properties, int kind) {
  FakeQuillent* s = State();
  if (!s || !properties) return nullptr;
  ++s->create_calls;
  s->last_struct_kind = kind;
  if (s->fail_create) return nullptr;
  // Zero-filled, and allocated as a char array because DestroyStruct releases it with delete[] on
  // char.
  return new (std::nothrow) char[96]();
}

int WINAPI GetStruct(HGLOBAL properties, int, void* record) {
  FakeQuillent* s = State();
  if (!s || !properties || !record) return 0;
  ++s->get_calls;
  return s->fail_get ? 0 : 1;
}

int WINAPI DestroyStruct(HGLOBAL properties, int, void* record) {
  FakeQuillent* s = State();
  if (!s || !properties || !record) return 0;
  ++s->destroy_calls;
  delete[] static_cast<char*>(record);
  // The block is already freed here, so a simulated failure changes only the answer and leaks
  // nothing.
  return s->fail_destroy ? 0 : 1;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (FakeQuillent* s = State()) NoteEntry(s->counts, reason, FAKE_MODULE_NAME);
  return TRUE;
}

}  // extern "C"
