// The bitmap document: a window of the sheet drawn into the caller's 24-bit
// bitmap (the spool manager's preview), at the resolution the caller asks.
#pragma once

#include "replay_document.h"

namespace tessaril {

class BitmapDocument : public ReplayDocument {
 public:
  // InvalidArg unless the size record has size word 8 and the target 24, or
  // when the resolution is 0. Fills the target (printable size, journal x
  // resolution, bitmap size, resolution), then sets the sheet up.
  BitmapDocument(const BitmapDocSize* size, BitmapDocTarget* target, const DocumentContext& context,
                 HGLOBAL properties, DrawObjectReader& objects);

  // Changes nothing.
  void ResetDoc(HGLOBAL, DrawObjectReader&) override {}
  // Draws the bands that meet the target's window and copies them into
  // `bits` (rows of the target's width, 3 bytes a pixel, padded to 4, top
  // row first), mirrored when the flip code is 1 or 2. InvalidArg for a
  // missing target or bits or a target whose size word is not 40.
  int DrawSheet(const BitmapDrawTarget* target, void* bits) override;

 protected:
  std::unique_ptr<BandPlanner> CreatePlanner(int band_type) override;
  int Direction() override { return kBandsTopDown; }
  std::unique_ptr<BandRenderer> CreateRenderer(int band_type) override;
  int PrepareFlag() const override { return 1; }
};

}  // namespace tessaril
