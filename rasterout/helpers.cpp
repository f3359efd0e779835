/*
 * Hands out locked global memory by bare pointer, finds the block again from that pointer on
 * release, and shows the message box.
 */
#include "helpers.h"

namespace brostain {

void* Allocate(size_t bytes) {
  if (bytes == 0) return nullptr;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  if (!block) return nullptr;
  void* p = GlobalLock(block);
  // The caller gets no pointer to release an unlockable block by.
  if (!p) GlobalFree(block);
  return p;
}

void Release(void* pointer) {
  if (!pointer) return;
  HGLOBAL block = GlobalHandle(pointer);
  if (!block) return;
  GlobalUnlock(block);
  GlobalFree(block);
}

void ShowMessageBox(const char* caption, const char* text) { MessageBoxA(nullptr, text, caption, MB_SETFOREGROUND); }

}  // namespace brostain
