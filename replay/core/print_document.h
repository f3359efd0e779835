// The print document: each sheet drawn band by band and every band handed
// to the raster-output library through the document's spool output port.
#pragma once

#include <memory>

#include "output_port.h"
#include "replay_document.h"

namespace tessaril {

class PrintDocument : public ReplayDocument {
 public:
  // InvalidArg unless the document information has size word 20. Sets the
  // sheet up, copies the document information and starts the port's
  // document (spool channel and raster job). A failure leaves nothing.
  PrintDocument(const ReplayDocInfo* info, const DocumentContext& context, HGLOBAL properties,
                DrawObjectReader& objects, const char* printer, const OutputModeRecord& mode);
  ~PrintDocument() override;

  // Sets the sheet up again for the new properties and replaces the raster
  // job. On failure the port's document ends and the port and set-up go:
  // later sheet calls fail (InvalidPtr) and closing is safe.
  void ResetDoc(HGLOBAL properties, DrawObjectReader& objects) override;
  int DrawSheet(const BitmapDrawTarget* target, void* bits) override;
  void Finish() override;

  const DocumentInfo& info() const { return info_; }
  OutputPort* port() const { return port_.get(); }

 protected:
  std::unique_ptr<BandPlanner> CreatePlanner(int band_type) override;
  int Direction() override;
  std::unique_ptr<BandRenderer> CreateRenderer(int band_type) override;
  int PrepareFlag() const override { return 0; }

 private:
  // Makes the set-up from the properties' page geometry.
  void SetUp(DrawObjectReader& objects);

  DocumentInfo info_;
  std::unique_ptr<SpoolOutputPort> port_;
};

}  // namespace tessaril
