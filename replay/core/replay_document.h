// What ReplayCreateDoc makes inside a job: a print document or a bitmap
// document. The job holds one at a time and forwards the sheet calls to it.
#pragma once

#include "platform/win32.h"
#include "tessaril.h"

namespace tessaril {

class PageSource;

class ReplayDocument {
 public:
  virtual ~ReplayDocument() = default;
  virtual void ResetDoc(HGLOBAL properties) = 0;
  virtual void PreDrawSheet(PageSource* const* sources, int count, const SheetSelect* select) = 0;
  virtual void PostDrawSheet() = 0;
  // 1: sheet drawn; 0: stopped.
  virtual int DrawSheet(const BitmapDrawTarget* target, void* bits) = 0;
};

}  // namespace tessaril
