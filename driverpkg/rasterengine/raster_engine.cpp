// Stand-in of the outside raster engine: it takes the dot lines of a page and
// writes them, with every call's numbers, as a documented dot stream through
// the write callback it was given. Deterministic; failure injection for tests.
#include "raster_engine.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "platform/win32.h"
#include "records/raster_engine.h"

namespace rasterengine {

int PlanesOfInkSet(int ink_set) {
  switch (ink_set) {
    case 0: return 1;
    case 1: return 4;
    case 2: return 3;
    case 3: return 6;
    case 7: return 7;
  }
  return 0;
}

}  // namespace rasterengine

namespace {

using namespace rasterengine;

struct Engine {
  EngineWriteProc write;
  void* stream;
  int planes, bits_per_dot, bytes_per_line, page_length;
};

// Calls still to go before the injected failure, per kind; 0 = none.
std::atomic<int> g_fail_in[4];

bool Injected(int what) {
  int left = g_fail_in[what].load();
  while (left > 0) {
    if (g_fail_in[what].compare_exchange_weak(left, left - 1)) return left == 1;
  }
  return false;
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool Emit(const Engine& e, const std::vector<uint8_t>& bytes, int flush) {
  return e.write(bytes.data(), static_cast<int>(bytes.size()), flush, e.stream) != 0;
}

}  // namespace

extern "C" {

int RASTER_ENGINE_CALL EngineReserved501() { return 1; }
int RASTER_ENGINE_CALL EngineReserved502() { return 1; }
int RASTER_ENGINE_CALL EngineReserved505() { return 1; }
int RASTER_ENGINE_CALL EngineReserved506() { return 1; }
int RASTER_ENGINE_CALL EngineReserved507() { return 1; }
int RASTER_ENGINE_CALL EngineReserved508() { return 1; }

int RASTER_ENGINE_CALL EngineOpen(void** handle, int ink_set, int x_dpi, int y_dpi, int media, int options,
                                  int x_offset, int bytes_per_line, int page_length, const EngineOutputBlock* output,
                                  const EngineDescriptorBlock* descriptor) {
  if (!handle) return 0;
  *handle = nullptr;
  if (Injected(kFailOpen)) return 0;
  const int planes = PlanesOfInkSet(ink_set);
  if (!output || !output->write || !descriptor || planes == 0 || bytes_per_line <= 0 || page_length < 0) return 0;
  Engine* e = new (std::nothrow) Engine{output->write, output->stream, planes, (options & 0x80) ? 2 : 1,
                                        bytes_per_line, page_length};
  if (!e) return 0;
  std::vector<uint8_t> r = {'R', 'P'};
  for (int v : {x_dpi, y_dpi, ink_set, media, options, x_offset, bytes_per_line, page_length}) {
    Put32(r, static_cast<uint32_t>(v));
  }
  Put32(r, descriptor->page_height ? *descriptor->page_height : 0);
  Put32(r, output->resource_type);
  r.push_back(static_cast<uint8_t>(output->configuration));
  r.push_back(static_cast<uint8_t>(static_cast<uint16_t>(output->configuration) >> 8));
  if (!Emit(*e, r, 0)) {
    delete e;
    return 0;
  }
  *handle = e;
  return 1;
}

int RASTER_ENGINE_CALL EngineLines(void* handle, const EngineLineBlock* block, int final_call, int, int no_data) {
  Engine* e = static_cast<Engine*>(handle);
  if (!e || !block || block->kind != 1 || !block->lines) return 0;
  if (Injected(kFailLines)) return 0;
  const EngineLineDescriptor& d = *block->lines;
  std::vector<uint8_t> r;
  if (final_call) {
    r = {'R', 'F'};
    Put32(r, d.first_line);
  } else if (no_data) {
    r = {'R', 'B'};
    Put32(r, d.first_line);
    Put32(r, d.line_count);
  } else {
    if (d.line_count < 1 || d.line_count > 2 || static_cast<int>(d.bytes_per_line) != e->bytes_per_line) return 0;
    for (int k = 0; k < e->planes; ++k) {
      if (!d.planes[k]) return 0;
    }
    r = {'R', 'L'};
    Put32(r, d.first_line);
    Put32(r, d.line_count);
    r.push_back(static_cast<uint8_t>(e->planes));
    r.push_back(static_cast<uint8_t>(e->bits_per_dot));
    for (uint32_t j = 0; j < d.line_count; ++j) {
      for (int k = 0; k < e->planes; ++k) {
        const uint8_t* line = d.planes[k] + static_cast<size_t>(j) * d.bytes_per_line;
        r.insert(r.end(), line, line + d.bytes_per_line);
      }
    }
  }
  return Emit(*e, r, 0) ? 1 : 0;
}

int RASTER_ENGINE_CALL EngineClose(void* handle) {
  Engine* e = static_cast<Engine*>(handle);
  if (!e) return 0;
  // The handle is gone whatever the answer: a handle is closed once.
  const bool ok = !Injected(kFailClose) && Emit(*e, {'R', 'C'}, 1);
  delete e;
  return ok ? 1 : 0;
}

// Test hook: the nth call of a kind from now fails (what 0 clears all).
void RASTER_ENGINE_CALL RasterEngineFailAt(int what, int nth) {
  if (what == kFailNothing) {
    for (auto& f : g_fail_in) f = 0;
    return;
  }
  if (what > 0 && what < 4) g_fail_in[what] = nth;
}

}  // extern "C"
