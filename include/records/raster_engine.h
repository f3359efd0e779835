// The outside raster engine that turns ink-dot lines into printer data, as the
// raster-output library calls it (ordinals 501-509, plain C calls), and the
// blocks it is handed. The engine writes every byte it produces through the
// write callback of the output block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

#ifdef _WIN32
#define RASTER_ENGINE_CALL __cdecl
#else
#define RASTER_ENGINE_CALL
#endif

extern "C" {

// stdcall (bytes, length, flush flag, stream): 1 when taken, 0 on failure.
typedef int(WINAPI* EngineWriteProc)(const void* bytes, int length, int flush, void* stream);

#pragma pack(push, 1)
// Where the engine's output goes and where it finds model data.
struct EngineOutputBlock {
  HMODULE module;         // the first resource module
  void* stream;           // given back as the write callback's last argument
  EngineWriteProc write;
  uint32_t resource_type; // 3000, the model tables' type
  uint32_t page_height;   // unreduced printable height in output lines
  int16_t configuration;  // the printer's configuration value, -1 for none
};
#pragma pack(pop)

struct EngineDescriptorBlock {
  uint32_t reserved;              // 0
  const uint32_t* page_height;    // the output block's page height
};

inline constexpr int kEnginePlanes = 12;

// One call's lines: line j of plane k starts at planes[k] + j x bytes_per_line;
// every plane pointer is null for blank lines and for the final call.
struct EngineLineDescriptor {
  uint32_t reserved;  // 0
  uint32_t bytes_per_line;
  uint32_t first_line;
  uint32_t line_count;
  const uint8_t* planes[kEnginePlanes];
};

struct EngineLineBlock {
  uint32_t kind;  // 1
  const EngineLineDescriptor* lines;
};

typedef int(RASTER_ENGINE_CALL* EngineStubFn)(void);
typedef int(RASTER_ENGINE_CALL* EngineOpenFn)(void** handle, int ink_set, int x_dpi, int y_dpi, int media,
                                               int options, int x_offset, int bytes_per_line, int page_length,
                                               const EngineOutputBlock* output,
                                               const EngineDescriptorBlock* descriptor);
typedef int(RASTER_ENGINE_CALL* EngineCloseFn)(void* handle);
typedef int(RASTER_ENGINE_CALL* EngineLinesFn)(void* handle, const EngineLineBlock* lines, int final_call, int one,
                                                int no_data);

}  // extern "C"

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(EngineOutputBlock) == 22);
static_assert(offsetof(EngineOutputBlock, page_height) == 16);
static_assert(sizeof(EngineDescriptorBlock) == 8);
static_assert(sizeof(EngineLineDescriptor) == 64);
static_assert(sizeof(EngineLineBlock) == 8);
#endif

namespace engine_ordinal {
constexpr int kFirst = 501;
constexpr int kOpen = 503;
constexpr int kClose = 504;
constexpr int kLines = 509;
constexpr int kLast = 509;
}  // namespace engine_ordinal
