// The correction pipeline: a chain of stages pulled line by line from the
// output side, from a sink in the head back to the band store.
#pragma once

#include <cstdint>

#include "photo/correction.h"
#include "stage.h"

namespace photo {

struct CorrectionContext;
struct BandStore;

struct PipelineHead;
struct ChainEntry {
  const char* name;
  int32_t lines;        // lines count its consumer gave it
  int32_t value_lines;  // the band store's flag
};
inline constexpr int32_t kMaxChain = 8;

using SinkFn = int32_t (*)(PipelineHead* head, const ImageFormat& output, uint8_t* destination, int32_t destX,
                           int32_t destY);

struct PipelineHead {
  HGLOBAL self;
  CorrectionContext* context;
  StageLink first;  // the first stage and its table
  int32_t output_width, output_height, output_bpp;
  uint32_t output_layout;
  int32_t delivered_width, delivered_height, delivered_bpp;
  uint32_t delivered_layout;
  SinkFn sink;
  ChainEntry chain[kMaxChain];  // from the head towards the store
  int32_t chain_length;
};

// Builds the chain for the context's factor and parameters.
int32_t BuildPipeline(CorrectionContext* context, PipelineHead** head, BandStore** source);
int32_t DestroyPipeline(PipelineHead* head);

// Writes the output rectangle (destX, destY, output size) into destination.
int32_t RenderPipeline(PipelineHead* head, const ImageFormat& output, uint8_t* destination, int32_t destX,
                       int32_t destY);
int32_t InputRectForOutput(PipelineHead* head, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1);
int32_t OutputRectForInput(PipelineHead* head, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1);

}  // namespace photo
