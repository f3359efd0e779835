// The photo correction engine's eleven calls as one interface: the pre-pass
// of the journal page source calls the engine of this library through it,
// and tests put a recorder or a failing engine in its place.
#pragma once

#include <cstdint>

#include "photo/correction.h"
#include "platform/win32.h"

namespace tessaril {

// Puts the engine's functions behind virtual calls that trade in raw handles and int32_t status
// values. The handle types set the order: OpenEngine hands out the engine that CreateContext
// takes, and the context made there goes to the setup, analysis, band and render calls until
// DestroyContext. The interface owns neither handle, so whoever opens or creates one also has to
// close or destroy it.
class CorrectionCalls {
 public:
  // Virtual so that an implementation may be deleted through a pointer to this interface.
  virtual ~CorrectionCalls() = default;
  virtual int32_t QueryNeeds(uint32_t* layout, int32_t* ok, int32_t* analysis, int32_t* correction,
                             int32_t* conversion, int32_t flag, int32_t correction_mode, int32_t resize_mode,
                             const photo::CorrectionSettings* settings) = 0;
  virtual int32_t OpenEngine(int32_t correction_mode, int32_t resize_mode, const photo::CorrectionSettings* settings,
                             photo::CorrectionEngine** engine, HMODULE data) = 0;
  virtual int32_t CloseEngine(photo::CorrectionEngine* engine) = 0;
  virtual int32_t CreateContext(photo::CorrectionEngine* engine, const photo::CorrectionSettings* settings,
                                photo::CorrectionContext** context) = 0;
  // The input format is const, while output, resolution and the int32_t pointers are not, so an
  // implementation may write to them.
  virtual int32_t SetupContext(photo::CorrectionContext* context, int32_t kind, const photo::ImageFormat* input,
                               photo::ImageFormat* output, uint32_t* resolution, int32_t reserved, int32_t* out1,
                               int32_t* out2, int32_t* out3, int32_t* out4, int32_t* record, int32_t flag1,
                               int32_t flag2) = 0;
  virtual int32_t AnalyzeBand(photo::CorrectionContext* context, int32_t x, int32_t y,
                              const photo::ImageFormat* format, const void* pixels, int32_t last) = 0;
  virtual int32_t MapRect(photo::CorrectionContext* context, int32_t direction, int32_t* x0, int32_t* y0,
                          int32_t* x1, int32_t* y1) = 0;
  virtual int32_t PutBand(photo::CorrectionContext* context, int32_t x, int32_t y, const photo::ImageFormat* format,
                          const void* pixels) = 0;
  // The destination comes without a size, so the caller has to provide room for the rectangle at
  // its destination offset.
  virtual int32_t RenderRect(photo::CorrectionContext* context, int32_t x, int32_t y, int32_t width, int32_t height,
                             const photo::ImageFormat* output, void* destination, int32_t destination_x,
                             int32_t destination_y) = 0;
  // Takes four edges, unlike RenderRect, which takes an origin with a width and a height.
  virtual int32_t ReleaseBands(photo::CorrectionContext* context, int32_t left, int32_t top, int32_t right,
                               int32_t bottom) = 0;
  virtual int32_t DestroyContext(photo::CorrectionContext* context) = 0;
};

// The photo correction engine of this library.
CorrectionCalls& LibraryCorrectionCalls();

}  // namespace tessaril
