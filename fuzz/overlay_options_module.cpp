// Stand-in of the print-properties library for the overlay fuzzer: the
// replay options a page's overlays ask for, answered from the fuzzer's
// OverlayAnswers; every other call fails.
#include <algorithm>
#include <cstring>

#include "overlay_answers.h"
#include "platform/win32.h"

namespace {

int PutBytes(void* out, int size, const void* value, int value_size) {
  if (out && size >= value_size) std::memcpy(out, value, static_cast<size_t>(value_size));
  return value_size;
}

int PutInt(void* out, int size, int32_t value) { return PutBytes(out, size, &value, 4); }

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
  OverlayAnswers* a = SharedOverlayAnswers();
  if (!a || !properties) return -1;
  switch (option) {
    case 0: return PutInt(out, size, a->band_type);
    case 2: return kind == 1 ? PutBytes(out, size, a->geometry, sizeof(a->geometry)) : -1;
    case 3: return PutInt(out, size, a->placement_count);
    case 14: return PutInt(out, size, a->watermark_on);
    case 15: return PutBytes(out, size, a->watermark, sizeof(a->watermark));
    case 1000: {
      if (!out || size < 8) return -1;
      int32_t query[2];
      std::memcpy(query, out, 8);
      query[1] = query[0] == 4 ? a->placement_kind : 1;
      std::memcpy(out, query, 8);
      return 8;
    }
    case 4:
      // The entries the record holds; the rest of a larger list stays as the caller left it.
      if (out && size > 0)
        std::memcpy(out, a->placements, std::min<size_t>(static_cast<size_t>(size), sizeof(a->placements)));
      return size;
    default:
      return -1;
  }
}

void* WINAPI CreateStruct(HGLOBAL, int) { return nullptr; }
int WINAPI GetStruct(HGLOBAL, int, void*) { return 0; }
int WINAPI DestroyStruct(HGLOBAL, int, void*) { return 0; }

}  // extern "C"
