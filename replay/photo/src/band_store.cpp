#include "band_store.h"

#include <algorithm>
#include <cstring>

#include "context.h"
#include "engine.h"

namespace photo {

namespace {

BandStore* Store(void* producer) { return static_cast<BandStore*>(producer); }

// Adds a block of 256 linked nodes after the last node and records it in the
// directory, chaining a new page when the current one is full.
bool AddNodeBlock(BandStore* s) {
  NodeDirectoryPage* page = s->first_page;
  while (page->next) page = page->next;
  if (page->used == page->capacity) {
    Block fresh = AllocBlock(sizeof(NodeDirectoryPage), true);
    if (!fresh.data) return false;
    auto* next = static_cast<NodeDirectoryPage*>(fresh.data);
    next->capacity = kBlocksPerPage;
    page->next_handle = fresh.handle;
    page->next = next;
    page = next;
  }
  Block block = AllocBlock(sizeof(BandNode) * kNodesPerBlock, true);
  if (!block.data) return false;
  auto* nodes = static_cast<BandNode*>(block.data);
  for (int32_t i = 0; i + 1 < kNodesPerBlock; ++i) nodes[i].next = &nodes[i + 1];
  page->block_handle[page->used] = block.handle;
  page->block[page->used] = nodes;
  ++page->used;
  if (s->last) s->last->next = nodes;
  else s->first = nodes;
  s->last = &nodes[kNodesPerBlock - 1];
  s->cursor = nodes;
  return true;
}

void FreeStoreMemory(BandStore* s) {
  if (s->ring) {
    for (int32_t i = 0; i < s->lines; ++i) {
      FreeBlock(s->ring[i].bytes);
      FreeBlock(s->ring[i].values);
    }
  }
  FreeBlock(s->ring_block);
  // Each page's handle lives in the page before it; the first in the store.
  NodeDirectoryPage* page = s->first_page;
  HGLOBAL handle = s->first_page_block.handle;
  while (page) {
    for (int32_t i = 0; i < page->used; ++i) FreeBlock(page->block_handle[i]);
    NodeDirectoryPage* next = page->next;
    HGLOBAL next_handle = page->next_handle;
    FreeBlock(handle);
    page = next;
    handle = next_handle;
  }
  DeleteObject(s);
}

// Copies one line of a node into the current slot, in R, G, B order.
void CopyNodeLine(BandStore* s, const BandNode* n, LineSlot* slot) {
  const int32_t source_line = IsBottomUp(s->image.layout) ? n->y + n->height - s->y - 1 : s->y - n->y;
  const uint8_t* src = n->pixels + static_cast<ptrdiff_t>(source_line) * n->bytes_per_line +
                       static_cast<ptrdiff_t>(n->column_offset) * s->bytes_per_pixel;
  const int32_t start = n->x + n->column_offset;
  // The buffer holds image width + 30 pixels; never write past it.
  const int32_t room = s->image.width + 30 - start;
  const int32_t count = std::min(n->column_count, room);
  uint8_t* dst = static_cast<uint8_t*>(slot->bytes.data) + 3 * start;
  const ChannelOffsets o = s->offsets;
  for (int32_t i = 0; i < count; ++i, src += s->bytes_per_pixel, dst += 3) {
    dst[0] = src[o.r];
    dst[1] = src[o.g];
    dst[2] = src[o.b];
  }
}

void Assemble(BandStore* s) {
  LineSlot* slot = s->current = s->current->next;
  const int32_t pixels = s->x1 - s->x0 + 3;
  std::memset(slot->byte_line, 255, static_cast<size_t>(pixels) * 3);
  slot->x0 = s->x0;
  slot->y = s->y;
  for (BandNode* n = s->active; n; n = n->next_active) {
    if (n->skip || n->finished) continue;
    if (s->y >= n->y && s->y <= n->y + n->height - 1) {
      CopyNodeLine(s, n, slot);
      n->started = 1;
    } else if (n->started) {
      n->finished = 1;  // its lines have passed
    }
  }
  // The two pixels after x1 repeat pixel x1, for stages that look right.
  uint8_t* last = slot->byte_line + 3 * (s->x1 - s->x0);
  std::memcpy(last + 3, last, 3);
  std::memcpy(last + 6, last, 3);
}

void Deliver(BandStore* s, uint8_t** bytes, int32_t** values) {
  LineSlot* slot = s->current;
  if (bytes) *bytes = slot->byte_line;
  if (values) {
    const int32_t pixels = s->x1 - s->x0 + 3;
    const uint8_t* p = slot->byte_line;
    int32_t* v = slot->value_line;
    for (int32_t i = 0; i < pixels; ++i, p += 3, v += 3) {
      const int32_t luma = static_cast<int32_t>(s->luma->Luma(p[0], p[1], p[2]));
      v[0] = luma;
      v[1] = p[0] - luma;
      v[2] = p[2] - luma;
    }
    *values = slot->value_line;
  }
}

int32_t Begin(void* producer, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  BandStore* s = Store(producer);
  // The line buffers hold the image's width and a little slack; a wider or
  // inverted rectangle cannot be assembled.
  if (x0 < 0 || x1 < x0 || x1 > s->image.width + kStoreRightSlack || y1 < y0) return kBadArgument;
  s->x0 = x0, s->y0 = y0, s->x1 = x1, s->y1 = y1;
  s->y = y0;
  s->active = nullptr;
  BandNode** tail = &s->active;
  for (BandNode* n = s->first; n; n = n->next) {
    if (!n->in_use) continue;
    n->skip = n->finished = n->started = 0;
    n->next_active = nullptr;
    if (x1 < n->x || n->x + n->width - 1 < x0 || n->y + n->height - 1 < y0 || y1 < n->y) {
      n->skip = 1;
      continue;
    }
    n->column_offset = std::max(0, x0 - n->x);
    n->column_count =
        n->x + n->width - 1 > x1 ? x1 - (n->x + n->column_offset) + 1 : n->width - n->column_offset;
    *tail = n;
    tail = &n->next_active;
  }
  return kCorrectionOk;
}

int32_t FirstLine(void* producer, uint8_t** bytes, int32_t** values) {
  BandStore* s = Store(producer);
  for (int32_t i = 0; i < s->lines; ++i) {
    LineSlot& slot = s->ring[i];
    slot.byte_line = static_cast<uint8_t*>(slot.bytes.data) + 3 * s->x0;
    slot.value_line = slot.values.data ? static_cast<int32_t*>(slot.values.data) + 3 * s->x0 : nullptr;
  }
  // Assembling steps to the next slot first, so the first line lands in slot 0.
  s->current = &s->ring[s->lines - 1];
  Assemble(s);
  Deliver(s, bytes, values);
  return kCorrectionOk;
}

int32_t NextLine(void* producer, uint8_t** bytes, int32_t** values) {
  BandStore* s = Store(producer);
  ++s->y;
  // Past the rectangle, or above the image, the last line is delivered again.
  if (s->y >= 0 && s->y <= s->y1) Assemble(s);
  Deliver(s, bytes, values);
  return kCorrectionOk;
}

int32_t Destroy(void* producer) {
  FreeStoreMemory(Store(producer));
  return kCorrectionOk;
}

const StageTable kBandStoreTable{Begin, FirstLine, NextLine, Destroy, ReturnZero, ReturnZero};

}  // namespace

int32_t ReturnZero(void*, int32_t*, int32_t*, int32_t*, int32_t*) { return kCorrectionOk; }

int32_t CreateBandStore(CorrectionContext* context, StageLink* consumer, int32_t lines, int32_t value_lines,
                        BandStore** out) {
  BandStore* s = NewObject<BandStore>();
  if (!s) return kOutOfMemory;
  s->context = context;
  s->value_lines = value_lines;
  s->image = context->input;
  s->bytes_per_pixel = context->input_bpp;
  s->offsets = context->offsets;
  s->luma = context->engine->luma;
  s->lines = lines;

  s->first_page_block = AllocBlock(sizeof(NodeDirectoryPage), true);
  if (!s->first_page_block.data) {
    FreeStoreMemory(s);
    return kOutOfMemory;
  }
  s->first_page = static_cast<NodeDirectoryPage*>(s->first_page_block.data);
  s->first_page->capacity = kBlocksPerPage;
  if (!AddNodeBlock(s)) {
    FreeStoreMemory(s);
    return kOutOfMemory;
  }

  s->ring_block = AllocBlock(sizeof(LineSlot) * static_cast<size_t>(lines), true);
  if (!s->ring_block.data) {
    FreeStoreMemory(s);
    return kOutOfMemory;
  }
  s->ring = static_cast<LineSlot*>(s->ring_block.data);
  const size_t byte_size = (static_cast<size_t>(s->image.width) + 30) * 3;
  for (int32_t i = 0; i < lines; ++i) {
    LineSlot& slot = s->ring[i];
    slot.next = &s->ring[(i + 1) % lines];
    // Zero-filled, so that stages reading a pixel past the delivered ones
    // never see undefined bytes.
    slot.bytes = AllocBlock(byte_size, true);
    if (!slot.bytes.data) {
      FreeStoreMemory(s);
      return kOutOfMemory;
    }
    if (value_lines) {
      slot.values = AllocBlock(byte_size * 4, true);
      if (!slot.values.data) {
        FreeStoreMemory(s);
        return kOutOfMemory;
      }
    }
  }
  s->current = &s->ring[0];
  consumer->producer = s;
  consumer->table = &kBandStoreTable;
  *out = s;
  return kCorrectionOk;
}

int32_t PutPiece(BandStore* s, int32_t x, int32_t y, const ImageFormat& piece, const uint8_t* pixels) {
  // Lines are read later with the image's pixel size and the piece's line
  // length: a piece of another pixel size, or whose lines do not hold its
  // width, would be read past its lines.
  if (!PieceFormatFits(piece) || piece.bits_per_pixel / 8 != s->bytes_per_pixel) return kBadArgument;
  if (!s->cursor && !AddNodeBlock(s)) return kOutOfMemory;
  const int32_t w = s->image.width, h = s->image.height;
  // An empty piece holds no pixel; one wholly outside the image is ignored.
  if (piece.width <= 0 || piece.height <= 0) return kCorrectionOk;
  if (x > w - 1 || x + piece.width - 1 < 0 || y + piece.height - 1 < 0 || y > h - 1) return kCorrectionOk;
  const int32_t cx = std::max(x, 0), cy = std::max(y, 0);
  const int32_t width = std::min(w - 1, x + piece.width - 1) - cx + 1;
  const int32_t height = std::min(h - 1, y + piece.height - 1) - cy + 1;
  // The image's own order decides which lines of the piece lie outside it.
  const int32_t skipped = IsBottomUp(s->image.layout) ? std::max(0, y + piece.height - h) : std::max(0, -y);
  const uint8_t* first = pixels + (x < 0 ? static_cast<ptrdiff_t>(-x) * s->bytes_per_pixel : 0) +
                         static_cast<ptrdiff_t>(skipped) * piece.bytes_per_line;
  BandNode* n = s->cursor;
  n->in_use = 1;
  n->x = cx, n->y = cy, n->width = width, n->height = height;
  n->bytes_per_line = piece.bytes_per_line;
  n->pixels = first;
  ++s->pieces;
  s->cursor = n->next;
  return kCorrectionOk;
}

int32_t ReleasePieces(BandStore* s, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  BandNode* previous = nullptr;
  BandNode* n = s->first;
  // Released nodes go to the end of the list, where the free nodes are; the
  // walk stops at the nodes that were already at the end.
  BandNode* end = s->last;
  bool reached_end = false;
  while (n && !reached_end) {
    reached_end = n == end;
    BandNode* next = n->next;
    if (n->in_use && left <= n->x && n->x + n->width - 1 <= right && top <= n->y && n->y + n->height - 1 <= bottom) {
      --s->pieces;
      if (n != s->last) {
        if (previous) previous->next = next;
        else s->first = next;
        *n = BandNode{};
        s->last->next = n;
        s->last = n;
      } else {
        *n = BandNode{};
      }
      // With every node in use, the first freed one is where the next piece goes.
      if (!s->cursor) s->cursor = n;
    } else {
      previous = n;
    }
    n = next;
  }
  s->active = nullptr;
  return kCorrectionOk;
}

}  // namespace photo
