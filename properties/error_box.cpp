/*
 * Blocks the caller until the user dismisses the error box.
 */
#include "error_box.h"

#include "platform/win32.h"

namespace quillent {

void ShowErrorBox(const char* text) { MessageBoxA(nullptr, text, kErrorCaption, MB_ICONERROR); }

}  // namespace quillent
