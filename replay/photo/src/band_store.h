// The band store: the source stage of every pipeline. It records the caller's
// image pieces without copying them and assembles the lines of a rectangle
// from them into a small ring of line buffers.
#pragma once

#include <cstdint>

#include "memory.h"
#include "photo/correction.h"
#include "settings.h"
#include "stage.h"

namespace photo {

struct CorrectionContext;
struct LumaTables;

struct BandNode {
  uint8_t in_use, skip, finished, started;
  int32_t x, y, width, height;  // clipped to the image
  int32_t bytes_per_line;
  int32_t column_offset, column_count;  // inside the current rectangle
  const uint8_t* pixels;  // first in-image pixel of the first in-image line
  BandNode* next_active;
  BandNode* next;
};

inline constexpr int32_t kNodesPerBlock = 256;
inline constexpr int32_t kBlocksPerPage = 256;

struct NodeDirectoryPage {
  HGLOBAL next_handle;
  NodeDirectoryPage* next;
  int32_t capacity;
  int32_t used;
  HGLOBAL block_handle[kBlocksPerPage];
  BandNode* block[kBlocksPerPage];
};

struct LineSlot {
  int32_t x0, y;
  Block bytes;  // (image width + 30) * 3
  uint8_t* byte_line;
  Block values;  // four times the bytes; only for value lines
  int32_t* value_line;
  LineSlot* next;
};

struct BandStore {
  HGLOBAL self;
  CorrectionContext* context;
  int32_t pieces;
  int32_t value_lines;
  ImageFormat image;
  int32_t bytes_per_pixel;
  ChannelOffsets offsets;
  const LumaTables* luma;
  int32_t x0, y0, x1, y1;
  int32_t y;
  BandNode* first;
  BandNode* last;
  BandNode* cursor;
  Block first_page_block;
  NodeDirectoryPage* first_page;
  BandNode* active;
  int32_t lines;
  Block ring_block;
  LineSlot* ring;
  LineSlot* current;
};

// The widest rectangle a store can serve: its buffers hold image width + 30
// pixels, of which a line uses up to x1 + 2.
inline constexpr int32_t kStoreRightSlack = 27;

// Fills `consumer` with the store's table; kOutOfMemory when memory runs out
// (nothing is left allocated).
int32_t CreateBandStore(CorrectionContext* context, StageLink* consumer, int32_t lines, int32_t value_lines,
                        BandStore** out);
int32_t PutPiece(BandStore* store, int32_t x, int32_t y, const ImageFormat& piece, const uint8_t* pixels);
int32_t ReleasePieces(BandStore* store, int32_t left, int32_t top, int32_t right, int32_t bottom);

}  // namespace photo
