// The eleven calls: argument checks in their fixed order (the first failing
// check decides the result), then the engine, context, store and pipeline.
#include "photo/correction.h"

#include "band_store.h"
#include "context.h"
#include "engine.h"
#include "pipeline.h"
#include "settings.h"

namespace photo {

namespace {

// Strictly 0 or 1: other nonzero values such as -1 do not count as true.
bool IsFlag(int32_t v) { return v == 0 || v == 1; }

}  // namespace

// The layout and ok are written before the modes are checked, so they are valid even when
// kBadArgument comes back. An unknown layout code is replaced by code 0, and the bottom-up flag is
// set either way. The three needs are written only on success.
int32_t CorrectionQueryNeeds(uint32_t* layout, int32_t* ok, int32_t* analysisNeeded, int32_t* correctionNeeded,
                             int32_t* resizeNeeded, int32_t preview, int32_t correctionMode, int32_t resizeMode,
                             const CorrectionSettings* settings) {
  if (!layout || !ok || !analysisNeeded || !correctionNeeded || !resizeNeeded) return kNullPointer;
  const uint32_t code = LayoutCode(*layout);
  *layout = (IsLayoutCode(code) ? code : 0) | kLayoutBottomUp;
  *ok = 1;
  if (correctionMode == 0 && resizeMode == 0) return kBadArgument;
  // The needs of correction mode 1 come from the settings.
  if (correctionMode == 1 && !settings) return kNullPointer;
  const QueryNeedsResult needs = DecideNeeds(preview, correctionMode, resizeMode, settings);
  *analysisNeeded = needs.analysis;
  *correctionNeeded = needs.correction;
  *resizeNeeded = needs.resize;
  return kCorrectionOk;
}

// The out pointer is cleared first, so a call refused by a later check leaves null there. Settings
// may be null only when correction mode is 0.
int32_t CorrectionOpenEngine(int32_t correctionMode, int32_t resizeMode, const CorrectionSettings* settings,
                             CorrectionEngine** engineOut, HMODULE dataModule) {
  if (!engineOut) return kNullPointer;
  *engineOut = nullptr;
  if (!IsFlag(correctionMode) || !IsFlag(resizeMode)) return kBadArgument;
  if (correctionMode == 0 && resizeMode == 0) return kBadArgument;
  if (correctionMode == 1 && !settings) return kNullPointer;
  if (!dataModule) return kNullHandle;
  return CreateEngine(correctionMode, resizeMode, settings, dataModule, SystemTileLoader(), engineOut);
}

// Contexts keep a plain pointer to the engine, and SetupContext reads its resize mode and luma
// tables through it. Nothing here tracks them, so the caller destroys all contexts before closing
// the engine.
int32_t CorrectionCloseEngine(CorrectionEngine* engine) {
  if (!engine) return kNullHandle;
  DestroyEngine(engine);
  return kCorrectionOk;
}

// The out pointer is cleared even when the engine is null, yet a null engine is still the error
// reported if both are missing. Null settings are allowed and select the engine's own.
int32_t CorrectionCreateContext(CorrectionEngine* engine, const CorrectionSettings* settings,
                                CorrectionContext** contextOut) {
  if (contextOut) *contextOut = nullptr;
  if (!engine) return kNullHandle;
  if (!contextOut) return kNullPointer;
  return CreateContext(engine, settings, contextOut);
}

// Values are checked before pointers: mode 3 together with a null output gives kBadArgument, not
// kNullPointer.
int32_t CorrectionSetupContext(CorrectionContext* context, int32_t mode, const ImageFormat* input, ImageFormat* output,
                               uint32_t* resolution, int32_t reserved, int32_t* marginLeft, int32_t* marginTop,
                               int32_t* marginRight, int32_t* marginBottom, int32_t* factorOut, int32_t regions,
                               int32_t preview) {
  if (!context) return kNullHandle;
  if (mode < 0 || mode > 2 || !IsFlag(regions) || !IsFlag(preview)) return kBadArgument;
  if (!input || !output || !resolution || !marginLeft || !marginTop || !marginRight || !marginBottom || !factorOut)
    return kNullPointer;
  // SetupContext relies on this order: it writes the margin before the image to the first two
  // entries and the margin after it to the last two.
  int32_t* const margins[4] = {marginLeft, marginTop, marginRight, marginBottom};
  return SetupContext(context, mode, *input, output, resolution, reserved, margins, factorOut, regions, preview);
}

// Null piece or bits are passed on rather than refused, because AnalysisFeed accepts them as a
// call without pixels.
int32_t CorrectionAnalyzeBand(CorrectionContext* context, int32_t x, int32_t y, const ImageFormat* piece,
                              const void* bits, int32_t last) {
  if (!context) return kNullHandle;
  return AnalysisFeed(context, x, y, piece, static_cast<const uint8_t*>(bits), last);
}

// Direction 0 asks which input an output rectangle needs, direction 1 which output an input
// rectangle yields. Both walk the built pipeline, so the call fails until set-up and any needed
// analysis are done.
int32_t CorrectionMapRect(CorrectionContext* context, int32_t direction, int32_t* x0, int32_t* y0, int32_t* x1,
                          int32_t* y1) {
  if (!context) return kNullHandle;
  if (!IsFlag(direction)) return kBadArgument;
  if (!x0 || !y0 || !x1 || !y1) return kNullPointer;
  if (int32_t status = CheckReady(context); status != kCorrectionOk) return status;
  return direction == 0 ? InputRectForOutput(context->head, x0, y0, x1, y1)
                        : OutputRectForInput(context->head, x0, y0, x1, y1);
}

// The store records the caller's pixels without copying them, so bits must stay valid and
// unchanged for as long as rendering may read the piece.
int32_t CorrectionPutBand(CorrectionContext* context, int32_t x, int32_t y, const ImageFormat* piece,
                          const void* bits) {
  if (!context) return kNullHandle;
  if (!piece || !bits) return kNullPointer;
  if (int32_t status = CheckReady(context); status != kCorrectionOk) return status;
  return PutPiece(context->store, x, y, *piece, static_cast<const uint8_t*>(bits));
}

// The four rectangle arguments are accepted but ignored. RenderPipeline receives only the
// pipeline, the output format and the destination, so changing them neither moves nor clips what
// is drawn.
int32_t CorrectionRenderRect(CorrectionContext* context, int32_t /*x*/, int32_t /*y*/, int32_t /*width*/,
                             int32_t /*height*/, const ImageFormat* output, void* destination, int32_t destX,
                             int32_t destY) {
  if (!context) return kNullHandle;
  if (!output || !destination) return kNullPointer;
  if (int32_t status = CheckReady(context); status != kCorrectionOk) return status;
  return RenderPipeline(context->head, *output, static_cast<uint8_t*>(destination), destX, destY);
}

// The edges go to the store as given; no check is made here that left lies before right or top
// before bottom.
int32_t CorrectionReleaseBands(CorrectionContext* context, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!context) return kNullHandle;
  if (int32_t status = CheckReady(context); status != kCorrectionOk) return status;
  return ReleasePieces(context->store, left, top, right, bottom);
}

// The handle is dead after this call whatever status it returns, so a failure must not be answered
// by calling again.
int32_t CorrectionDestroyContext(CorrectionContext* context) {
  if (!context) return kNullHandle;
  return DestroyContext(context);
}

}  // namespace photo
