/*
 * Binds the CorrectionCalls interface to the photo correction engine's free functions in namespace
 * photo. A caller gets the adapter from LibraryCorrectionCalls, and each virtual call goes
 * straight to the matching photo::Correction function with its arguments in the same order. Status
 * values and output pointers pass through untouched, so checking results and keeping the calls in
 * order stay with the caller. The adapter has no fields, which lets one shared object serve
 * several engines and contexts.
 */
#include "correction_calls.h"

namespace tessaril {
namespace {

// Sits in the unnamed namespace, so other files reach it through the interface alone. The override
// on each method makes a changed signature in the interface fail to compile here.
class EngineCalls : public CorrectionCalls {
 public:
  int32_t QueryNeeds(uint32_t* layout, int32_t* ok, int32_t* analysis, int32_t* correction, int32_t* conversion,
                     int32_t flag, int32_t correction_mode, int32_t resize_mode,
                     const photo::CorrectionSettings* settings) override {
    return photo::CorrectionQueryNeeds(layout, ok, analysis, correction, conversion, flag, correction_mode,
                                       resize_mode, settings);
  }
  // The new engine comes back through the engine pointer and is not remembered here; the caller
  // has to keep it for CreateContext and CloseEngine.
  int32_t OpenEngine(int32_t correction_mode, int32_t resize_mode, const photo::CorrectionSettings* settings,
                     photo::CorrectionEngine** engine, HMODULE data) override {
    return photo::CorrectionOpenEngine(correction_mode, resize_mode, settings, engine, data);
  }
  int32_t CloseEngine(photo::CorrectionEngine* engine) override { return photo::CorrectionCloseEngine(engine); }
  int32_t CreateContext(photo::CorrectionEngine* engine, const photo::CorrectionSettings* settings,
                        photo::CorrectionContext** context) override {
    return photo::CorrectionCreateContext(engine, settings, context);
  }
  // Many neighbouring arguments share a type, so the compiler would accept two of them swapped;
  // their order has to be kept by hand.
  int32_t SetupContext(photo::CorrectionContext* context, int32_t kind, const photo::ImageFormat* input,
                       photo::ImageFormat* output, uint32_t* resolution, int32_t reserved, int32_t* out1,
                       int32_t* out2, int32_t* out3, int32_t* out4, int32_t* record, int32_t flag1,
                       int32_t flag2) override {
    return photo::CorrectionSetupContext(context, kind, input, output, resolution, reserved, out1, out2, out3, out4,
                                         record, flag1, flag2);
  }
  int32_t AnalyzeBand(photo::CorrectionContext* context, int32_t x, int32_t y, const photo::ImageFormat* format,
                      const void* pixels, int32_t last) override {
    return photo::CorrectionAnalyzeBand(context, x, y, format, pixels, last);
  }
  int32_t MapRect(photo::CorrectionContext* context, int32_t direction, int32_t* x0, int32_t* y0, int32_t* x1,
                  int32_t* y1) override {
    return photo::CorrectionMapRect(context, direction, x0, y0, x1, y1);
  }
  int32_t PutBand(photo::CorrectionContext* context, int32_t x, int32_t y, const photo::ImageFormat* format,
                  const void* pixels) override {
    return photo::CorrectionPutBand(context, x, y, format, pixels);
  }
  int32_t RenderRect(photo::CorrectionContext* context, int32_t x, int32_t y, int32_t width, int32_t height,
                     const photo::ImageFormat* output, void* destination, int32_t destination_x,
                     int32_t destination_y) override {
    return photo::CorrectionRenderRect(context, x, y, width, height, output, destination, destination_x,
                                       destination_y);
  }
  int32_t ReleaseBands(photo::CorrectionContext* context, int32_t left, int32_t top, int32_t right,
                       int32_t bottom) override {
    return photo::CorrectionReleaseBands(context, left, top, right, bottom);
  }
  int32_t DestroyContext(photo::CorrectionContext* context) override {
    return photo::CorrectionDestroyContext(context);
  }
};

}  // namespace

CorrectionCalls& LibraryCorrectionCalls() {
  // Built on the first call, which C++11 makes thread-safe, and alive until the program ends, so
  // callers may keep the reference.
  static EngineCalls calls;
  return calls;
}

}  // namespace tessaril
