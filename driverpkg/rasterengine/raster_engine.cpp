// Stand-in of the outside raster engine: it takes the dot lines of a page and
// writes them, with every call's numbers, as a documented dot stream through
// the write callback it was given. Deterministic; failure injection for tests.
#include "raster_engine.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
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
  // The page's progress: the next line it takes (every line once, in
  // order) and whether the final call came (nothing but the close after it).
  uint64_t next_line = 0;
  bool finished = false;
};

// The handles now open: a call on any other (never opened, or closed) is
// refused instead of reaching freed memory.
std::mutex g_live_lock;
std::set<Engine*> g_live;

Engine* Live(void* handle) {
  std::lock_guard<std::mutex> hold(g_live_lock);
  auto it = g_live.find(static_cast<Engine*>(handle));
  return it == g_live.end() ? nullptr : *it;
}

// The handle taken out of the open ones, found and removed at once so that
// it is closed only once.
Engine* Take(void* handle) {
  std::lock_guard<std::mutex> hold(g_live_lock);
  auto it = g_live.find(static_cast<Engine*>(handle));
  if (it == g_live.end()) return nullptr;
  Engine* e = *it;
  g_live.erase(it);
  return e;
}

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
  try {
    std::lock_guard<std::mutex> hold(g_live_lock);
    g_live.insert(e);
  } catch (...) {
    delete e;
    return 0;
  }

  std::vector<uint8_t> r = {'R', 'P'};
  for (int v : {x_dpi, y_dpi, ink_set, media, options, x_offset, bytes_per_line, page_length}) {
    Put32(r, static_cast<uint32_t>(v));
  }
  Put32(r, descriptor->page_height ? *descriptor->page_height : 0);
  Put32(r, output->resource_type);
  r.push_back(static_cast<uint8_t>(output->configuration));
  r.push_back(static_cast<uint8_t>(static_cast<uint16_t>(output->configuration) >> 8));
  if (!Emit(*e, r, 0)) {
    delete Take(e);
    return 0;
  }
  *handle = e;
  return 1;
}

int RASTER_ENGINE_CALL EngineLines(void* handle, const EngineLineBlock* block, int final_call, int, int no_data) {
  Engine* e = Live(handle);
  if (!e || !block || block->kind != 1 || !block->lines) return 0;
  if (Injected(kFailLines)) return 0;
  const EngineLineDescriptor& d = *block->lines;
  // A page takes its lines once each, in order, inside its length, and
  // nothing after its final call, which names the page length.
  if (e->finished) return 0;
  if (final_call) {
    if (d.first_line != static_cast<uint32_t>(e->page_length)) return 0;
  } else if (d.first_line != e->next_line || e->next_line + d.line_count > static_cast<uint64_t>(e->page_length)) {
    return 0;
  }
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
  // A call whose bytes were refused took nothing: the page stays where it was.
  if (!Emit(*e, r, 0)) return 0;
  if (final_call) {
    e->finished = true;
  } else {
    e->next_line += d.line_count;
  }
  return 1;
}

int RASTER_ENGINE_CALL EngineClose(void* handle) {
  Engine* e = Take(handle);
  if (!e) return 0;
  // The handle is gone whatever the answer: a handle is closed once. A page
  // closed before its final call is abandoned, not printed.
  const bool ok = e->finished && !Injected(kFailClose) && Emit(*e, {'R', 'C'}, 1);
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
